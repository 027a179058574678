#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Turns reportLines (header and result block) into the finished report page:
// image links made absolute on serviceHost, the rates table, and for an item
// with cash on delivery the text the service gave for it.
void ComposeReport(QStringList& reportLines, const QString& serviceHost,
                   const std::optional<QString>& cashOnDeliveryText = std::nullopt);

// The steps of ComposeReport, in the order it runs them.

// Makes the entry's first "/images" path absolute on serviceHost.
QString RewriteImageLink(const QString& entry, const QString& serviceHost);

// The table row for the entry's first ":ShowRatesInfo" call: one cell per
// argument, quotes removed, blanks kept.
QString BuildRateRow(const QString& entry);

// Inserts the rates table with rateRows after the entry holding the table
// explanation, or after the header when there is none.
void InsertRatesTable(QStringList& reportLines, const QStringList& rateRows);

// Puts the item's cash-on-delivery text (as the service sent it) in place of
// the entry that mentions cash on delivery; when no entry does, directly
// before the footer (the last entry), deleting nothing.
void InsertCashOnDeliveryText(QStringList& reportLines, const QString& fetched);

// The fetched cash-on-delivery text as the page's entry: its lines split at
// CR, LF or CR LF and each followed by CR LF, as the page's own entries are.
QString CashOnDeliveryEntry(const QString& fetched);
