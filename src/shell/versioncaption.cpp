#include "common/ownversion.h"
#include "shell/tform1.h"

// The same version text the update check compares.
void ShowVersionInfo(TForm1& form) {
    form.setWindowTitle(
        QString::fromStdString(CaptionWithVersion(form.windowTitle().toStdString())));
}
