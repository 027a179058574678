// From the token service's answer bytes to page bytes: the answer is read
// (anything it cannot read is an Error saying so), made into the result
// block and composed. What comes back is about the number asked only, in
// time order, one of each event, and the page ends as every page does.
#include "report/composition.h"
#include "report/recordsblock.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "tracking/tokentracking.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString number = QStringLiteral("RA123456785CN");
    TokenRecords records;
    try {
        auto parsed = ParseTokenTrackingAnswer(answer, number);
        if (auto* found = std::get_if<TokenRecords>(&parsed))
            records = std::move(*found);
    } catch (const Error& error) {
        if (!error.message().startsWith(UnreadableTokenAnswerText()) &&
            !error.message().contains(QStringLiteral("о другом отправлении")))
            __builtin_trap();
        return 0;
    }

    QSet<QString> seen;
    for (qsizetype i = 0; i < records.history.size(); ++i) {
        const HistoryRecord& record = records.history.at(i);
        if (record.barcode.compare(number, Qt::CaseInsensitive) != 0)
            __builtin_trap();
        const QString key = QStringList{record.operDateText, record.operTypeId, record.operAttrId,
                                        record.operationIndex, record.operationPlace}
                                .join(QChar(0x1F));
        if (seen.contains(key))
            __builtin_trap();
        seen.insert(key);
        if (i > 0) {
            const QDateTime& before = records.history.at(i - 1).operDate;
            if (!before.isValid() && record.operDate.isValid())
                __builtin_trap();
            if (before.isValid() && record.operDate.isValid() &&
                before.toMSecsSinceEpoch() > record.operDate.toMSecsSinceEpoch())
                __builtin_trap();
        }
    }

    QStringList reportLines{ReportHeader()};
    reportLines +=
        BuildRecordsBlock(number, records.history, {}, std::nullopt, records.expectedPath);
    ComposeReport(reportLines, QStringLiteral("example.test"));
    if (reportLines.first() != ReportHeader() || reportLines.last() != ReportFooter())
        __builtin_trap();
    if (!EncodeReportPage(reportLines).endsWith("</SCRIPT>\r\n"))
        __builtin_trap();
    return 0;
}
