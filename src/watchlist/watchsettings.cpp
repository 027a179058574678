#include "watchlist/watchsettings.h"

#include "common/settingssource.h"

#include <QDir>

WatchSettings ReadWatchSettings(const SettingsSource& source, const QString& dataFolder) {
    WatchSettings settings;
    const QString named = source.value("ZELMORA_WATCH_DATABASE", "watch/database").trimmed();
    const QString name = named.isEmpty() ? QString::fromLatin1(kWatchDatabaseFileName) : named;
    settings.databasePath = QDir::cleanPath(QDir(dataFolder).absoluteFilePath(name));
    return settings;
}
