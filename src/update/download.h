#pragma once

#include "common/result.h"

#include <QString>

struct UpdateContext;
class UpdateStep;

// Fetches the file called name from the update site into the download
// directory (created when missing) and tells whether it arrived whole: true
// only when the written size equals the length the site announced to HEAD.
// At most maxBytes arrive whatever the site announces: a longer announced
// length fails before the GET, a body without one fails once it passes
// maxBytes. A transfer slower than the context's minimum rate over its
// window fails, and so does every download once the step has ended (skipped
// or out of time); the step is told the progress as it goes. Every failure
// (network, status, file system, a name that is not a plain file name) gives
// false and removes the file created for the name; nothing is thrown and
// nothing is shown. The local file is created or emptied before anything is
// fetched.
bool DownloadUpdateFile(const UpdateContext& context, UpdateStep& step, const QString& name,
                        qint64 maxBytes);

// The same as a step of its own, with the context's bound for program files.
bool DownloadUpdateFile(const UpdateContext& context, const QString& name);

// Makes the download directory one this process can create files in. One
// left by a run as another user (root's 0755 folder, or a file under its
// name) would make every download fail, and so switch the update off for
// good without a word: it is removed, or moved aside when its content is not
// ours to remove, and a fresh one is made in its place. Fails only when even
// that is not possible (an application directory the user cannot write).
Result<void> PrepareDownloadDirectory(const UpdateContext& context);
