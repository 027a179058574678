#include "report/composition.h"

#include "report/reporttexts.h"
#include "tracking/cashondelivery.h"
#include "tracking/ratescall.h"

#include <QStringView>

namespace {

const TextMarker& ImagePath() {
    static const TextMarker marker(ImagePathMarker());
    return marker;
}

const TextMarker& RatesCall() {
    static const TextMarker marker(RatesCallMarker());
    return marker;
}

qsizetype IndexOfEntryHolding(const QStringList& lines, QStringView text) {
    const TextMarker marker(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (marker.isIn(lines.at(i)))
            return i;
    }
    return -1;
}

} // namespace

QString RewriteImageLink(const QString& entry, const QString& serviceHost) {
    const qsizetype position = ImagePath().indexIn(entry);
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
    const QStringView arguments = RatesCallArguments(entry);

    // Quotes go, every comma closes a cell, and the last cell is written even
    // when nothing follows the last comma.
    const QStringView cellStart = RateCellStart();
    const QStringView cellEnd = RateCellEnd();
    QString row;
    row.reserve(arguments.size() +
                (arguments.count(u',') + 1) * (cellStart.size() + cellEnd.size()));
    row += cellStart;
    for (const QChar c : arguments) {
        if (c == u'"' || c == u'\'')
            continue;
        if (c == u',') {
            row += cellEnd;
            row += cellStart;
            continue;
        }
        row += c;
    }
    row += cellEnd;
    return row;
}

void InsertRatesTable(QStringList& reportLines, const QStringList& rateRows) {
    const qsizetype marker = IndexOfEntryHolding(reportLines, RatesTableMarker());
    const qsizetype position = (marker < 0 ? 0 : marker) + 1;

    // Room for the whole table is made in one step, so the entries after it
    // move once however many rows there are.
    reportLines.insert(position, 2 + 3 * rateRows.size(), QString());
    const QString rowStart = RateRowStart().toString();
    const QString rowEnd = RateRowEnd().toString();
    qsizetype next = position;
    reportLines[next++] = RatesTableHead();
    for (const QString& row : rateRows) {
        reportLines[next++] = rowStart;
        reportLines[next++] = row;
        reportLines[next++] = rowEnd;
    }
    reportLines[next] = RatesTableEnd().toString();
}

QString CashOnDeliveryEntry(const QString& fetched) {
    // One pass over the text, with no list of its lines: every CR, LF or
    // CR LF becomes CR LF, and a last line without a break gets one.
    QString entry;
    entry.reserve(fetched.size() + 2);
    const QChar* const data = fetched.constData();
    const qsizetype size = fetched.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == u'\r' || data[i] == u'\n') {
            if (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n')
                ++i;
            entry += QStringView(u"\r\n");
        } else {
            entry += data[i];
        }
    }
    if (size > 0 && data[size - 1] != u'\r' && data[size - 1] != u'\n')
        entry += QStringView(u"\r\n");
    return entry;
}

void InsertCashOnDeliveryText(QStringList& reportLines, const QString& fetched) {
    QString text = CashOnDeliveryEntry(fetched);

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

void ComposeReport(QStringList& reportLines, const QString& serviceHost,
                   const std::optional<QString>& cashOnDeliveryText) {
    reportLines.append(ReportFooter());

    const TextMarker& imagePath = ImagePath();
    const TextMarker& ratesCall = RatesCall();
    QStringList rateRows;
    for (QString& entry : reportLines) {
        if (imagePath.isIn(entry))
            entry = RewriteImageLink(entry, serviceHost);
        if (ratesCall.isIn(entry))
            rateRows.append(BuildRateRow(entry));
    }

    if (!rateRows.isEmpty())
        InsertRatesTable(reportLines, rateRows);
    if (cashOnDeliveryText)
        InsertCashOnDeliveryText(reportLines, *cashOnDeliveryText);
}
