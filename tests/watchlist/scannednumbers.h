#pragma once

// The numbers a scan found as QtTest compares and prints them, for the tests
// of the scan and of the CSV read back.

#include "watchlist/numberscan.h"

#include <QList>
#include <QTest>

Q_DECLARE_METATYPE(QList<ScannedNumber>)

namespace QTest {
template <> inline char* toString(const ScannedNumber& found) {
    return qstrdup(QStringLiteral("%1 \"%2\" %3")
                       .arg(found.number, found.name, found.checkDigitHolds ? "ok" : "bad")
                       .toUtf8()
                       .constData());
}
} // namespace QTest
