#pragma once

#include <filesystem>
#include <optional>
#include <string>

// File name of the program's shortcut on this platform's desktop.
extern const char* const ShortcutFileName;

// Where the shortcut goes for the desktop folder as the platform names it.
// Windows: the folder text followed by "\" and the file name, whatever the
// text ends with, so an empty folder gives "\Zelmora.lnk" on the current
// drive. Elsewhere an empty folder gives an empty path: no shortcut.
std::filesystem::path ShortcutPath(const std::filesystem::path& desktopFolder);

// Writes a shortcut at linkPath that starts target with workingDirectory as
// its working directory. Never replaces a file already at linkPath and never
// creates a missing folder. Returns true when the shortcut was written.
bool CreateShellLink(const std::filesystem::path& linkPath, const std::filesystem::path& target,
                     const std::filesystem::path& workingDirectory);

#ifndef _WIN32
// Writes a launcher at linkPath for the installed program: the command and
// icon named zelmora, found through PATH and the icon theme, so the launcher
// holds no path of the package's. Same rules as CreateShellLink.
bool CreateCommandLauncher(const std::filesystem::path& linkPath);
#endif

#ifdef _WIN32
// The "Desktop" value of the current user's Shell Folders key, as stored
// (an expandable value is not expanded); empty when the key or the value is
// missing, nothing when the value is not text.
std::optional<std::u16string> DesktopFolderFromRegistry();
#endif
