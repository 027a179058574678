/*
 * Turns the raw text of the watch list's settings into one checked WatchSettings value. Numbers
 * and switches fall back to defaults when unreadable, while a refused database address or an
 * unrecognised service name is recorded in the result for the caller to see. The order of reads
 * matters: the TLS mode must be known before the address is parsed, and the service before the
 * daily limit.
 */
#include "watchlist/watchsettings.h"

#include "common/settingssource.h"
#include "watchlist/watchdatabaseaddress.h"

#include <QDir>

namespace {

// Out-of-range numbers are not clamped: with the range 1..8 and a fallback of 2, " 4 " gives 4,
// while "9", "abc" and an empty value all give 2.
int intValue(const SettingsSource& source, const WatchNumberSettingKey& setting, int fallback) {
    bool number = false;
    const int value = source.value(setting.variable, setting.key).trimmed().toInt(&number);
    return number && value >= setting.minimum && value <= setting.maximum ? value : fallback;
}

// The words an INI or a shell uses for a switch; anything else keeps the default.
bool boolValue(const SettingsSource& source, const WatchSettingKey& setting, bool fallback) {
    const QString text = source.value(setting.variable, setting.key).trimmed().toLower();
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
    // Only TrackingApi carries over from the search's settings; whatever else the search uses
    // becomes TrackingToken.
    if (named.isEmpty()) {
        const ServiceApi search = ReadServiceSettings(source).api;
        return search == ServiceApi::TrackingApi ? search : ServiceApi::TrackingToken;
    }
    if (named.compare(QLatin1String("tracking-token"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingToken;
    if (named.compare(QLatin1String("tracking-api"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingApi;
    // A misspelt name gets no default, so it cannot quietly select a service the user did not
    // name.
    return ServiceApi::Unknown;
}

} // namespace

WatchSettings ReadWatchSettings(const SettingsSource& source, const QString& dataFolder) {
    WatchSettings settings;
    const QString named =
        source.value(kWatchDatabaseSetting.variable, kWatchDatabaseSetting.key).trimmed();
    const QString name = named.isEmpty() ? QString::fromLatin1(kWatchDatabaseFileName) : named;
    settings.databaseSslMode =
        source.value(kWatchDatabaseSslModeSetting.variable, kWatchDatabaseSslModeSetting.key);
    const Result<WatchDatabaseAddress> address =
        ParseWatchDatabaseAddress(name, dataFolder, settings.databaseSslMode);
    if (address) {
        settings.databasePath = address->text();
    } else {
        // Nothing of the refused text is kept: it may hold a password.
        settings.databasePath = QStringLiteral("postgresql://");
        settings.databaseRefusal = address.error();
    }
    settings.serviceName =
        source.value(kWatchServiceSetting.variable, kWatchServiceSetting.key).trimmed();
    settings.service = listService(source, settings.serviceName);
    // The initial values in WatchSettings serve as the fallbacks, so these defaults are changed
    // there.
    settings.intervalMinutes = intValue(source, kWatchIntervalSetting, settings.intervalMinutes);
    settings.parallel = intValue(source, kWatchParallelSetting, settings.parallel);
    // An unset limit gives 100 for TrackingApi and 5000 otherwise, Unknown included.
    settings.dailyLimit =
        intValue(source, kWatchDailyLimitSetting,
                 settings.service == ServiceApi::TrackingApi ? kApiServiceDailyLimit
                                                             : kTokenServiceDailyLimit);
    settings.autoArchive = boolValue(source, kWatchAutoArchiveSetting, settings.autoArchive);
    settings.notices = boolValue(source, kWatchNoticesSetting, settings.notices);
    return settings;
}
