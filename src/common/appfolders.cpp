#include "common/appfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The user's folder of one kind for this program: ~/.local/share/Zelmora and
// so on. The name is fixed rather than taken from the application name, so
// a renamed executable or a test program finds the same folders.
QString userFolder(QStandardPaths::StandardLocation generic) {
    return QStandardPaths::writableLocation(generic) + QStringLiteral("/Zelmora/");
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
    folders.data = userFolder(QStandardPaths::GenericDataLocation);
    folders.cache = userFolder(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(folders.data);
    QDir().mkpath(folders.cache);
    folders.settingsFiles = {userFolder(QStandardPaths::GenericConfigLocation) +
                                 QLatin1String(kSettingsFileName),
                             besideExecutable};
    return folders;
}
