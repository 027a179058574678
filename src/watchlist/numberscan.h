#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// A tracking number found in a text, with the name its line gives it.
struct ScannedNumber {
    QString number; // upper-cased
    QString name;   // the rest of its line, without the separators around it
    bool checkDigitHolds = false;

    bool operator==(const ScannedNumber&) const = default;
};

// Every international (two letters, nine digits, two letters) and domestic
// (fourteen digits) number in text, in either case, each once in the order
// of first appearance; a number stands alone, not inside a longer run of
// Latin letters and digits. Its name is the text after it up to the next
// number or the end of its line, or, when that holds nothing, the text
// before it back to the previous number or the start of the line. A number
// met again keeps the name it was first met with.
QList<ScannedNumber> ScanNumbers(QStringView text);
