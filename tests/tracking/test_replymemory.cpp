// A search's peak memory against replies that are small on the wire and huge
// once inflated (32 MiB of line breaks is about 32 KB with gzip), or that ask
// the report for many times their own size. The search runs in a child
// process (this program started again), so its peak (VmHWM) is its own and
// not the test's or the service double's.

#include "common/error.h"
#include "report/composition.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "servicedouble.h"
#include "tracking/httpclient.h"
#include "tracking/replylines.h"
#include "tracking/sitetrackingservice.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTest>

namespace {

constexpr char kChildVariable[] = "ZELMORA_TEST_SEARCH_CHILD_HOST";
constexpr char kChildNumberVariable[] = "ZELMORA_TEST_SEARCH_CHILD_NUMBER";
constexpr qint64 kMiB = 1024 * 1024;
// The client's reply cap.
constexpr qint64 kReplyCap = 32 * kMiB;

// A value of /proc/self/status in bytes ("VmHWM:   12345 kB").
qint64 statusValue(const QByteArray& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The child: one search against the double at host, as the window runs it,
// up to the page it would write. Prints the memory before and at the peak,
// the size of the page and the search's failure text.
int runSearchChild(const QString& host, const QString& number) {
    HttpClient http;
    SiteTrackingService service(http, host);
    const ServiceAccount account{QStringLiteral("post"),
                                 QString::fromLatin1(ServiceDouble::kPassword)};
    QStringList formFields;
    qsizetype pageBytes = 0;
    const qint64 idle = statusValue("VmRSS");
    QString failure;
    try {
        service.SignIn(account, formFields);
        const SearchAnswer answer = service.Search(number, account, formFields);
        if (const auto* site = std::get_if<SiteResult>(&answer)) {
            // A failed cash-on-delivery text ends the search as the window does.
            std::optional<QString> cashOnDeliveryText;
            if (site->cashOnDeliveryText) {
                if (!site->cashOnDeliveryText->ok())
                    throw Error(site->cashOnDeliveryText->error());
                cashOnDeliveryText = site->cashOnDeliveryText->value();
            }
            QStringList lines{ReportHeader()};
            lines += site->block;
            ComposeReport(lines, site->serviceHost, cashOnDeliveryText);
            pageBytes = EncodeReportPage(lines).size();
        }
    } catch (const Error& error) {
        failure = error.message();
    }
    const qint64 peak = statusValue("VmHWM");
    QTextStream(stdout) << idle << '\n' << peak << '\n' << pageBytes << '\n' << failure;
    return 0;
}

// A page of the result block's start line, the first lines given, and then
// line again and again up to about bytes.
QByteArray resultPage(const QByteArray& first, const QByteArray& line, qint64 bytes) {
    QByteArray page = QStringEncoder("windows-1251").encode(u"РЕЗУЛЬТАТЫ ПОИСКА\n") + first;
    page.reserve(bytes);
    while (page.size() + line.size() + 1 <= bytes)
        page += line + '\n';
    return page;
}

const QString kTooManyLines =
    QStringLiteral("Ответ службы отслеживания слишком велик: в нём больше 100000 строк. "
                   "Поиск прерван.");
const QString kTooMuchRatesText =
    QStringLiteral("Ответ службы отслеживания слишком велик: в вызовах тарифов больше 65536 "
                   "знаков. Поиск прерван.");
const QString kReportTooLarge =
    QStringLiteral("Ответ службы отслеживания слишком велик: страница отчета по нему больше "
                   "41943040 байт. Поиск прерван.");

} // namespace

class TestReplyMemory : public QObject {
    Q_OBJECT

private slots:
    void searchStaysWithinBound_data();
    void searchStaysWithinBound();
};

void TestReplyMemory::searchStaysWithinBound_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("searchPage");
    QTest::addColumn<QByteArray>("cashOnDeliveryText");
    // Empty when the search gives a report.
    QTest::addColumn<QString>("failure");

