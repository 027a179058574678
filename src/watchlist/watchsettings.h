#pragma once

#include "tracking/servicesettings.h"

#include <QString>

class SettingsSource;

// The file name of the watch list in the data folder.
inline constexpr char kWatchDatabaseFileName[] = "watchlist.sqlite";

// The daily budget when watch/daily_limit is not set: the token service's
// FAQ speaks of 5,000 requests a day, the SOAP service's terms of 100.
inline constexpr int kTokenServiceDailyLimit = 5000;
inline constexpr int kApiServiceDailyLimit = 100;
// The top of watch/daily_limit's range.
inline constexpr int kMaxWatchDailyLimit = 100000;

// A setting of the list: its variable and its key in zelmora.ini, written
// once for the reader below and the settings window.
struct WatchSettingKey {
    const char* variable;
    const char* key;
};
// One that holds a whole number, and the range it may take.
struct WatchNumberSettingKey {
    const char* variable;
    const char* key;
    int minimum;
    int maximum;
};

inline constexpr WatchSettingKey kWatchDatabaseSetting{"ZELMORA_WATCH_DATABASE", "watch/database"};
inline constexpr WatchSettingKey kWatchDatabaseSslModeSetting{"ZELMORA_WATCH_DATABASE_SSLMODE",
                                                              "watch/database_sslmode"};
inline constexpr WatchSettingKey kWatchServiceSetting{"ZELMORA_WATCH_SERVICE", "watch/service"};
inline constexpr WatchNumberSettingKey kWatchIntervalSetting{
    "ZELMORA_WATCH_INTERVAL_MINUTES", "watch/interval_minutes", 0, 7 * 24 * 60};
inline constexpr WatchNumberSettingKey kWatchParallelSetting{"ZELMORA_WATCH_PARALLEL",
                                                             "watch/parallel", 1, 8};
inline constexpr WatchNumberSettingKey kWatchDailyLimitSetting{
    "ZELMORA_WATCH_DAILY_LIMIT", "watch/daily_limit", 1, kMaxWatchDailyLimit};
inline constexpr WatchSettingKey kWatchAutoArchiveSetting{"ZELMORA_WATCH_AUTO_ARCHIVE",
                                                          "watch/auto_archive"};
inline constexpr WatchSettingKey kWatchNoticesSetting{"ZELMORA_WATCH_NOTICES", "watch/notices"};

// The watch list's settings, read once at start. A value out of its range or
// not readable as its kind gives the default.
struct WatchSettings {
    // watch/service: the service the list's refresh asks, TrackingToken or
    // TrackingApi, with that service's own account (never the site's).
    // Unknown: another value, kept in serviceName; nothing is sent then.
    ServiceApi service = ServiceApi::TrackingToken;
    QString serviceName; // watch/service as given (trimmed); empty when not set
    // The list's file, or its server as postgresql://user@host:port/db
    // ?sslmode=...; WatchStore::Open takes either.
    QString databasePath;
    QString databaseRefusal;   // why watch/database was refused; empty when it was not
    QString databaseSslMode;   // watch/database_sslmode, for other addresses a verb is given
    int intervalMinutes = 240; // watch/interval_minutes, 0..10080; 0: no refresh on a timer
    int parallel = 2;          // watch/parallel, 1..8 requests at once
    // watch/daily_limit, 1..100000 requests a day per service and account;
    // unset: the service's own default (kTokenServiceDailyLimit, kApiServiceDailyLimit).
    int dailyLimit = kTokenServiceDailyLimit;
    bool autoArchive = true; // watch/auto_archive: delivered items go to the archive
    bool notices = true;     // watch/notices: desktop notices of changes
};

// watch/database (ZELMORA_WATCH_DATABASE) names the file or the PostgreSQL
// server (watch/database_sslmode, ZELMORA_WATCH_DATABASE_SSLMODE, sets its
// TLS, see ParseWatchDatabaseAddress); a relative name is
// taken from dataFolder, and without the setting the list is
// watchlist.sqlite there. dataFolder ends with '/' (AppFolders::data).
// watch/service (ZELMORA_WATCH_SERVICE) is tracking-token or tracking-api;
// unset, it is the search's service/api when that is one of the two, else
// tracking-token. Every other key may come from its ZELMORA_WATCH_*
// variable as well (ZELMORA_WATCH_INTERVAL_MINUTES, ...).
WatchSettings ReadWatchSettings(const SettingsSource& source, const QString& dataFolder);
