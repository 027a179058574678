#pragma once

#include <QString>

class SettingsSource;

// The file name of the watch list in the data folder.
inline constexpr char kWatchDatabaseFileName[] = "watchlist.sqlite";

// The watch list's settings, read once at start. A value out of its range or
// not readable as its kind gives the default.
struct WatchSettings {
    // The list's file, or its server as postgresql://user@host:port/db
    // ?sslmode=...; WatchStore::Open takes either.
    QString databasePath;
    QString databaseRefusal;   // why watch/database was refused; empty when it was not
    QString databaseSslMode;   // watch/database_sslmode, for other addresses a verb is given
    int intervalMinutes = 240; // watch/interval_minutes, 0..10080; 0: no refresh on a timer
    int parallel = 2;          // watch/parallel, 1..8 requests at once
    int dailyLimit = 100;      // watch/daily_limit, 1..100000 requests a day per account
    bool autoArchive = true;   // watch/auto_archive: delivered items go to the archive
    bool notices = true;       // watch/notices: desktop notices of changes
};

// watch/database (ZELMORA_WATCH_DATABASE) names the file or the PostgreSQL
// server (watch/database_sslmode, ZELMORA_WATCH_DATABASE_SSLMODE, sets its
// TLS, see ParseWatchDatabaseAddress); a relative name is
// taken from dataFolder, and without the setting the list is
// watchlist.sqlite there. dataFolder ends with '/' (AppFolders::data).
// Every other key may come from its ZELMORA_WATCH_* variable as well
// (ZELMORA_WATCH_INTERVAL_MINUTES, ...).
WatchSettings ReadWatchSettings(const SettingsSource& source, const QString& dataFolder);
