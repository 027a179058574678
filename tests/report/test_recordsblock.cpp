// The report of the tracking API's records: a result block that the
// composition finishes as it finishes the site's, through the same page
// writer, so the head, style sheet, footer and rates table stay as they are.

#include "report/composition.h"
#include "report/recordsblock.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "testfiles.h"
#include "tokenapisamples.h"
#include "tracking/tokentracking.h"
#include "tracking/trackingapi.h"
#include "trackingapisamples.h"

#include <QDir>
#include <QTest>

namespace {

// The finished page, as the search writes it: header, block, composition.
QStringList composedPage(const QString& number, const QList<HistoryRecord>& history,
                         const QList<PostalOrderEvent>& events) {
    // The header has to be the first entry, and the block has to be in the list before
    // ComposeReport(), which finishes the list in place and closes it with the footer.
    QStringList lines{ReportHeader()};
    lines += BuildRecordsBlock(number, history, events);
    // The events are in the block: no cash-on-delivery text goes in.
    ComposeReport(lines, QStringLiteral("tracking.example"));
    return lines;
}

// Sets the date twice, as the text of an answer and parsed with its offset. Text that is no date
// leaves operDate invalid; the milliseconds may be missing.
HistoryRecord operation(const char* date, const char* name) {
    HistoryRecord record;
    record.operTypeName = QString::fromUtf8(name);
    record.operDateText = QString::fromLatin1(date);
    record.operDate = QDateTime::fromString(record.operDateText, Qt::ISODateWithMs);
    return record;
}

// The entries of the operations table, in page order.
QStringList operationRows(const QStringList& block) {
    QStringList rows;
    for (const QString& entry : block)
        if (entry.startsWith(QLatin1String("<TR VALIGN=\"top\" CLASS=\"row_1_light\"><TD>")))
            rows << entry;
    return rows;
}

} // namespace

class TestRecordsBlock : public QObject {
    Q_OBJECT

private slots:
    void samplePages_data();
    void samplePages();
    void pieces_data();
    void pieces();
    void timeOrderAcrossOffsets();
    void ratesRowsInPageOrder();
    void serviceTextCannotPassForTheComposition();
    void cashOnDeliveryEvents();
    void expectedPathApartFromTheEvents();
    void roubles_data();
    void roubles();
};

void TestRecordsBlock::samplePages_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expectedFile");

    using namespace TrackingApiSamples;
    QTest::newRow("domestic") << QString::fromLatin1(kDomesticItem)
                              << QStringLiteral("api-domestic.html");
    QTest::newRow("international")
        << QString::fromLatin1(kInternationalItem) << QStringLiteral("api-international.html");
    QTest::newRow("cash on delivery")
        << QString::fromLatin1(kCashOnDeliveryItem) << QStringLiteral("api-cashondelivery.html");
}

// Takes a sample answer the whole way: parsed to records, built into a block, composed and
// encoded, then compared byte for byte with the stored page. The checks before that comparison
// tell which fixed piece is out of place, which a difference in bytes alone would not.
void TestRecordsBlock::samplePages() {
    QFETCH(QString, number);
    QFETCH(QString, expectedFile);

    using namespace TrackingApiSamples;
    const QList<HistoryRecord> history = ParseOperationHistoryAnswer(HistoryAnswer(number));
    const QList<PostalOrderEvent> events =
        HasCashOnDelivery(history) ? ParsePostalOrderEventsAnswer(PostalOrderEventsAnswer(number))
                                   : QList<PostalOrderEvent>();
    const QStringList page = composedPage(number, history, events);

    // The fixed pieces stand as they are, where the composition puts them.
    QCOMPARE(page.first(), ReportHeader());
    QCOMPARE(page.last(), ReportFooter());
    // indexOf() gives -1 for a missing table head; above 0 there is also an entry before it to
    // look at. Each sample therefore needs at least one operation with rates.
    const qsizetype ratesHead = page.indexOf(RatesTableHead());
    QVERIFY(ratesHead > 0);
    QVERIFY(page.at(ratesHead - 1).contains(QStringLiteral("Пояснения к таблице:")));

    const QByteArray written = EncodeReportPage(page);
    const QString path = QFINDTESTDATA(QStringLiteral("data/") + expectedFile);
    const QByteArray expected = ReadFile(path);
    if (written != expected) {
        // Left for a look (iconv -f windows-1251) and, once checked, to be the expected file.
        const QString actualPath = QDir::temp().filePath(expectedFile + QStringLiteral(".actual"));
        WriteFile(actualPath, written);
        QFAIL(qPrintable(
            QStringLiteral("the page differs from %1; it is in %2").arg(expectedFile, actualPath)));
    }
}

