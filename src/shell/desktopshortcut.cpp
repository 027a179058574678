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
    // Anything at that name, even a dangling link, counts as present; a folder
    // that cannot be looked into gives up as well.
    std::error_code error;
    if (std::filesystem::symlink_status(linkPath, error).type() !=
        std::filesystem::file_type::not_found)
        return;
    CreateShellLink(linkPath, toPath(ExeName()), toPath(form.applicationDirectory()));
}
