// A search's peak memory against a reply that is small on the wire and huge
// once inflated: 32 MiB of line breaks, about 32 KB with gzip. The search runs
// in a child process (this program started again), so its peak (VmHWM) is
// its own and not the test's or the service double's.

#include "common/error.h"
#include "report/composition.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "servicedouble.h"
#include "tracking/httpclient.h"
#include "tracking/sitetrackingservice.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

constexpr char kChildVariable[] = "ZELMORA_TEST_SEARCH_CHILD_HOST";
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
int runSearchChild(const QString& host) {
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
        const SearchAnswer answer =
            service.Search(QString::fromLatin1(ServiceDouble::kDomesticItem), account, formFields);
        if (const auto* site = std::get_if<SiteResult>(&answer)) {
            QStringList lines{ReportHeader()};
            lines += site->block;
            ComposeReport(lines, site->serviceHost);
            pageBytes = EncodeReportPage(lines).size();
        }
    } catch (const Error& error) {
        failure = error.message();
    }
    const qint64 peak = statusValue("VmHWM");
    QTextStream(stdout) << idle << '\n' << peak << '\n' << pageBytes << '\n' << failure;
    return 0;
}

} // namespace

class TestReplyMemory : public QObject {
    Q_OBJECT

private slots:
    void lineBreakBombIsAFailedSearch();
};

void TestReplyMemory::lineBreakBombIsAFailedSearch() {
    ServiceDouble service;
    // Exactly the cap, so the client's byte count lets it through.
    service.setSearchPage(QByteArray(kReplyCap, '\n'));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), service.host());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList output = QString::fromUtf8(child.readAllStandardOutput()).split('\n');
    QCOMPARE(output.size(), 4);
    const qint64 idle = output.at(0).toLongLong();
    const qint64 peak = output.at(1).toLongLong();
    QVERIFY(idle > 0 && peak > 0);
    qInfo("idle %lld kB, peak %lld kB, %lld kB above idle", idle / 1024, peak / 1024,
          (peak - idle) / 1024);

    // The search went out and got its reply: the sign-in and the search were sent.
    QCOMPARE(service.requestsTo("/servlet/track_post_item").size(), 1);
    QVERIFY2(peak - idle <= 4 * kReplyCap,
             qPrintable(QStringLiteral("%1 MiB above idle").arg((peak - idle) / kMiB)));
    QCOMPARE(output.at(2), QStringLiteral("0"));
    QCOMPARE(output.at(3),
             QStringLiteral("Ответ службы отслеживания слишком велик: в нём больше 1048576 "
                            "строк. Поиск прерван."));
}

int main(int argc, char* argv[]) {
    const QByteArray childHost = qgetenv(kChildVariable);
    if (!childHost.isEmpty())
        return runSearchChild(QString::fromLatin1(childHost));
    QCoreApplication app(argc, argv);
    TestReplyMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_replymemory.moc"
