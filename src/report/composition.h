#pragma once

#include <QString>
#include <QStringList>

class HttpClient;

// Turns reportLines (header and result block) into the finished report page;
// for a cash-on-delivery item fetches the item's text through http.
void ComposeReport(QStringList& reportLines, bool cashOnDelivery, const QString& number,
                   const QString& serviceHost, HttpClient& http);

// The steps of ComposeReport, in the order it runs them.

// Makes the entry's first "/images" path absolute on serviceHost.
QString RewriteImageLink(const QString& entry, const QString& serviceHost);

// The table row for the entry's first ":ShowRatesInfo" call: one cell per
// argument, quotes removed, blanks kept.
QString BuildRateRow(const QString& entry);

// Inserts the rates table with rateRows after the entry holding the table
// explanation, or after the header when there is none.
void InsertRatesTable(QStringList& reportLines, const QStringList& rateRows);

// Fetches the item's cash-on-delivery text and puts it in place of the entry
// that mentions cash on delivery; when no entry does, directly before the
// footer (the last entry), deleting nothing.
void InsertCashOnDeliveryText(QStringList& reportLines, const QString& number,
                              const QString& serviceHost, HttpClient& http);

// The fetched cash-on-delivery text as the page's entry: its lines split at
// CR, LF or CR LF and each followed by CR LF, as the page's own entries are.
QString CashOnDeliveryEntry(const QString& fetched);

// The address of the item's cash-on-delivery text. The number is
// percent-encoded (everything but A-Z, a-z, 0-9, "-", ".", "_" and "~"), so
// no character of it can break the request or change its query.
QString CashOnDeliveryAddress(const QString& number, const QString& serviceHost);
