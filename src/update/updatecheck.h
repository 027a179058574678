#pragma once

#include <QString>

struct UpdateContext;
struct UpdateSettings;

// The update context of the running program: its settings, the given
// application directory, its own version, executable and process.
UpdateContext MakeUpdateContext(const UpdateSettings& settings,
                                const QString& applicationDirectory);

// Fetches the version file, puts in place every listed additional file that
// is missing or has a downloaded copy, when its signature holds, and tells
// whether the site's version is newer than the running program's. False
// without a site. A version file that was fetched but cannot be read throws.
bool CheckForUpdate(const UpdateContext& context);

// CheckForUpdate, then the new executable and its signature; when both are
// good, writes the replacement script into the application directory and
// starts it. True means the caller must end the program. A script that
// cannot be written throws.
bool RunSelfUpdate(const UpdateContext& context);
