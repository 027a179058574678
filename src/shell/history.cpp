#include "shell/tform1.h"

void TForm1::LoadHistory() {}
void TForm1::AddToHistory(const QString&) {}
void TForm1::SpeedButton2Click() {}