void TestRecordsBlock::pieces_data() {
    QTest::addColumn<HistoryRecord>("record");
    QTest::addColumn<QString>("row");

    // The amounts are whole kopecks: 12550 becomes 125.50, 310 becomes 3.10 and 5 becomes 0.05.
    // The link takes them in the order massRate, airRate, insrRate, rate. The country does not
    // show because a place is given.
    HistoryRecord full = operation("2015-01-08T14:50:00.000+03:00", "Вручение");
    full.operAttrName = QStringLiteral("Вручение адресату");
    full.operationIndex = QStringLiteral("101000");
    full.operationPlace = QStringLiteral("Москва");
    full.operationCountryName = QStringLiteral("Россия");
    full.massRate = 12550;
    full.airRate = 0;
    full.insrRate = 310;
    full.rate = 5;
    QTest::newRow("everything")
        << full
        << QStringLiteral("<TR VALIGN=\"top\" CLASS=\"row_1_light\"><TD>Вручение (Вручение "
                          "адресату)</TD><TD>08.01.2015 14:50</TD><TD>101000, Москва</TD><TD><A "
                          "HREF=\"javascript:ShowRatesInfo('125.50','0.00','3.10','0.05');\">"
                          "Тарифы</A></TD></TR>");

    // The time is shown by the clock of its own offset: 23:10 at +08:00 stays 23:10 rather than
    // turning into 18:10 at +03:00. Of the amounts only customDuty is above zero, and it does not
    // count as a rate.
    HistoryRecord abroad = operation("2015-01-08T23:10:00.000+08:00", "Приём");
    abroad.operationCountryName = QStringLiteral("Китай");
    abroad.customDuty = 5000;
    abroad.payment = 0;
    QTest::newRow("place from the country, duty alone gives no rates")
        << abroad
        << QStringLiteral("<TR VALIGN=\"top\" CLASS=\"row_1_light\"><TD>Приём</TD><TD>08.01.2015 "
                          "23:10</TD><TD>Китай</TD><TD>&nbsp;</TD></TR>");

    // In UTC this is 23:05 on the 8th, so a conversion would show in the date as well. Rates that
    // are all 0 make no link, while a 0 beside other amounts, as in the first row, reads 0.00.
    HistoryRecord zeros = operation("2015-01-09T00:05:00.000+01:00", "Обработка");
    zeros.operationPlace = QStringLiteral("Калининград");
    zeros.massRate = 0;
    zeros.rate = 0;
    QTest::newRow("zero rates give none, place without index")
        << zeros
        << QStringLiteral("<TR VALIGN=\"top\" CLASS=\"row_1_light\"><TD>Обработка</TD><TD>"
                          "09.01.2015 00:05</TD><TD>Калининград</TD><TD>&nbsp;</TD></TR>");

    // Built without operation(), so operDate stays unset and the row falls back on the text as it
    // came. With no operation name the attribute stands without parentheses. One rate is enough
    // for the link: 100 gives 1.00 in second place, and the unset ones read 0.00.
    HistoryRecord bare;
    bare.operDateText = QStringLiteral("вчера");
    bare.operAttrName = QStringLiteral("Единичный");
    bare.operationIndex = QStringLiteral("443000");
    bare.airRate = 100;
    QTest::newRow("date that is no date, attribute alone, index alone, one rate")
        << bare
        << QStringLiteral(
               "<TR VALIGN=\"top\" CLASS=\"row_1_light\"><TD>Единичный</TD><TD>вчера"
               "</TD><TD>443000</TD><TD><A HREF=\"javascript:ShowRatesInfo('0.00','1.00',"
               "'0.00','0.00');\">Тарифы</A></TD></TR>");
}

void TestRecordsBlock::pieces() {
    QFETCH(HistoryRecord, record);
    QFETCH(QString, row);
    const QStringList block = BuildRecordsBlock(QStringLiteral("RA123456785CN"), {record}, {});
    QCOMPARE(operationRows(block), QStringList{row});
}

void TestRecordsBlock::timeOrderAcrossOffsets() {
    // 10:00+04:00 is 06:00 UTC, 07:30+01:00 is 06:30 UTC, 09:00+03:00 is 06:00 UTC too.
    const QList<HistoryRecord> records{
        operation("2015-01-08T07:30:00.000+01:00", "третья"),
        operation("2015-01-08T10:00:00.000+04:00", "первая"),
        operation("", "без даты"),
        operation("2015-01-08T09:00:00.000+03:00", "вторая"),
    };
    // The first section takes what lies between the first opening cell tag and the next, the
    // second cuts it at the closing tag, which leaves the operation's name.
    QStringList order;
    for (const QString& row : operationRows(BuildRecordsBlock(QStringLiteral("X"), records, {})))
        order << row.section(QLatin1String("<TD>"), 1, 1).section(QLatin1String("</TD>"), 0, 0);
    // By clock time alone 07:30 would come first and 10:00 last of the dated records. The two at
    // 06:00 UTC keep the order they were given in, so the sort has to be stable. The record
    // without a date goes to the end although it was given third.
    QCOMPARE(order, (QStringList{"первая", "вторая", "третья", "без даты"}));
}

