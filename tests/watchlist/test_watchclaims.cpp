// Several programs refreshing one shared list at once, each a child process
// (watchrefresher) against the tracking API double: every item is asked for
// once, the day's budget is never overspent, nothing checked is lost, and
// the items a killed program held come back when its lease runs out. On a
// list file, and run again with ZELMORA_TEST_ENGINE=postgresql on a
// PostgreSQL server of the test's own, over TLS.

#include "postgresfixture.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/watchstore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using namespace TrackingApiSamples;
using namespace std::chrono_literals;

constexpr char kExhausted[] = "Дневной лимит запросов (%1) исчерпан; следующая проверка завтра.";

QString generatedNumber(int i) {
    return QStringLiteral("ZZ%1RU").arg(i, 9, 10, QLatin1Char('0'));
}

// What one child said when it ended.
struct ChildReport {
    int checked = -1;
    QString failure;
};

} // namespace

class TestWatchClaims : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("ZELMORA_TEST_ENGINE") != QLatin1String("postgresql"))
            return;
        m_server = std::make_unique<PostgresServer>();
        const QString failed = m_server->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The children find both in their environment, as the program does.
        qputenv("PGSSLROOTCERT", m_server->certificate().toLocal8Bit());
        qputenv("ZELMORA_WATCH_DATABASE_PASSWORD", PostgresServer::password().toUtf8());
    }
    void cleanupTestCase() { m_server.reset(); }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_location = m_folder->filePath(QStringLiteral("watchlist.sqlite"));
        if (m_server) {
            const QString database = QStringLiteral("claims_%1").arg(++m_databases);
            const QString failed = m_server->createDatabase(database);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            m_location = QStringLiteral("postgresql://%1@localhost:%2/%3")
                             .arg(PostgresServer::user())
                             .arg(m_server->port())
                             .arg(database);
        }
        auto opened = WatchStore::Open(m_location);
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        m_store = std::move(opened.value());
        m_api = std::make_unique<TrackingApiDouble>();
    }
    void cleanup() {
        m_children.clear();
        m_api.reset();
        m_store.reset();
        m_folder.reset();
        qunsetenv("ZELMORA_TEST_CLAIM_LEASE_MS");
        qunsetenv("ZELMORA_TEST_FRESH_MINUTES");
        qunsetenv("ZELMORA_TEST_WAIT_GO");
    }

    // Four programs refresh the same 1000 items, started together: each
    // item is asked for at most once between them, every answer is stored,
    // the budget is spent once, and each program takes a share.
    void fourProgramsShareTheList_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("freshMinutes");  // a check this recent leaves the item alone
        QTest::addColumn<int>("checkedBefore"); // items another program checked just before
        QTest::addColumn<int>("expected");      // requests sent between them

        QTest::newRow("every item due") << 1000 << 60 << 0 << 1000;
        QTest::newRow("some checked a minute ago") << 1000 << 60 << 150 << 850;
        QTest::newRow("the budget runs out") << 600 << 60 << 0 << 600;
    }
    void fourProgramsShareTheList() {
        QFETCH(int, limit);
        QFETCH(int, freshMinutes);
        QFETCH(int, checkedBefore);
        QFETCH(int, expected);
        constexpr int kItems = 1000;
        const QStringList numbers = addItems(kItems);
        for (int i = 0; i < checkedBefore; ++i)
            QVERIFY(
                m_store
                    ->RecordCheck(numbers[i], {}, QDateTime::currentDateTimeUtc().addSecs(-60), {})
                    .ok());
        m_api->setAnswerDelay(5ms);
        qputenv("ZELMORA_TEST_FRESH_MINUTES", QByteArray::number(freshMinutes));
        qputenv("ZELMORA_TEST_WAIT_GO", "1");

        for (int i = 0; i < 4; ++i)
            QVERIFY(startChild(limit, numbers));
        for (const auto& child : m_children) {
            QVERIFY(child->waitForReadyRead(30000));
            QCOMPARE(child->readLine().trimmed(), QByteArray("ready"));
        }
        for (const auto& child : m_children) {
            child->write("go\n");
            QVERIFY(child->waitForBytesWritten(5000));
        }

        int checked = 0;
        int exhausted = 0;
        QList<int> shares;
        for (const auto& child : m_children) {
            const ChildReport report = waitForChild(*child, 60000);
            QVERIFY(report.checked >= 0);
            checked += report.checked;
            shares.append(report.checked);
            if (report.failure == QString::fromUtf8(kExhausted).arg(limit))
                ++exhausted;
            else
                QCOMPARE(report.failure, QString());
        }
        qInfo() << "checked by each program:" << shares;
        QCOMPARE(checked, expected);
        QCOMPARE(m_api->requestsTo(TrackingApiDouble::Route::History).size(), expected);
        QCOMPARE(*m_store->RequestsToday(QString::fromLatin1(kLogin)), expected);
        QCOMPARE(exhausted > 0, expected < kItems - checkedBefore);
        for (int share : std::as_const(shares))
            QVERIFY2(share >= expected / 20, "a program got almost none of the work");

        int stored = 0;
        for (int i = 0; i < kItems; ++i) {
            const int asked = m_api->historyRequestsFor(numbers[i]);
            QVERIFY2(asked <= 1, qPrintable(numbers[i] + QStringLiteral(" asked for twice")));
            if (i < checkedBefore)
                QCOMPARE(asked, 0);
            const WatchItem item = m_store->Item(numbers[i])->value();
            // Whatever was asked for is stored.
            QCOMPARE(item.lastEvent.has_value(), asked == 1);
            if (asked == 1)
                ++stored;
        }
        QCOMPARE(stored, expected);
    }

    // A program killed in the middle of its refresh: the items it held are
    // left alone by another program until its lease runs out, then checked
    // once more. Its requests stay counted in the budget.
    void aKilledProgramsItemsComeBack() {
        constexpr auto kLease = 4s;
        const QStringList numbers = addItems(10);
        m_api->setAnswerDelay(300ms);
        qputenv("ZELMORA_TEST_CLAIM_LEASE_MS", QByteArray::number(qint64(kLease / 1ms)));
        // Automatic refreshes: an item the killed one checked stays fresh.
        qputenv("ZELMORA_TEST_FRESH_MINUTES", "60");

        QVERIFY(startChild(100, numbers));
        QTRY_VERIFY_WITH_TIMEOUT(m_api->requestsTo(TrackingApiDouble::Route::History).size() >= 2,
                                 30000);
        m_children.front()->kill();
        QElapsedTimer sinceKill;
        sinceKill.start();
        QVERIFY(m_children.front()->waitForFinished(10000));

        QVERIFY(startChild(100, numbers));
        const ChildReport second = waitForChild(*m_children.back(), 30000);
        QVERIFY2(sinceKill.elapsed() < kLease / 1ms, "too slow to see the lease hold");
        QStringList held;
        for (const QString& number : numbers) {
            QVERIFY(m_api->historyRequestsFor(number) <= 1);
            if (!m_store->Item(number)->value().checkedAt.isValid())
                held.append(number);
        }
        // Killed holding at least one item sent for; at most the two being
        // asked for and the rest of a batch of four (two for each worker).
        QVERIFY2(held.size() >= 1 && held.size() <= 5, qPrintable(held.join(QLatin1Char(' '))));
        QCOMPARE(second.checked + held.size() <= 10, true);

        QTest::qWait(int(kLease / 1ms - sinceKill.elapsed()) + 500);
        QVERIFY(startChild(100, numbers));
        const ChildReport third = waitForChild(*m_children.back(), 30000);
        QCOMPARE(third.checked, held.size());
        int requests = 0;
        for (const QString& number : numbers) {
            QVERIFY(m_store->Item(number)->value().checkedAt.isValid());
            requests += m_api->historyRequestsFor(number);
            if (!held.contains(number))
                QCOMPARE(m_api->historyRequestsFor(number), 1);
        }
        // The killed one's units stay taken; never fewer than were sent.
        const int taken = *m_store->RequestsToday(QString::fromLatin1(kLogin));
        QVERIFY(taken >= requests && taken <= requests + int(held.size()));
    }

    // Another desk whose clock is wrong by minutes, or sits past the Moscow
    // midnight already, refreshes the list while this one holds a claim on
    // some items and has just checked others: it takes none of them, and it
    // spends the same day's budget. What it stores is on the server's clock.
    void aDeskWithAnotherClock_data() {
        QTest::addColumn<qint64>("aheadSeconds"); // the other desk's clock minus the server's

        QTest::newRow("ten minutes fast") << qint64(10 * 60);
        QTest::newRow("ten minutes slow") << qint64(-10 * 60);
        constexpr qint64 kDay = 24 * 60 * 60;
        const qint64 moscow = QDateTime::currentSecsSinceEpoch() + 3 * 60 * 60;
        QTest::newRow("past the Moscow midnight") << kDay - moscow % kDay + 10 * 60;
    }
    void aDeskWithAnotherClock() {
        if (!m_server)
            QSKIP("a list file is on one computer, with one clock");
#ifndef ZELMORA_FAKETIME_LIBRARY
        QSKIP("built without libfaketime (scripts/install-deps.sh installs it)");
#else
        QFETCH(qint64, aheadSeconds);
        constexpr int kLimit = 8;
        const QString login = QString::fromLatin1(kLogin);
        const QStringList numbers = addItems(10);
        const QStringList held = numbers.mid(0, 3);
        const QStringList checked = numbers.mid(3, 2);
        const QStringList free = numbers.mid(5);

        // This desk is in the middle of a refresh: three items claimed, two
        // checked, two more requests sent meanwhile.
        WatchClaimRequest request;
        request.claimant = QStringLiteral("this desk");
        request.candidates = held;
        request.checkedBefore = SystemClock::instance().wallTime();
        request.count = int(held.size());
        request.lease = 5min;
        request.account = login;
        request.dailyLimit = kLimit;
        const Result<WatchClaim> claim = m_store->ClaimForCheck(request);
        QVERIFY2(claim.ok(), qPrintable(claim.error()));
        QCOMPARE(claim->numbers, held);
        for (const QString& number : checked)
            QVERIFY(m_store->RecordCheck(number, {}, QDateTime::currentDateTimeUtc(), {}).ok());
        for (int i = 0; i < 2; ++i)
            QVERIFY(*m_store->TakeRequest(login, kLimit));

        qputenv("ZELMORA_TEST_FRESH_MINUTES", "60");
        QProcessEnvironment clock = QProcessEnvironment::systemEnvironment();
        clock.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZELMORA_FAKETIME_LIBRARY));
        clock.insert(QStringLiteral("FAKETIME"),
                     (aheadSeconds > 0 ? QStringLiteral("+") : QString()) +
                         QString::number(aheadSeconds));
        clock.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        QVERIFY(startChild(kLimit, numbers, clock));
        const ChildReport other = waitForChild(*m_children.back(), 60000);
        const QDateTime now = QDateTime::currentDateTimeUtc();

        // The three requests left today, for three of the free items.
        QCOMPARE(other.failure, QString::fromUtf8(kExhausted).arg(kLimit));
        QCOMPARE(other.checked, 3);
        QCOMPARE(*m_store->RequestsToday(login), kLimit);
        for (const QString& number : held + checked)
            QVERIFY2(m_api->historyRequestsFor(number) == 0,
                     qPrintable(number + QStringLiteral(" asked for by the other desk")));
        int asked = 0;
        for (const QString& number : free) {
            asked += m_api->historyRequestsFor(number);
            const WatchItem item = m_store->Item(number)->value();
            if (item.checkedAt.isValid())
                QVERIFY2(qAbs(item.checkedAt.secsTo(now)) < 60,
                         qPrintable(item.checkedAt.toString(Qt::ISODate)));
        }
        QCOMPARE(asked, 3);
