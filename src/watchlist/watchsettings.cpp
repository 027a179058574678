#include "watchlist/watchsettings.h"

#include "common/settingssource.h"
#include "watchlist/watchdatabaseaddress.h"

#include <QDir>

namespace {

int intValue(const SettingsSource& source, const char* variable, const char* key, int fallback,
             int lowest, int highest) {
    bool number = false;
    const int value = source.value(variable, key).trimmed().toInt(&number);
    return number && value >= lowest && value <= highest ? value : fallback;
}

// The words an INI or a shell uses for a switch; anything else keeps the default.
bool boolValue(const SettingsSource& source, const char* variable, const char* key, bool fallback) {
    const QString text = source.value(variable, key).trimmed().toLower();
    for (const char* on : {"1", "true", "yes", "on"})
        if (text == QLatin1String(on))
            return true;
    for (const char* off : {"0", "false", "no", "off"})
        if (text == QLatin1String(off))
            return false;
    return fallback;
}

// The list never asks the site: its forms know no account of the list's own.
ServiceApi listService(const SettingsSource& source, const QString& named) {
    if (named.isEmpty()) {
        const ServiceApi search = ReadServiceSettings(source).api;
        return search == ServiceApi::TrackingApi ? search : ServiceApi::TrackingToken;
    }
    if (named.compare(QLatin1String("tracking-token"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingToken;
    if (named.compare(QLatin1String("tracking-api"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingApi;
    return ServiceApi::Unknown;
}

} // namespace

WatchSettings ReadWatchSettings(const SettingsSource& source, const QString& dataFolder) {
    WatchSettings settings;
    const QString named = source.value("ZELMORA_WATCH_DATABASE", "watch/database").trimmed();
    const QString name = named.isEmpty() ? QString::fromLatin1(kWatchDatabaseFileName) : named;
    settings.databaseSslMode =
        source.value("ZELMORA_WATCH_DATABASE_SSLMODE", "watch/database_sslmode");
    const Result<WatchDatabaseAddress> address =
        ParseWatchDatabaseAddress(name, dataFolder, settings.databaseSslMode);
    if (address) {
        settings.databasePath = address->text();
    } else {
        // Nothing of the refused text is kept: it may hold a password.
        settings.databasePath = QStringLiteral("postgresql://");
        settings.databaseRefusal = address.error();
    }
    settings.serviceName = source.value("ZELMORA_WATCH_SERVICE", "watch/service").trimmed();
    settings.service = listService(source, settings.serviceName);
    settings.intervalMinutes =
        intValue(source, "ZELMORA_WATCH_INTERVAL_MINUTES", "watch/interval_minutes",
                 settings.intervalMinutes, 0, 7 * 24 * 60);
    settings.parallel =
        intValue(source, "ZELMORA_WATCH_PARALLEL", "watch/parallel", settings.parallel, 1, 8);
    settings.dailyLimit =
        intValue(source, "ZELMORA_WATCH_DAILY_LIMIT", "watch/daily_limit",
                 settings.service == ServiceApi::TrackingApi ? kApiServiceDailyLimit
                                                             : kTokenServiceDailyLimit,
                 1, kMaxWatchDailyLimit);
    settings.autoArchive =
        boolValue(source, "ZELMORA_WATCH_AUTO_ARCHIVE", "watch/auto_archive", settings.autoArchive);
    settings.notices =
        boolValue(source, "ZELMORA_WATCH_NOTICES", "watch/notices", settings.notices);
    return settings;
}
