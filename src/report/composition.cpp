#include "report/composition.h"

#include "common/textlist.h"
#include "report/reporttexts.h"
#include "tracking/httpclient.h"

#include <QStringView>
#include <QUrl>

namespace {

qsizetype IndexOfEntryHolding(const QStringList& lines, QStringView text) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i;
    }
    return -1;
}

// Builds the list anew with `inserted` placed at `position`: inserting entry
// by entry into the middle would move the tail once per entry.
void InsertEntries(QStringList& lines, qsizetype position, const QStringList& inserted) {
    QStringList result;
    result.reserve(lines.size() + inserted.size());
    for (qsizetype i = 0; i < position; ++i)
        result.append(std::move(lines[i]));
    result.append(inserted);
    for (qsizetype i = position; i < lines.size(); ++i)
        result.append(std::move(lines[i]));
    lines = std::move(result);
}

} // namespace

QString RewriteImageLink(const QString& entry, const QString& serviceHost) {
    const qsizetype position = entry.indexOf(ImagePathMarker());
    if (position < 0)
        return entry;
    QString rewritten;
    rewritten.reserve(entry.size() + ImageLinkPrefix().size() + serviceHost.size());
    rewritten += QStringView(entry).first(position);
    rewritten += ImageLinkPrefix();
    rewritten += serviceHost;
    rewritten += QStringView(entry).sliced(position);
    return rewritten;
}

QString BuildRateRow(const QString& entry) {
    // The arguments start one character after the name, where a call written
    // without a blank has its opening parenthesis.
    QStringView arguments;
    const qsizetype call = entry.indexOf(RatesCallMarker());
    const qsizetype start = call + RatesCallMarker().size() + 1;
    if (call >= 0 && start < entry.size())
        arguments = QStringView(entry).sliced(start);
    const qsizetype close = arguments.indexOf(u')');
    arguments = close < 0 ? QStringView() : arguments.first(close);

    QString row;
    row.reserve(arguments.size() + 8 * (RateCellStart().size() + RateCellEnd().size()));
    row += RateCellStart();
    for (const QChar c : arguments) {
        if (c == u'"' || c == u'\'')
            continue;
        if (c == u',') {
            row += RateCellEnd();
            row += RateCellStart();
            continue;
        }
        row += c;
    }
    row += RateCellEnd();
    return row;
}

void InsertRatesTable(QStringList& reportLines, const QStringList& rateRows) {
    const qsizetype marker = IndexOfEntryHolding(reportLines, RatesTableMarker());
    const qsizetype position = (marker < 0 ? 0 : marker) + 1;

    QStringList table;
    table.reserve(2 + 3 * rateRows.size());
    table.append(RatesTableHead());
    for (const QString& row : rateRows) {
        table.append(RateRowStart().toString());
        table.append(row);
        table.append(RateRowEnd().toString());
    }
    table.append(RatesTableEnd().toString());
    InsertEntries(reportLines, position, table);
}

QString CashOnDeliveryAddress(const QString& number, const QString& serviceHost) {
    QString address = QStringLiteral("http://");
    address += serviceHost;
    address += CashOnDeliveryPath();
    address += QString::fromLatin1(QUrl::toPercentEncoding(number));
    return address;
}

QString CashOnDeliveryEntry(const QString& fetched) {
    return TextList(TextList::splitLines(fetched)).text();
}

void InsertCashOnDeliveryText(QStringList& reportLines, const QString& number,
                              const QString& serviceHost, HttpClient& http) {
    QString text = CashOnDeliveryEntry(http.Get(CashOnDeliveryAddress(number, serviceHost)));

    const qsizetype phrase = IndexOfEntryHolding(reportLines, CashOnDeliveryMarker());
    if (phrase >= 0) {
        reportLines[phrase] = std::move(text);
        return;
    }
    // The phrase stood only ahead of the result block: the text goes at the
    // end of the body, and the header with the page's head stays.
    const qsizetype footer = reportLines.lastIndexOf(ReportFooter());
    reportLines.insert(footer < 0 ? reportLines.size() : footer, std::move(text));
}

void ComposeReport(QStringList& reportLines, bool cashOnDelivery, const QString& number,
                   const QString& serviceHost, HttpClient& http) {
    reportLines.append(ReportFooter());

    QStringList rateRows;
    for (QString& entry : reportLines) {
        entry = RewriteImageLink(entry, serviceHost);
        if (entry.contains(RatesCallMarker()))
            rateRows.append(BuildRateRow(entry));
    }

    if (!rateRows.isEmpty())
        InsertRatesTable(reportLines, rateRows);
    if (cashOnDelivery)
        InsertCashOnDeliveryText(reportLines, number, serviceHost, http);
}
