#pragma once

#include <QString>
#include <QStringList>

// Bounds on what a reply of the site may ask of a search. The client caps a
// reply at 32 MiB, but a few kilobytes of gzip inflate to that much, and a
// page made of line breaks or of commas in a rates call would cost many times
// the cap once split into lines or made into a report. Past a bound the
// search fails with a message saying why, before anything big is made.

// The most lines a reply page (the result page, the cash-on-delivery text)
// may have. A real result page has a few hundred.
inline constexpr qsizetype kMaxReplyLines = 100'000;

// The most characters the rates calls of a result block may pass in all. The
// report makes a cell of every argument: a real page has a handful of calls
// of four short arguments each.
inline constexpr qsizetype kMaxRatesCallText = 64 * 1024;

// Throws Error when text has more than kMaxReplyLines lines.
void CheckReplyLines(const QString& text);

// The lines of a reply page, split as TextList splits them, after
// CheckReplyLines: a page over the bound throws before any line is made.
QStringList ReplyPageLines(QString page);

// Throws Error when the rates calls of block pass more than
// kMaxRatesCallText characters in all.
void CheckRatesCalls(const QStringList& block);
