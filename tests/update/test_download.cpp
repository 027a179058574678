/*
 * Calls DownloadUpdateFile against an HTTP double that can be told to misbehave for a given file,
 * and checks the return value, what is left on disk and which requests were sent. A download is a
 * HEAD for the announced length followed by a GET for the body, and a failure at either must leave
 * no file behind. Before each case init supplies a new directory, a new double and a fresh
 * context, whose limits, clock and progress callback the case sets before it starts the transfer.
 * Cases that hold an UpdateStep themselves look at bounds that outlast a single file: the deadline
 * and the user's skip. Real time is used where the connection itself hangs, a TestClock where the
 * exact moment matters.
 */
#include "testclock.h"
#include "testfiles.h"
#include "update/download.h"
#include "update/updatecontext.h"
#include "update/updatestep.h"
#include "updatesitedouble.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A failed QVERIFY returns from this helper only: the case is marked as failed, but its remaining
// lines still run.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeFileArrives();
    void faults_data();
    void faults();
    void bodyBeyondTheBoundIsCutShort_data();
    void bodyBeyondTheBoundIsCutShort();
    void slowTransferFails_data();
    void slowTransferFails();
    void stepDeadlineEndsTheTransfer();
    void endedStepFetchesNothing();
    void skipEndsTheTransferAtOnce();
    void progressIsReported();
    void earlierContentIsEmptiedFirst();
    void missingDownloadDirectoryIsCreated();
    void downloadDirectoryCannotBeCreated();
    void namesThatAreNoPlainFileName_data();
    void namesThatAreNoPlainFileName();
    void nameIsEscapedInTheUrlOnly();
    void unreachableSite();

private:
    // The path a download ends at: the plain name, unescaped, directly in the download directory.
    QString downloaded(const QString& name) const {
        return m_context.downloadDirectory() + '/' + name;
    }

    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<UpdateSiteDouble> m_site;
    UpdateContext m_context;
};

void TestDownload::init() {
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    m_site = std::make_unique<UpdateSiteDouble>();
    // Several cases leave a pointer to their local clock, or a callback that captures locals by
    // reference, in the context. Replacing the whole context here drops them before the next case
    // could use them, and also undoes changed limits.
    m_context = UpdateContext();
    // The directory is expected with its trailing slash.
    m_context.applicationDirectory = m_appDir->path() + '/';
    m_context.siteUrl = m_site->url();
    // Short bounds, since the faults that never answer or stall are waited out in real time.
    m_context.limits.connectTimeout = std::chrono::milliseconds(1000);
    m_context.limits.speedWindow = std::chrono::seconds(1);
}

// The site may already be gone, as after unreachableSite; resetting an empty pointer does nothing.
void TestDownload::cleanup() {
    m_site.reset();
    m_appDir.reset();
}

void TestDownload::wholeFileArrives() {
    m_site->setFile("ftversion.txt", "ab");
    QVERIFY(DownloadUpdateFile(m_context, "ftversion.txt"));
    QCOMPARE(ReadFile(downloaded("ftversion.txt")), QByteArray("ab"));

    const QList<UpdateSiteDouble::Request> requests = m_site->requests();
    // HEAD comes first because the GET is judged against the length it announced.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].method, QByteArray("HEAD"));
    QCOMPARE(requests[1].method, QByteArray("GET"));
    for (const UpdateSiteDouble::Request& request : requests) {
        QCOMPARE(request.name, QStringLiteral("ftversion.txt"));
        // No content coding asked for, so the announced length is the length written.
        QVERIFY(request.encoding.isNull());
    }
}

