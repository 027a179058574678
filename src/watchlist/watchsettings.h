#pragma once

#include <QString>

class SettingsSource;

// The file name of the watch list in the data folder.
inline constexpr char kWatchDatabaseFileName[] = "watchlist.sqlite";

// The watch list's settings, read once at start.
struct WatchSettings {
    QString databasePath; // the list's file
};

// watch/database (ZELMORA_WATCH_DATABASE) names the file; a relative name is
// taken from dataFolder, and without the setting the list is
// watchlist.sqlite there. dataFolder ends with '/' (AppFolders::data).
WatchSettings ReadWatchSettings(const SettingsSource& source, const QString& dataFolder);
