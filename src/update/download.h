#pragma once

#include <QString>

struct UpdateContext;

// Fetches the file called name from the update site into the download
// directory (created when missing) and tells whether it arrived whole: true
// only when the written size equals the length the site announced to HEAD.
// Every failure (network, status, file system, a name that is not a plain
// file name) gives false; nothing is thrown and nothing is shown. The local
// file is created or emptied before anything is fetched and stays on failure.
bool DownloadUpdateFile(const UpdateContext& context, const QString& name);
