#pragma once

#include "common/result.h"
#include "watchlist/numberscan.h"
#include "watchlist/watchrecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The first line of an exported list.
QStringList WatchCsvHeader();

// The list as a spreadsheet on a Russian system opens it: UTF-8 with a byte
// order mark, ';' between fields, RFC 4180 quoting, CRLF line ends, a header
// line, then one line per item. Dates as the list shows them; when added and
// archived in local time. A field a spreadsheet would run as a formula
// (starting with =, +, -, @, a tab or a carriage return, perhaps after
// apostrophes) gets an apostrophe in front, which ReadWatchCsv takes off.
QByteArray WatchCsv(const QList<WatchItem>& items);

// Writes an exported list to path whole or not at all; a failure says in
// Russian what to check. listFile is the list's own database file (empty for
// a list on a server): a path that names it, or SQLite's files beside it, by
// any name or link, is refused and nothing is written, since the export would
// replace the list it was read from.
Result<void> WriteWatchCsv(const QString& path, const QByteArray& csv, const QString& listFile);

// The fields of each record of a ';'-separated text: quoted fields may hold
// ';', doubled quotes and line breaks; lines end in CRLF or LF.
QList<QStringList> ParseCsvRecords(QStringView text);

// The numbers and names of an exported list (its header first, with or
// without the byte order mark); nullopt for any other text.
std::optional<QList<ScannedNumber>> ReadWatchCsv(QStringView text);

// The numbers a file or the clipboard brings: an exported list's rows, else
// every number the text holds (ScanNumbers). Bytes that are no UTF-8 are
// read as windows-1251, the other usual encoding of Russian text files.
QList<ScannedNumber> ImportedNumbers(const QByteArray& bytes);
QList<ScannedNumber> ImportedNumbers(QStringView text);
