#pragma once

#include "watchlist/watchstore.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ScannedNumber;

// Adding numbers to the list, the same for the window and the watch verbs:
// what a number is to the list, and how an import's numbers are sorted
// before any is added. Each front end says it in its own words, but the
// texts live here.

enum class WatchNumberVerdict {
    Empty,
    WrongLength,     // neither 13 nor 14 characters
    NotANumber,      // of neither shape (such as one typed with Cyrillic letters)
    WrongCheckDigit, // of a shape, but the check digit does not hold
    Valid
};

// number as WatchNumber gives it. Text of neither shape is never taken: the
// service refuses it, and every refresh would spend a request of the day on it.
WatchNumberVerdict CheckWatchNumber(const QString& number);

// An import's numbers before any is added.
struct SortedImport {
    QList<NewWatchItem> valid;
    QList<NewWatchItem> doubtful; // the check digit does not hold: added only when asked to
    QStringList shapeless;        // only a hand-edited CSV list brings these; never added
    int namesCut = 0;             // names longer than kMaxWatchNameLength, cut to it
};
SortedImport SortImport(const QList<ScannedNumber>& found);

// The window's box and the command's line for a number of neither shape.
QString NotANumberSentence(const QString& number);
QString NotANumberLine(const QString& number);
// The window's question and the command's line for a check digit that does not hold.
QString WrongCheckDigitQuestion(const QString& number);
QString WrongCheckDigitLine(const QString& number);
// What an import's report adds when names were cut; empty when none was.
QString NamesCutNote(int count);
