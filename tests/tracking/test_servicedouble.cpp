// The service double's pages carry what the report steps rely on, so the
// other tests that use it test against realistic pages.

#include "servicedouble.h"
#include "tracking/extraction.h"
#include "tracking/replydecoding.h"

#include <QTest>

// An entry already in the list the block is appended to.
const QString kEarlierEntry = QStringLiteral("<html><body>");

// Sends the double's pages through DecodeReply and ExtractResultBlock, so a page that no longer
// fits the extraction fails here and not in a test that merely borrows it. The result pages are
// checked from a table with one row per sample item; the sign-in page and the cash-on-delivery
// text are checked by their markers.
class TestServiceDouble : public QObject {
    Q_OBJECT

private slots:
    void sampleItemsHaveTheirBlocks_data();
    void sampleItemsHaveTheirBlocks();
    void signInPageCarriesItsMarker();
};

// rateLinks does double duty: it is the exact count of rate links in the block, and being above 0
// it also demands the notes to the table and an image. cashOnDelivery is the expected return value
// of ExtractResultBlock.
void TestServiceDouble::sampleItemsHaveTheirBlocks_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("startMarker");
    QTest::addColumn<int>("rateLinks");
    QTest::addColumn<bool>("cashOnDelivery");
    QTest::newRow("domestic") << QString::fromLatin1(ServiceDouble::kDomesticItem)
                              << QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА") << 2 << false;
    QTest::newRow("international") << QString::fromLatin1(ServiceDouble::kInternationalItem)
                                   << QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА") << 1 << false;
    QTest::newRow("cash on delivery") << QString::fromLatin1(ServiceDouble::kCashOnDeliveryItem)
                                      << QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА") << 1 << true;
    QTest::newRow("not found") << QString::fromLatin1(ServiceDouble::kNotFoundItem)
                               << QStringLiteral(
                                      "К сожалению, информация о почтовом отправлении с номером")
                               << 0 << false;
    QTest::newRow("error") << QString::fromLatin1(ServiceDouble::kErrorItem)
                           << QStringLiteral("ОШИБКА") << 0 << false;
    QTest::newRow("warning") << QString::fromLatin1(ServiceDouble::kWarningItem)
                             << QStringLiteral("ВНИМАНИЕ!") << 0 << false;
}

void TestServiceDouble::sampleItemsHaveTheirBlocks() {
    QFETCH(QString, number);
    QFETCH(QString, startMarker);
    QFETCH(int, rateLinks);
    QFETCH(bool, cashOnDelivery);
    const QString page = DecodeReply(ServiceDouble::ResultPage(number), "text/html");
    QVERIFY(page.contains(QStringLiteral("<form name=\"searchForm\"")));
    QVERIFY(page.contains(QStringLiteral("<script")));

    const QStringList lines = page.split(QStringLiteral("\r\n"));
    // Starting with one entry shows that the block is appended: the earlier entry keeps index 0
    // and the block begins at index 1.
    QStringList report{kEarlierEntry};
    QCOMPARE(ExtractResultBlock(lines, report), cashOnDelivery);
    // Above 2 means at least two appended lines, so at(1) and last() below look at different lines
    // of the block.
    QVERIFY(report.size() > 2);
    QVERIFY(report.at(1).contains(startMarker));
    QVERIFY(report.last().contains(QStringLiteral("Информация предоставлена")));
    // The earlier entry is dropped, so the counts below see just what the extraction added.
    const QString block = report.mid(1).join(QLatin1Char('\n'));
    QCOMPARE(int(block.count(QStringLiteral("javascript:ShowRatesInfo('"))), rateLinks);
    QCOMPARE(block.contains(QStringLiteral("Пояснения к таблице:")), rateLinks > 0);
    // The page as a whole does contain the search form, as checked above; its absence here shows
    // that the extraction cut it off.
    QVERIFY(!block.contains(QStringLiteral("searchForm")));
    if (rateLinks > 0)
        QVERIFY(block.contains(QStringLiteral("src=\"/images/")));
}

void TestServiceDouble::signInPageCarriesItsMarker() {
    QVERIFY(DecodeReply(ServiceDouble::SignInPage(), "text/html")
                .contains(QStringLiteral("Авторизация")));
    // The counterpart with the marker left out: without it, a marker present on every variant
    // would go unnoticed.
    QVERIFY(!DecodeReply(ServiceDouble::SignInPage(false), "text/html")
                 .contains(QStringLiteral("Авторизация")));
    // Here the charset comes with the content type, while the pages above are decoded from a bare
    // text/html.
    const QString text = DecodeReply(
        ServiceDouble::CashOnDeliveryText(QString::fromLatin1(ServiceDouble::kCashOnDeliveryItem)),
        "text/html; charset=windows-1251");
    QVERIFY(text.contains(QStringLiteral("наложенного платежа")));
}

// No application object is created: the tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(TestServiceDouble)
#include "test_servicedouble.moc"