void TestDownload::faults_data() {
    QTest::addColumn<UpdateSiteDouble::Fault>("fault");
    // Tells at which of the two requests the download gives up: with false the HEAD already fails
    // and no GET may follow.
    QTest::addColumn<bool>("getSent");

    // Refused although the whole body arrived: HEAD announced no length.
    QTest::newRow("no Content-Length") << UpdateSiteDouble::Fault::NoContentLength << true;
    // The length can be compared with the body only after the GET, so both requests are seen.
    QTest::newRow("length differs") << UpdateSiteDouble::Fault::WrongLength << true;
    QTest::newRow("404 on HEAD") << UpdateSiteDouble::Fault::NotFoundOnHead << false;
    QTest::newRow("404 on GET") << UpdateSiteDouble::Fault::NotFoundOnGet << true;
    QTest::newRow("redirect loop") << UpdateSiteDouble::Fault::RedirectLoop << false;
    // The HEAD itself gets no reply, so this row ends by a time bound and never gets as far as the
    // GET.
    QTest::newRow("never answers") << UpdateSiteDouble::Fault::NoAnswer << false;
    QTest::newRow("stalls") << UpdateSiteDouble::Fault::Stall << true;
}

void TestDownload::faults() {
    QFETCH(UpdateSiteDouble::Fault, fault);
    QFETCH(bool, getSent);

    m_site->setFile("ftversion.txt", "ab");
    m_site->setFault("ftversion.txt", fault);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!DownloadUpdateFile(m_context, "ftversion.txt"));
    // The stall bound is 1 s; a site that holds the start-up must not hold it for long.
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));

    // What arrived is removed: no part of a file waits for a later start.
    QVERIFY(!QFile::exists(downloaded("ftversion.txt")));
    // Looks for a GET instead of counting requests, because a redirect loop can cause more than
    // one HEAD.
    bool sawGet = false;
    for (const UpdateSiteDouble::Request& request : m_site->requests())
        sawGet = sawGet || request.method == "GET";
    QCOMPARE(sawGet, getSent);
}

void TestDownload::bodyBeyondTheBoundIsCutShort_data() {
    QTest::addColumn<UpdateSiteDouble::Fault>("fault");
    QTest::addColumn<qint64>("maxBytes");
    // The most that progress may ever report as received, which is not always maxBytes: the
    // announced length can be the lower limit, and it is 0 where no body is asked for.
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<bool>("getSent");
    // Here maxBytes is ten times the size of the file, so it cannot be what stops the transfer;
    // the announced length has to, at 500000.
    QTest::newRow("longer than announced")
        << UpdateSiteDouble::Fault::ShortLength << qint64(10000000) << qint64(500000) << true;
    QTest::newRow("nothing announced, over the bound")
        << UpdateSiteDouble::Fault::NoContentLength << qint64(4096) << qint64(4096) << true;
    QTest::newRow("endless, nothing announced")
        << UpdateSiteDouble::Fault::ChunkedEndless << qint64(4096) << qint64(4096) << true;
    // Refused on the announcement alone, before a byte of it is asked for.
    QTest::newRow("announced over the bound")
        << UpdateSiteDouble::Fault::None << qint64(999999) << qint64(0) << false;
    // The length has to be compared in 64 bits: 10^12 cut down to a signed 32-bit number is
    // -727379968, which would pass as below the bound.
    QTest::newRow("10^12 bytes announced")
        << UpdateSiteDouble::Fault::HugeLength << qint64(10000000) << qint64(0) << false;
}

void TestDownload::bodyBeyondTheBoundIsCutShort() {
    QFETCH(UpdateSiteDouble::Fault, fault);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, bound);
    QFETCH(bool, getSent);
    // One byte more than the 999999 allowed in the "announced over the bound" row, so that row
    // tests the exact edge.
    m_site->setFile("big.bin", QByteArray(1000000, 'b'));
    m_site->setFault("big.bin", fault);
    qint64 received = 0;
    // Keeps the highest count reported; returning true lets the transfer go on.
    m_context.progress = [&received](const UpdateProgress& progress) {
        received = std::max(received, progress.received);
        return true;
    };
    UpdateStep step(m_context);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!DownloadUpdateFile(m_context, step, "big.bin", maxBytes));
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    // The transfer stopped once it passed the bound: no more than that was taken.
    QVERIFY2(received <= bound, qPrintable(QString::number(received)));
    QVERIFY(!QFile::exists(downloaded("big.bin")));
    // Two requests are HEAD and GET; one is the HEAD alone, refused for what it announced.
    QCOMPARE(m_site->requestsFor("big.bin").size(), getSent ? 2 : 1);
}

