#pragma once

#include <QStringView>

// The script call of the site's rates links. The report makes a table row of
// each entry's first call, one cell per argument, so the search bounds what
// the calls of a result block may hold before a report is made of it.
QStringView RatesCallMarker(); // ":ShowRatesInfo"

// The argument text of the entry's first rates call: from one character after
// the name (the opening parenthesis of a call written without a blank) up to
// the first ")". Empty when the entry holds no call, or the call no ")".
QStringView RatesCallArguments(QStringView entry);
