// From reply bytes to page bytes: decoding, cutting out the result block,
// composing the report (without the cash-on-delivery fetch) and encoding the
// page. The page always starts with the header and ends with the footer.
#include "common/textlist.h"
#include "report/composition.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "tracking/extraction.h"
#include "tracking/replydecoding.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the Content-Type header the reply came with.
    static const QByteArray contentTypes[] = {"text/html", "text/html; charset=windows-1251",
                                              "text/html; charset=utf-8", "text/plain",
                                              "text/html; charset=nonsense"};
    const QByteArray contentType = contentTypes[data[0] % 5];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const QString text = DecodeReply(body, contentType);
    const QStringList responseLines = TextList::splitLines(text);
    QStringList reportLines{ReportHeader()};
    ExtractResultBlock(responseLines, reportLines);

    ComposeReport(reportLines, QStringLiteral("example.test"));
    if (reportLines.isEmpty() || !reportLines.first().startsWith(QStringLiteral("<!DOCTYPE")) ||
        reportLines.last() != ReportFooter())
        __builtin_trap();
    const QByteArray page = EncodeReportPage(reportLines);
    if (!page.endsWith("</SCRIPT>\r\n"))
        __builtin_trap();
    return 0;
}
