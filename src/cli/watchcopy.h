#pragma once

#include <QString>

struct WatchCommandContext;

// Which way `zelmora watch copy` goes: from the settings' list to the other
// one (--to), or from the other one into it (--from).
enum class WatchCopyDirection { ToOther, FromOther };

// Copies every item of one list, archive included, into the other: a file
// and a server's database, or two of either kind. other is a file path
// (relative to the working folder) or a postgresql:// address. Prints what
// was done; answers the verb's exit code. Refuses to copy a list onto
// itself. Items go over in batches, each one transaction: a failure midway
// leaves whole items behind, and running the copy again adds only what is
// missing.
int RunWatchCopy(WatchCopyDirection direction, const QString& other,
                 const WatchCommandContext& context);
