#pragma once

#include <filesystem>

// Where the running program's executable file is. Another copy's update may
// rename a new file over it at any moment; the process keeps running the old
// one, which then has no path any more.

// The executable's full path as the system names it now; empty when the file
// this process runs is no longer found at any path (deleted or replaced).
std::filesystem::path RunningExecutablePath();

// True when the file at path is not (or no longer) the one this process runs.
bool IsOtherThanRunningExecutable(const std::filesystem::path& path);