#endif
    }

private:
    QStringList addItems(int count) {
        QStringList numbers;
        QList<NewWatchItem> items;
        for (int i = 0; i < count; ++i) {
            numbers.append(generatedNumber(i));
            items.append({numbers.last(), {}});
            m_api->setGrowing(numbers.last());
        }
        if (!m_store->Add(items).ok())
            qWarning("could not add the items");
        return numbers;
    }

    bool
    startChild(int limit, const QStringList& numbers,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->setProcessEnvironment(environment);
        child->start(QStringLiteral(ZELMORA_WATCH_REFRESHER),
                     QStringList{m_location, m_api->url(), QString::fromLatin1(kLogin),
                                 QString::fromLatin1(kPassword), QString::number(limit)} +
                         numbers);
        if (!child->waitForStarted())
            return false;
        m_children.push_back(std::move(child));
        return true;
    }

    static ChildReport waitForChild(QProcess& child, int timeoutMs) {
        ChildReport report;
        if (!child.waitForFinished(timeoutMs) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0)
            return report;
        const QStringList said =
            QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        report.checked = said.value(0).section(QLatin1Char(' '), 1).toInt();
        report.failure = said.value(1);
        return report;
    }

    std::unique_ptr<PostgresServer> m_server; // none: a list file
    int m_databases = 0;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_location;
    std::unique_ptr<WatchStore> m_store;
    std::unique_ptr<TrackingApiDouble> m_api;
    std::vector<std::unique_ptr<QProcess>> m_children;
};

QTEST_GUILESS_MAIN(TestWatchClaims)
#include "test_watchclaims.moc"
