#pragma once

#include <chrono>
#include <filesystem>
#include <string>

class UpdateLock;

// The script that puts the new executable in place once the running program
// has ended. Its text and how it is started depend on the platform; on every
// platform it does this, in this order:
//  1. waits for the old process (pid) to end, looking every `pause`, a zombie
//     counting as ended. It waits for as long as the process lives (the
//     program may show an error box for hours before it ends); only once
//     quitMarker exists, made by the program when its window has closed, does
//     `waitLimit` count. When that passes first, the process hangs on its way
//     out: the script deletes itself and quitMarker and ends, replacing and
//     recording nothing;
//  2. copies verifiedExecutable beside executable, marks it executable where
//     that applies, and renames it over executable; when the copy or the
//     rename fails, the copy is removed and the old executable stays whole;
//  3. writes installRecord: version on line 1, on line 2 "installed" when
//     step 2 replaced the executable, else "failed", on line 3 "attempts"
//     and `attempt`; removes quitMarker;
//  4. empties downloadDirectory (the verified copy with it), keeping the
//     directory itself;
//  5. deletes itself;
//  6. releases the update lock it was started with;
//  7. starts executable (the new one, or the old one when step 2 failed),
//     detached, in applicationDirectory, with no console and its standard
//     streams on the null device.
// Every path is written so that blanks and any letters survive.
struct ReplacementScript {
    std::filesystem::path scriptPath;           // in the application directory
    std::filesystem::path applicationDirectory; // the program starts here
    std::filesystem::path executable;           // replaced in place
    // The verified bytes, moved after the check to a name private to this
    // update (inside downloadDirectory) that no download ever opens.
    std::filesystem::path verifiedExecutable;
    std::filesystem::path downloadDirectory;    // emptied before the program starts
    std::filesystem::path installRecord;        // outcome, read by the next start
    std::string version;                        // the version being installed: digits and dots
    int attempt = 1;                            // how many installs of version this one makes
    std::filesystem::path quitMarker;           // made by the program once it is on its way out
    long long pid = 0;                          // the running program, awaited
    std::chrono::milliseconds waitLimit{60000}; // then the script gives up, replacing nothing
    std::chrono::milliseconds pause{200};       // between two looks at the old process
};

// The script's bytes. Empty when a path cannot be written in the encoding
// the script is read in without changing what it names.
std::string ReplacementScriptText(const ReplacementScript& script);

struct ScriptStart {
    bool started = false;
    std::string error; // why not, in the system's words, when not started
};

// Why the script cannot run from the application directory (in the system's
// 8-bit code page); empty when it can. Asked before anything is downloaded.
std::string ReplacementScriptProblem(const std::filesystem::path& applicationDirectory);

// Starts the written script detached from the program, hidden, in the
// application directory, and hands it the update lock, which the script then
// holds until step 6 whether or not the program still runs.
ScriptStart StartReplacementScript(const ReplacementScript& script, const UpdateLock& lock);