    const QByteArray domestic(ServiceDouble::kDomesticItem);
    // Exactly the cap, so the client's byte count lets it through.
    QTest::newRow("line breaks") << domestic << QByteArray(kReplyCap, '\n') << QByteArray()
                                 << kTooManyLines;
    // Every comma of a rates call is a cell of 25 characters in the report.
    QTest::newRow("rates call of commas")
        << domestic
        << resultPage({}, ":ShowRatesInfo(" + QByteArray(kReplyCap - 64, ',') + ")", kReplyCap)
        << QByteArray() << kTooMuchRatesText;
    QTest::newRow("many rates calls")
        << domestic << resultPage({}, ":ShowRatesInfo(" + QByteArray(400, ',') + ")", kReplyCap)
        << QByteArray() << kTooMuchRatesText;
    // A page that says it is UTF-8 and is not: each byte becomes U+FFFD,
    // which windows-1251 lacks, so each is a reference of 8 bytes in the report.
    QByteArray notUtf8 =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n" +
        QByteArray("РЕЗУЛЬТАТЫ ПОИСКА\n");
    while (notUtf8.size() + 4010 <= kReplyCap)
        notUtf8 += "<tr><td>" + QByteArray(4000, '\xff') + '\n';
    QTest::newRow("characters the report cannot encode")
        << domestic << notUtf8 << QByteArray() << kReportTooLarge;
    QTest::newRow("cash-on-delivery line breaks")
        << QByteArray(ServiceDouble::kCashOnDeliveryItem) << QByteArray()
        << QByteArray(kReplyCap, '\n') << kTooManyLines;
    // Nearly the most lines a page may have, long enough to reach the cap,
    // with a few image links and rates rows: a report.
    const QByteArray rows = "<tr><td><img src=\"/images/op.gif\"></td><td>"
                            "<a href=\"javascript:ShowRatesInfo('12.50','0.00','3.10','0');\">\n";
    const QByteArray line = "<tr><td>";
    QTest::newRow("long page under the line bound")
        << domestic
        << resultPage(rows + rows + rows,
                      line + QByteArray(kReplyCap / kMaxReplyLines - line.size(), 'x'), kReplyCap)
        << QByteArray() << QString();
}

void TestReplyMemory::searchStaysWithinBound() {
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, searchPage);
    QFETCH(QByteArray, cashOnDeliveryText);
    QFETCH(QString, failure);

    ServiceDouble service;
    service.setSearchPage(searchPage);
    service.setCashOnDeliveryText(cashOnDeliveryText);
    searchPage.clear();
    cashOnDeliveryText.clear();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), service.host());
    environment.insert(QLatin1String(kChildNumberVariable), QString::fromLatin1(number));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList output = QString::fromUtf8(child.readAllStandardOutput()).split('\n');
    QCOMPARE(output.size(), 4);
    const qint64 idle = output.at(0).toLongLong();
    const qint64 peak = output.at(1).toLongLong();
    const qint64 pageBytes = output.at(2).toLongLong();
    QVERIFY(idle > 0 && peak > 0);
    qInfo("idle %lld kB, peak %lld kB, %lld kB above idle, page %lld bytes", idle / 1024,
          peak / 1024, (peak - idle) / 1024, pageBytes);

    // The search went out and got its reply: the sign-in and the search were sent.
    QCOMPARE(service.requestsTo("/servlet/track_post_item").size(), 1);
    QVERIFY2(peak - idle <= 4 * kReplyCap,
             qPrintable(QStringLiteral("%1 MiB above idle").arg((peak - idle) / kMiB)));
    QCOMPARE(output.at(3), failure);
    if (failure.isEmpty())
        QVERIFY(pageBytes > kReplyCap / 2);
    else
        QCOMPARE(pageBytes, 0);
}

int main(int argc, char* argv[]) {
    const QByteArray childHost = qgetenv(kChildVariable);
    if (!childHost.isEmpty())
        return runSearchChild(QString::fromLatin1(childHost),
                              QString::fromLatin1(qgetenv(kChildNumberVariable)));
    QCoreApplication app(argc, argv);
    TestReplyMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_replymemory.moc"
