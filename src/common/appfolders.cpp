#include "common/appfolders.h"

#include "common/error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct UserFolderKind {
    QStandardPaths::StandardLocation location;
    const char* variable; // the XDG variable that overrides the default under HOME
    const char* what;     // the folder's name in a message
};

constexpr UserFolderKind kDataFolder{QStandardPaths::GenericDataLocation, "XDG_DATA_HOME",
                                     "данных"};
constexpr UserFolderKind kCacheFolder{QStandardPaths::GenericCacheLocation, "XDG_CACHE_HOME",
                                      "временных файлов"};
constexpr UserFolderKind kConfigFolder{QStandardPaths::GenericConfigLocation, "XDG_CONFIG_HOME",
                                       "настроек"};

[[noreturn]] void throwUnknownFolder(const UserFolderKind& kind, const QString& reason) {
    throw Error(QStringLiteral("Не удается определить папку %1 пользователя: %2")
                    .arg(QString::fromUtf8(kind.what), reason));
}

// The user's folder of one kind for this program: ~/.local/share/Zelmora and
// so on. The name is fixed rather than taken from the application name, so
// a renamed executable or a test program finds the same folders. Without a
// usable HOME or with a relative XDG value the answer would be the root
// folder or the current one, so those are refused.
QString userFolder(const UserFolderKind& kind) {
    const QString override = qEnvironmentVariable(kind.variable);
    if (!override.isEmpty() && !QDir::isAbsolutePath(override))
        throwUnknownFolder(kind, QStringLiteral("переменная %1 задает относительный путь \"%2\".")
                                     .arg(QLatin1String(kind.variable), override));
    if (override.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            throwUnknownFolder(kind, QStringLiteral("переменная HOME не задана."));
        if (!QDir::isAbsolutePath(home))
            throwUnknownFolder(kind, QStringLiteral("переменная HOME задает относительный путь "
                                                    "\"%1\".")
                                         .arg(home));
    }
    const QString location = QStandardPaths::writableLocation(kind.location);
    if (location.isEmpty() || !QDir::isAbsolutePath(location))
        throwUnknownFolder(kind,
                           QStringLiteral("путь \"%1\" не является абсолютным.").arg(location));
    return location + QStringLiteral("/Zelmora/");
}

} // namespace

RunMode RunModeOf(const QString& applicationDirectory) {
    if (QFileInfo::exists(applicationDirectory + QLatin1String(kInstalledMarkerName)))
        return RunMode::Installed;
    return QFileInfo(applicationDirectory).isWritable() ? RunMode::Portable : RunMode::Installed;
}

AppFolders AppFoldersFor(const QString& applicationDirectory) {
    AppFolders folders;
    folders.application = applicationDirectory;
    folders.mode = RunModeOf(applicationDirectory);
    const QString besideExecutable = applicationDirectory + QLatin1String(kSettingsFileName);
    if (folders.mode == RunMode::Portable) {
        folders.data = applicationDirectory;
        folders.cache = applicationDirectory;
        folders.settingsFiles = {besideExecutable};
        return folders;
    }
    // All three are known before anything is made.
    folders.data = userFolder(kDataFolder);
    folders.cache = userFolder(kCacheFolder);
    folders.settingsFiles = {userFolder(kConfigFolder) + QLatin1String(kSettingsFileName),
                             besideExecutable};
    QDir().mkpath(folders.data);
    QDir().mkpath(folders.cache);
    return folders;
}
