#include "app/desktopshortcut.h"
#include "app/startup.h"
#include "common/appfolders.h"
#include "common/apppaths.h"
#include "common/error.h"

#include <QDir>
#include <QStandardPaths>

#include <filesystem>

namespace {

std::filesystem::path toPath(const QString& text) {
    return std::filesystem::path(QDir::toNativeSeparators(text).toStdU16String());
}

} // namespace

QString DesktopDirectory() {
#ifdef _WIN32
    const std::optional<std::u16string> folder = DesktopFolderFromRegistry();
    if (!folder)
        throw Error(QStringLiteral("Не удается прочитать папку рабочего стола: значение "
                                   "\"Desktop\" в реестре не является строкой."));
    return QString::fromStdU16String(*folder);
#else
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
#endif
}

// Failures are silent: the next start tries again while the shortcut is missing.
void CreateDesktopShortcut(const ShellServices& services) {
    const std::filesystem::path linkPath = ShortcutPath(toPath(services.desktopDirectory()));
    if (linkPath.empty())
        return;
    // Anything at that name, even a dangling link, counts as present; a folder
    // that cannot be looked into gives up as well.
    std::error_code error;
    if (std::filesystem::symlink_status(linkPath, error).type() !=
        std::filesystem::file_type::not_found)
        return;
#ifndef _WIN32
    if (RunModeOf(services.applicationDirectory()) == RunMode::Installed) {
        CreateCommandLauncher(linkPath);
        return;
    }
#endif
    CreateShellLink(linkPath, toPath(ExeName()), toPath(services.applicationDirectory()));
}