void TestDownload::slowTransferFails_data() {
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<int>("size");
    // At these rates the files would take about 20 s and 17 s of real time, so a transfer that is
    // not cut off shows up as a long wait too.
    QTest::newRow("a few bytes a second") << 5 << 100;
    // 12 KiB a second against a minimum of 16 KiB, set in the test.
    QTest::newRow("just under the minimum") << 12 * 1024 << 200 * 1024;
}

// Bytes keep coming, so no byte-less pause ever shows; the rate over the
// window is what fails the transfer, once a whole window has passed on the
// step's clock. The clock moves on a quarter second at each report, faster
// than the bytes come, so the rate it sees stays below the minimum.
void TestDownload::slowTransferFails() {
    QFETCH(int, bytesPerSecond);
    QFETCH(int, size);
    TestClock clock;
    m_context.clock = &clock;
    m_context.limits.minBytesPerSecond = 16 * 1024;
    // Replaces the 1 s window from init, so that eight ticks of 250 ms fill it.
    m_context.limits.speedWindow = 2s;
    m_site->setFile("slow.bin", QByteArray(size, 's'));
    m_site->setFault("slow.bin", UpdateSiteDouble::Fault::Trickle);
    m_site->setTrickleRate(bytesPerSecond);
    constexpr auto tick = 250ms;
    // Stands for "no report yet" and fails the range check at the end, which starts at 1750 ms.
    std::chrono::milliseconds lastReport{-1};
    const Clock::TimePoint start = clock.now();
    m_context.progress = [&](const UpdateProgress& progress) {
        // Only reports that already know the announced length move the clock, so the window is
        // measured over the body and not over the wait for the headers.
        if (progress.name == "slow.bin" && progress.announced == size) {
            // Taken before the clock moves on, so it is the time of the report itself. Reports
            // fall at 0, 250 and so on up to 1750 ms; the advance after that one makes it 2000,
            // the window is full and the next poll fails. The last value kept is therefore 1750.
            lastReport = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
            clock.advance(tick);
        }
        return true;
    };
    QVERIFY(!DownloadUpdateFile(m_context, "slow.bin"));
    // The poll that fails comes right after the report at which the window
    // has just passed: not before, and not a report later.
    QVERIFY2(lastReport >= m_context.limits.speedWindow - tick &&
                 lastReport < m_context.limits.speedWindow,
             qPrintable(QString::number(lastReport.count())));
    QVERIFY(!QFile::exists(downloaded("slow.bin")));
}

// Fast enough for the rate, too slow for the whole step: the step's clock
// passes its deadline while the file still comes.
void TestDownload::stepDeadlineEndsTheTransfer() {
    TestClock clock;
    m_context.clock = &clock;
    // No rate is below zero, so the speed check cannot end this transfer and only the deadline is
    // left.
    m_context.limits.minBytesPerSecond = 0;
    m_context.limits.stepTimeout = 10s;
    m_site->setFile("long.bin", QByteArray(400 * 1024, 'l'));
    m_site->setFault("long.bin", UpdateSiteDouble::Fault::Trickle);
    m_site->setTrickleRate(50 * 1024); // 8 s of real time for the whole file
    qint64 received = 0;
    int reports = 0;
    m_context.progress = [&](const UpdateProgress& progress) {
        received = progress.received;
        ++reports;
        // The step's clock gains a second at each report, however little real time has passed, so
        // the 10 s are used up after ten reports.
        clock.advance(1s);
        return true;
    };
    // Built after clock and stepTimeout are set, because the deadline counts from here.
    UpdateStep step(m_context);
    QVERIFY(!DownloadUpdateFile(m_context, step, "long.bin", m_context.limits.fileMaxBytes));
    QVERIFY(step.ended());
    // Ten reports, one a second, reach the deadline; nothing is reported after it.
    QCOMPARE(reports, 10);
    // The deadline must have cut the file short, not merely been noticed once all of it was there.
    QVERIFY(received < 400 * 1024);
    QVERIFY(!QFile::exists(downloaded("long.bin")));
}