void TestRecordsBlock::ratesRowsInPageOrder() {
    // The list is given newest first; the rates table follows the sorted rows of the page, so the
    // earlier record's amounts lead.
    HistoryRecord later = operation("2015-01-09T10:00:00.000+03:00", "Вручение");
    later.rate = 450;
    HistoryRecord earlier = operation("2015-01-08T10:00:00.000+03:00", "Приём");
    earlier.massRate = 12500;
    earlier.insrRate = 90;
    const QStringList page = composedPage(QStringLiteral("X"), {later, earlier}, {});
    const qsizetype head = page.indexOf(RatesTableHead());
    QVERIFY(head > 0);
    // Seven entries: start, cells and end for each of the two rows, then the table's end, which
    // proves that no third row follows. 12500 gives 125.00, 90 gives 0.90 and 450 gives 4.50, each
    // with a blank before it.
    QCOMPARE(page.mid(head + 1, 7),
             (QStringList{RateRowStart().toString(),
                          QStringLiteral("<TD ALIGN=\"center\"> 125.00</TD><TD ALIGN=\"center\"> "
                                         "0.00</TD><TD ALIGN=\"center\"> 0.90</TD><TD "
                                         "ALIGN=\"center\"> 0.00</TD>"),
                          RateRowEnd().toString(), RateRowStart().toString(),
                          QStringLiteral("<TD ALIGN=\"center\"> 0.00</TD><TD ALIGN=\"center\"> "
                                         "0.00</TD><TD ALIGN=\"center\"> 0.00</TD><TD "
                                         "ALIGN=\"center\"> 4.50</TD>"),
                          RateRowEnd().toString(), RatesTableEnd().toString()}));

    // Without rates there is no table and no explanation for one.
    const QStringList plain =
        composedPage(QStringLiteral("X"), {operation("2015-01-08T10:00:00+03:00", "Приём")}, {});
    QCOMPARE(plain.indexOf(RatesTableHead()), -1);
    for (const QString& entry : plain)
        QVERIFY(!entry.contains(RatesTableMarker()));
}

void TestRecordsBlock::serviceTextCannotPassForTheComposition() {
    // The fields set here hold text that means something to a browser or to the composition: a tag
    // in the name, a rates call in the sender, the words above the rates table in the recipient,
    // image paths in the item name and the place. All of it has to come out as plain text.
    HistoryRecord record =
        operation("2015-01-08T10:00:00+03:00", "<script>alert(1)</script> & \"x\" 'y'");
    record.sender = QStringLiteral("javascript:ShowRatesInfo('1','2','3','4')");
    record.recipient = QStringLiteral("Пояснения к таблице: <b>");
    record.complexItemName = QStringLiteral("<img src=\"/images/x.gif\">");
    record.operationPlace = QStringLiteral("a/images/b");
    const QStringList page = composedPage(QStringLiteral("RA<1>&"), {record}, {});
    const QString text = page.join(QLatin1String("\n"));

    QVERIFY(!text.contains(QLatin1String("<script>")));
    // Besides the angle brackets, ampersand and quotes, the slash and the colon are escaped too. A
    // browser shows them unchanged, but a search of the page's source for a script call or an
    // image path no longer matches.
    QVERIFY(text.contains(QLatin1String("&lt;script&gt;alert(1)&lt;&#47;script&gt; &amp; "
                                        "&quot;x&quot; &#39;y&#39;")));
    QVERIFY(text.contains(QLatin1String("RA&lt;1&gt;&amp;")));
    // No rates row from the sender, no table after the recipient, no image link made absolute.
    QCOMPARE(page.indexOf(RatesTableHead()), -1);
    QVERIFY(!text.contains(QLatin1String("http:\\\\tracking.example")));
    QVERIFY(text.contains(QLatin1String("javascript&#58;ShowRatesInfo(&#39;1&#39;")));
}

