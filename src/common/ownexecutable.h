#pragma once

#include <filesystem>
#include <string_view>

// Where the running program's executable file is. Another copy's update may
// rename a new file over it at any moment; the process keeps running the old
// one, which then has no path any more.

// The executable's full path as the system names it now; empty when the file
// this process runs is no longer found at any path (deleted or replaced).
// commandName (argv[0]) is used only where the system has no answer of its
// own (POSIX without a readable /proc): then it is taken as a shell would
// find the command, and whether the file was replaced cannot be told.
std::filesystem::path RunningExecutablePath(std::string_view commandName = {});

// True when the file at path is not (or no longer) the one this process runs.
bool IsOtherThanRunningExecutable(const std::filesystem::path& path);
