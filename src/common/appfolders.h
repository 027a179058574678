#pragma once

#include <QString>
#include <QStringList>

// Portable: the user owns the application directory; every file stays beside
// the executable and the program updates itself. Installed: the directory
// belongs to the package manager; the user's files live in the user's own
// folders and updates come with the package.
enum class RunMode { Portable, Installed };

// Name of the settings file.
inline constexpr char kSettingsFileName[] = "zelmora.ini";

// The package puts this file beside the executable, so the installed mode
// holds even for a user who could write there (root).
inline constexpr char kInstalledMarkerName[] = "zelmora.installed";

// Installed when the marker lies in the directory or the running user cannot
// write the directory; portable otherwise.
RunMode RunModeOf(const QString& applicationDirectory);

// Where the program keeps each of its files. Every directory ends with '/'.
struct AppFolders {
    RunMode mode = RunMode::Portable;
    QString application; // the executable's directory
    QString data;        // the history
    QString cache;       // the report page
    // zelmora.ini files in order of precedence: a key missing from one is
    // looked up in the next.
    QStringList settingsFiles;

    bool selfUpdate() const { return mode == RunMode::Portable; }
};

// Decided afresh on every call, like the application directory itself. In the
// installed mode the user's data and cache folders are created when missing;
// a folder that cannot be made shows later as the failing write of its file.
// Throws Error when a user folder is unknown: HOME unset or relative, or an
// XDG variable holding a relative path.
AppFolders AppFoldersFor(const QString& applicationDirectory);