void TestRecordsBlock::cashOnDeliveryEvents() {
    HistoryRecord accepted = operation("2015-01-08T10:00:00.000+04:00", "Приём");
    accepted.payment = 150000;
    PostalOrderEvent paid;
    paid.eventDateTimeText = QStringLiteral("2015-01-12T09:00:00.000+04:00");
    paid.eventDateTime = QDateTime::fromString(paid.eventDateTimeText, Qt::ISODateWithMs);
    paid.eventName = QStringLiteral("Оплата <наложенного> платежа");
    paid.indexEvent = QStringLiteral("443000");
    paid.sumPaymentForward = 150000;
    // Has neither index nor sum, so its line ends after the name. It is given second but dates
    // from the day before, so it has to come first.
    PostalOrderEvent received;
    received.eventDateTimeText = QStringLiteral("2015-01-11T11:10:00.000+03:00");
    received.eventDateTime = QDateTime::fromString(received.eventDateTimeText, Qt::ISODateWithMs);
    received.eventName = QStringLiteral("Приём платежа");

    const QStringList block = BuildRecordsBlock(QStringLiteral("X"), {accepted}, {paid, received});
    const qsizetype title = block.indexOf(
        QStringLiteral("<P CLASS=\"page_TEXT_bold\">Наложенный платёж: 1500.00 руб.</P>"));
    QVERIFY(title > 0);
    // mid() without a length runs to the end of the block, so this also proves that nothing
    // follows the events.
    QCOMPARE(
        block.mid(title + 1),
        (QStringList{QStringLiteral("<P CLASS=\"page_TEXT\">11.01.2015 11:10, Приём платежа</P>"),
                     QStringLiteral("<P CLASS=\"page_TEXT\">12.01.2015 09:00, Оплата "
                                    "&lt;наложенного&gt; платежа, 443000, 1500.00 руб.</P>")}));

    // Without cash on delivery and without events there is no such part.
    for (const QString& entry : BuildRecordsBlock(
             QStringLiteral("X"), {operation("2015-01-08T10:00:00+03:00", "Приём")}, {}))
        QVERIFY(!entry.contains(QStringLiteral("Наложенный платёж")));
}

void TestRecordsBlock::expectedPathApartFromTheEvents() {
    using namespace TrackingApiSamples;
    const QString number = QLatin1String(kInternationalItem);
    // std::get throws if the answer was not parsed into records, and the test fails there. The
    // records are a reference into this variable, which therefore has to outlive them.
    const auto parsed = ParseTokenTrackingAnswer(TokenApiSamples::ItemAnswer(number), number);
    const TokenRecords& records = std::get<TokenRecords>(parsed);
    QList<ExpectedStep> path = records.expectedPath;
    QCOMPARE(path.size(), 2);
    // Only the second step is changed. The first stays as the sample gave it and is expected as a
    // title alone, with no comma and no date.
    path[1].title = QStringLiteral("<b>Вручено</b>");
    path[1].dateText = QStringLiteral("2026-12-09T12:00:00+03:00");
    path[1].date = QDateTime::fromString(path[1].dateText, Qt::ISODate);

    QStringList page{ReportHeader()};
    // The path is the fifth argument, behind an optional left empty; the other calls in these
    // tests leave both out.
    page += BuildRecordsBlock(number, records.history, {}, std::nullopt, path);
    ComposeReport(page, QStringLiteral("tracking.example"));
    QCOMPARE(page.last(), ReportFooter());

    // The predicted stages are no rows of the operations table.
    QCOMPARE(operationRows(page).size(), records.history.size());
    const qsizetype heading =
        page.indexOf(QStringLiteral("<P CLASS=\"page_TEXT_bold\">Ожидаемый путь</P>"));
    QVERIFY(heading > page.indexOf(operationRows(page).last()));
    QCOMPARE(page.mid(heading + 1, 2),
             (QStringList{QStringLiteral("<P CLASS=\"page_TEXT\">Готово к вручению</P>"),
                          QStringLiteral("<P CLASS=\"page_TEXT\">&lt;b&gt;Вручено&lt;&#47;b&gt;, "
                                         "09.12.2026 12:00</P>")}));

    // An item without a predicted path has no such heading.
    QStringList delivered{ReportHeader()};
    // The same history without a path, so the heading can depend on nothing but the path.
    delivered += BuildRecordsBlock(number, records.history, {});
    for (const QString& entry : delivered)
        QVERIFY(!entry.contains(ExpectedPathHeading()));
}

void TestRecordsBlock::roubles_data() {
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00");
    QTest::newRow("kopecks only") << qint64(5) << QStringLiteral("0.05");
    QTest::newRow("roubles and kopecks") << qint64(125050) << QStringLiteral("1250.50");
    // Integer division rounds toward zero, so -150 splits into -1 and -50; the sign may appear
    // only once in the text.
    QTest::newRow("negative") << qint64(-150) << QStringLiteral("-1.50");
    QTest::newRow("largest") << std::numeric_limits<qint64>::max()
                             << QStringLiteral("92233720368547758.07");
    // The smallest value has no positive counterpart in qint64, so negating it first would
    // overflow. This row and the one above also rule out a conversion through double, which cannot
    // carry all 19 digits.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                              << QStringLiteral("-92233720368547758.08");
}

void TestRecordsBlock::roubles() {
    QFETCH(qint64, kopecks);
    QFETCH(QString, text);
    QCOMPARE(RoublesText(kopecks), text);
}

QTEST_GUILESS_MAIN(TestRecordsBlock)
#include "test_recordsblock.moc"
