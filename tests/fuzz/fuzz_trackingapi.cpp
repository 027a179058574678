// From the tracking API's answer bytes to page bytes: the history or the
// cash-on-delivery events are read (anything but an answer is an Error),
// made into the result block and composed. The service's texts never pass
// for the composition's markers: the rates table has exactly one row per
// record with rates, and no image link is made absolute.
#include "report/composition.h"
#include "report/recordsblock.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "tracking/trackingapi.h"

#include <cstddef>
#include <cstdint>

namespace {

bool hasRates(const HistoryRecord& record) {
    for (const auto& rate : {record.massRate, record.airRate, record.insrRate, record.rate})
        if (rate.value_or(0) > 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<HistoryRecord> history;
    QList<PostalOrderEvent> events;
    try {
        history = ParseOperationHistoryAnswer(answer);
    } catch (const Error&) {
    }
    try {
        events = ParsePostalOrderEventsAnswer(answer);
    } catch (const Error&) {
    }
    try {
        ThrowIfTrackingApiFault(answer);
    } catch (const TrackingApiFault& fault) {
        if (fault.message().isEmpty())
            __builtin_trap();
    }

    QStringList reportLines{ReportHeader()};
    reportLines += BuildRecordsBlock(QStringLiteral("RA123456785CN"), history, events);
    ComposeReport(reportLines, QStringLiteral("example.test"));

    qsizetype withRates = 0;
    for (const HistoryRecord& record : history)
        withRates += hasRates(record) ? 1 : 0;
    const qsizetype head = reportLines.indexOf(RatesTableHead());
    const qsizetype end = reportLines.indexOf(RatesTableEnd().toString(), head);
    const qsizetype rows = head < 0 ? 0 : (end - head - 1) / 3;
    if (rows != withRates || reportLines.first() != ReportHeader() ||
        reportLines.last() != ReportFooter())
        __builtin_trap();
    for (const QString& entry : reportLines)
        if (entry.contains(ImageLinkPrefix()))
            __builtin_trap();
    if (!EncodeReportPage(reportLines).endsWith("</SCRIPT>\r\n"))
        __builtin_trap();
    return 0;
}