void TestDownload::endedStepFetchesNothing() {
    TestClock clock;
    m_context.clock = &clock;
    m_context.limits.stepTimeout = 1s;
    m_site->setFile("a.dat", "ab");
    UpdateStep step(m_context);
    // Tests the edge from both sides: at 999 ms there is 1 ms left and the step still runs, at
    // exactly 1000 ms it has ended. The remaining time then is 0.
    clock.advance(999ms);
    QVERIFY(!step.ended());
    QCOMPARE(step.remaining(), 1ms);
    clock.advance(1ms);
    QVERIFY(step.ended());
    QCOMPARE(step.remaining(), 0ms);
    QVERIFY(!DownloadUpdateFile(m_context, step, "a.dat", 100));
    // Not even the HEAD is sent once the step has ended.
    QVERIFY(m_site->requests().isEmpty());
}

void TestDownload::skipEndsTheTransferAtOnce() {
    m_site->setFile("slow.bin", QByteArray(1000, 's'));
    m_site->setFault("slow.bin", UpdateSiteDouble::Fault::Trickle);
    // 1000 bytes at 100 a second take 10 s, so the transfer is still far from its end when the
    // skip comes.
    m_site->setTrickleRate(100);
    QElapsedTimer sinceSkip;
    int reports = 0;
    m_context.progress = [&](const UpdateProgress&) {
        // The first nine reports let the transfer continue; the tenth returns false, which is the
        // skip.
        if (++reports < 10)
            return true;
        sinceSkip.start();
        return false;
    };
    UpdateStep step(m_context);
    QVERIFY(!DownloadUpdateFile(m_context, step, "slow.bin", 100000));
    // Shows that the skip was reached. Had the download failed earlier for another reason, the
    // timer would not be running and its elapsed time would mean nothing.
    QVERIFY(sinceSkip.isValid());
    QVERIFY2(sinceSkip.elapsed() < 300, qPrintable(QString::number(sinceSkip.elapsed())));
    // Returning false ends the step and not just this file, which is why the second download below
    // is refused.
    QVERIFY(step.ended());
    QVERIFY(!QFile::exists(downloaded("slow.bin")));
    // Nothing more is fetched in this step.
    m_site->setFile("a.dat", "ab");
    QVERIFY(!DownloadUpdateFile(m_context, step, "a.dat", 100));
    QVERIFY(m_site->requestsFor("a.dat").isEmpty());
}

void TestDownload::progressIsReported() {
    m_site->setFile("slow.bin", QByteArray(2000, 's'));
    m_site->setFault("slow.bin", UpdateSiteDouble::Fault::Trickle);
    // Spreads 2000 bytes over half a second, enough for several reports, while the minimum rate
    // set next is far below it.
    m_site->setTrickleRate(4000);
    m_context.limits.minBytesPerSecond = 100;
    QList<UpdateProgress> reports;
    m_context.progress = [&reports](const UpdateProgress& progress) {
        reports.append(progress);
        return true;
    };
    QVERIFY(DownloadUpdateFile(m_context, "slow.bin"));
    QVERIFY(reports.size() > 5);
    qint64 last = 0;
    bool sawPart = false;
    for (const UpdateProgress& report : reports) {
        QCOMPARE(report.name, QStringLiteral("slow.bin"));
        // Equal values are allowed, since a report may come without new bytes; the count must only
        // never go back.
        QVERIFY(report.received >= last);
        last = report.received;
        // At least one report has to come from the middle of the transfer with the total already
        // known, as a progress display needs both numbers.
        if (report.announced == 2000 && report.received > 0 && report.received < 2000)
            sawPart = true;
    }
    QVERIFY(sawPart);
}

