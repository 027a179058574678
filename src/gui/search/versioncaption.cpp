#include "common/ownversion.h"
#include "gui/search/mainwindow.h"

// The same version text the update check compares.
void ShowVersionInfo(QWidget& window) {
    window.setWindowTitle(
        QString::fromStdString(CaptionWithVersion(window.windowTitle().toStdString())));
}
