#pragma once

#include <QString>

// The fixed pieces of the report page.
const QString& ReportHeader();
const QString& ReportFooter();
const QString& RatesTableHead();
