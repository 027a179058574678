#pragma once

#include "common/textmarker.h"

#include <QString>
#include <QStringView>

// The fixed pieces of the report page.
const QString& ReportHeader();
const QString& ReportFooter();
const QString& RatesTableHead();

// The short pieces the composition inserts or looks for.
QStringView ImageLinkPrefix(); // "http:\\": browsers read the backslashes as slashes
QStringView ImagePathMarker(); // "/images"
QStringView RateCellStart();   // ends with one blank
QStringView RateCellEnd();
QStringView RateRowStart();
QStringView RateRowEnd();
QStringView RatesTableEnd();
QStringView RatesTableMarker(); // "Пояснения к таблице:"
