#pragma once

#include "common/result.h"

#include <QString>

struct UpdateContext;
struct UpdateSettings;

// The update context of the running program: its settings, the given
// application directory, its own version, executable and process.
UpdateContext MakeUpdateContext(const UpdateSettings& settings,
                                const QString& applicationDirectory);

// Removes a replacement script, its half-copied "<executableName>.new" and
// verified downloads left by an update that never finished. Only while no
// other copy of the program updates, so a pending script of another copy
// stays. An empty executableName means the running program's.
void RemoveLeftoverUpdateFiles(const QString& applicationDirectory,
                               QString executableName = QString());

// Whether the update step can do anything: a site is set and a trusted key
// is present (a build without one is a developer's, and nothing it fetched
// could be installed).
bool UpdateStepPossible(const UpdateContext& context);

// Tells the replacement script of the update just started that the program
// is on its way out: from now on the script's wait for it is bounded.
void MarkProgramQuitting(const QString& applicationDirectory);

// What the update site announces.
struct SiteVersion {
    QString version;    // line 1 of the version file, trimmed
    bool newer = false; // newer than the running program's
};

// Fetches the version file, puts in place every listed additional file that
// is missing or has a downloaded copy, when its signature holds, and tells
// the site's version. Fails, saying why, without a site or a trusted key
// (nothing is fetched then), while another copy of the program updates, when
// the version file cannot be fetched, and when it lists too many names (then
// nothing is installed). A version file that was fetched but cannot be read
// throws, and so does a lock file that cannot be opened at all.
Result<SiteVersion> CheckForUpdate(const UpdateContext& context);

// CheckForUpdate, then the new executable and its signature; when both are
// good, writes the replacement script into the application directory and
// starts it with the update lock. True means the caller must end the
// program. False when there is nothing to install, another copy updates, or
// the step failed, was skipped or ran out of time, and for a copy whose
// executable was replaced since it started. Throws Error, nothing
// installed, when the script cannot be written or started, when the update
// lock file cannot be opened at all, and once when the site announces again
// the version the last update installed or failed to.
bool RunSelfUpdate(const UpdateContext& context);
