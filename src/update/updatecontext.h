#pragma once

#include "common/clock.h"
#include "update/updatelimits.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

struct ReplacementScript;
struct ScriptStart;
class UpdateLock;

// What the update step reports while it works, every few hundredths of a
// second: the file being fetched, the bytes so far and the announced length
// (-1 while none is known).
struct UpdateProgress {
    QString name;
    qint64 received = 0;
    qint64 announced = -1;
};

// Everything the update reads from outside, gathered once at start so the
// update routines use no globals and tests can point them anywhere.
struct UpdateContext {
    QString applicationDirectory; // ends with "/"
    QString siteUrl;              // ends with "/"; empty: no update check at all
    QString publicKey;            // trusted minisign key; empty: nothing is installed
    UpdateLimits limits;
    // What the step's deadline and the transfers' rate are counted on (not
    // owned). The transfers' own network bounds run on real time.
    const Clock* clock = &SystemClock::instance();
    QString ownVersion;     // the running program's version text
    QString executablePath; // the running program, replaced by the script
    qint64 pid = 0;         // the running program's process, awaited by the script
    // True once another copy's update has put a new file in place of the
    // running program's executable. Empty: never.
    std::function<bool()> executableReplaced;
    std::chrono::milliseconds scriptWaitLimit{60000};
    // The new program is put in place only with its release's program module
    // beside it (tests of the update alone, with no module, turn it off).
    bool releaseNeedsModule = true;
    // Why the script cannot run from the application directory; empty
    // function means ReplacementScriptProblem.
    std::function<std::string(const std::filesystem::path&)> scriptProblem;
    // Starts the written script with the update lock; empty means StartReplacementScript.
    std::function<ScriptStart(const ReplacementScript&, const UpdateLock&)> startScript;
    // Told how the step goes; returning false ends the step at once, as a
    // failed update (the user skipped it). Empty: nobody watches.
    std::function<bool(const UpdateProgress&)> progress;

    // Application directory followed by "Temp", without a final separator.
    QString downloadDirectory() const;
};
