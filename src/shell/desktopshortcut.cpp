#include "shell/tform1.h"

void CreateDesktopShortcut(TForm1&) {}
