#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// The script that puts the new executable in place once the running program
// has ended. Its text and how it is started depend on the platform.
struct ReplacementScript {
    std::filesystem::path scriptPath;           // in the application directory
    std::filesystem::path applicationDirectory; // the new program starts here
    std::filesystem::path executable;           // replaced in place
    std::filesystem::path newExecutable;        // the verified download
    std::filesystem::path downloadDirectory;    // emptied before the new program starts
    long long pid = 0;                          // the running program, awaited
    std::chrono::milliseconds waitLimit{60000}; // then the script gives up, replacing nothing
    std::chrono::milliseconds pause{200};       // between two looks at the old process
};

// The script's bytes, every path quoted so that blanks and any letters survive.
// Empty when a path cannot be written in the encoding the script is read in
// without changing what it names.
std::string ReplacementScriptText(const ReplacementScript& script);

// Starts the written script detached from the program, in the application
// directory, with its standard streams on the null device. False when it
// could not be started.
bool StartReplacementScript(const ReplacementScript& script);
