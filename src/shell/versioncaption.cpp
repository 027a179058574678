#include "shell/tform1.h"

void ShowVersionInfo(TForm1&) {}
