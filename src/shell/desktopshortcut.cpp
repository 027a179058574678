#include "shell/desktopshortcut.h"
#include "common/apppaths.h"
#include "shell/tform1.h"

#include <filesystem>

namespace {

std::filesystem::path toPath(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

} // namespace

// Failures are silent: the next start tries again while the shortcut is missing.
void CreateDesktopShortcut(TForm1& form) {
    const QString desktop = form.services().desktopDirectory();
    if (desktop.isEmpty())
        return;
    const std::filesystem::path linkPath = toPath(desktop) / ShortcutFileName;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(linkPath, error)) || error)
        return;
    CreateShellLink(linkPath, toPath(ExeName()), toPath(form.applicationDirectory()));
}
