#pragma once

#include <filesystem>

// File name of the program's shortcut on this platform's desktop.
extern const char* const ShortcutFileName;

// Writes a shortcut at linkPath that starts target with workingDirectory as
// its working directory. Never replaces a file already at linkPath and never
// creates a missing folder. Returns true when the shortcut was written.
bool CreateShellLink(const std::filesystem::path& linkPath, const std::filesystem::path& target,
                     const std::filesystem::path& workingDirectory);
