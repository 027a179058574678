/*
 * Gives three TForm1 methods empty bodies, so calls do nothing.
 */
#include "shell/tform1.h"

void TForm1::ShowReport(const QStringList&) {}

void TForm1::ResetReportView() {}

void TForm1::SpeedButton1Click() {}
