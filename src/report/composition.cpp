#include "report/composition.h"

void ComposeReport(QStringList&, bool, const QString&, const QString&, HttpClient&) {}
