#pragma once

#include "tracking/trackingservice.h"

#include <QString>
#include <QStringList>

// The report page's lines for what the search of number found: the header,
// the result block (the site's own, or one made of the API's records) and
// the composition. Throws Error when the site's cash-on-delivery text could
// not be fetched: the report would lack what the item costs to collect.
QStringList SearchReport(const QString& number, const SearchAnswer& found);
