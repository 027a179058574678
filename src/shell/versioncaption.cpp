#include "common/buildversion.h"
#include "shell/tform1.h"

// The version is the build's own, the same text the update check compares.
void ShowVersionInfo(TForm1& form) {
    form.setWindowTitle(form.windowTitle() + QLatin1Char(' ') +
                        QString::fromStdString(BuildVersionText()));
}