void TestDownload::earlierContentIsEmptiedFirst() {
    QVERIFY(QDir().mkpath(m_context.downloadDirectory()));
    writeFile(downloaded("a.dat"), "earlier content");
    m_site->setFile("a.dat", "new");
    // The failure comes at the HEAD, before any body could overwrite the file, so the old content
    // must be removed regardless of what the site answers.
    m_site->setFault("a.dat", UpdateSiteDouble::Fault::NotFoundOnHead);
    QVERIFY(!DownloadUpdateFile(m_context, "a.dat"));
    QVERIFY(!QFile::exists(downloaded("a.dat")));
}

void TestDownload::missingDownloadDirectoryIsCreated() {
    // Makes sure of the starting point: init creates the application directory only, not the
    // download directory in it.
    QVERIFY(!QFile::exists(m_context.downloadDirectory()));
    m_site->setFile("a.dat", QByteArray(100000, 'q'));
    QVERIFY(DownloadUpdateFile(m_context, "a.dat"));
    QCOMPARE(ReadFile(downloaded("a.dat")), QByteArray(100000, 'q'));
}

void TestDownload::downloadDirectoryCannotBeCreated() {
    // A plain file of that name makes creating the directory fail under any account, which
    // withdrawn permissions would not do for root.
    writeFile(m_context.downloadDirectory(), "a file where the directory belongs");
    m_site->setFile("a.dat", "ab");
    QVERIFY(!DownloadUpdateFile(m_context, "a.dat"));
    // The directory is needed before the first request, so the site hears nothing.
    QVERIFY(m_site->requests().isEmpty());
}

void TestDownload::namesThatAreNoPlainFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("up and out") << QStringLiteral("../escaped.txt");
    QTest::newRow("slash") << QStringLiteral("sub/a.dat");
    // Refused on every platform, including those where a backslash is an ordinary character in a
    // file name.
    QTest::newRow("backslash") << QStringLiteral("sub\\a.dat");
    QTest::newRow("absolute") << QStringLiteral("/tmp/a.dat");
}

void TestDownload::namesThatAreNoPlainFileName() {
    QFETCH(QString, name);
    // The double would serve the file under this very name, so the refusal has to come from the
    // check of the name.
    m_site->setFile(name, "ab");
    QVERIFY(!DownloadUpdateFile(m_context, name));
    // Refused before any request is sent and before any file is made.
    QVERIFY(m_site->requests().isEmpty());
    // The place that "../escaped.txt" would lead to from the download directory.
    QVERIFY(!QFile::exists(m_appDir->path() + "/escaped.txt"));
}

void TestDownload::nameIsEscapedInTheUrlOnly() {
    // Each special character matters in a URL: an unescaped # would start the fragment and cut the
    // name off, the % would look like the start of an escape, and blanks and Cyrillic letters must
    // be encoded.
    const QString name = QStringLiteral("Справка по программе #1 100%.txt");
    m_site->setFile(name, "text");
    QVERIFY(DownloadUpdateFile(m_context, name));
    QCOMPARE(ReadFile(downloaded(name)), QByteArray("text"));
    // The double lists both requests under the original name, so the escaped form decodes back to
    // it exactly.
    QCOMPARE(m_site->requestsFor(name).size(), 2);
}

void TestDownload::unreachableSite() {
    // Copied first, because the double that knows its address is destroyed on the next line.
    const QString url = m_site->url();
    m_site.reset(); // nobody listens on that port any more
    m_context.siteUrl = url;
    QVERIFY(!DownloadUpdateFile(m_context, "ftversion.txt"));
    QVERIFY(!QFile::exists(downloaded("ftversion.txt")));
}

QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
