#include "common/ownversion.h"
#include "shell/mainwindow.h"

// The same version text the update check compares.
void ShowVersionInfo(MainWindow& form) {
    form.setWindowTitle(
        QString::fromStdString(CaptionWithVersion(form.windowTitle().toStdString())));
}
