// The watch list's store thread on a list shared through a PostgreSQL server
// of the test's own, reached through a gate the test shuts and opens at
// once: a server that keeps dropping the connection is tried again ever
// later, until a connection has held; a listener that could not be opened
// beside a working store is opened again, and hears other desks (watchwriter
// is another desk).

#include "postgresfixture.h"
#include "tcpgate.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchstore.h"
#include "watchlist/watchstorethread.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kNumber = QStringLiteral("RA644000005RU");

// What the thread told its receiver, in order.
struct Told : QObject {
    QList<bool> reachable;
    QList<WatchChange> changes;
};

void watch(WatchStoreThread& thread, Told& told) {
    thread.watch(
        &told, [&told](const WatchChange& change) { told.changes.append(change); },
        [&told](bool reachable) { told.reachable.append(reachable); });
}

// Runs one call on the store and answers whether it succeeded.
bool call(WatchStoreThread& thread, QObject& receiver) {
    std::optional<bool> answered;
    thread.post<int>(
        &receiver, [](WatchStore& store) { return store.RequestsToday(QStringLiteral("test")); },
        [&answered](const Result<int>& done) { answered = done.ok(); });
    if (!QTest::qWaitFor([&] { return answered.has_value(); }, 15000))
        return false;
    return *answered;
}

} // namespace

class TestWatchStoreThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString failed = m_server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_server.useFromThisProcess();
    }

    void backOffGrowsAcrossLossesUntilAConnectionHeld() {
        TcpGate gate(m_server.port());
        QVERIFY(gate.start().isEmpty());
        constexpr auto kFirst = 300ms;
        constexpr auto kHeld = 2500ms;
        WatchStoreThread thread(throughGate(QStringLiteral("flapping"), gate),
                                SystemClock::instance(), {}, WatchReconnect{kFirst, 10s, kHeld});
        Told told;
        watch(thread, told);
        QVERIFY(call(thread, told));

        // Dropped again as soon as it is back, three times: each time the
        // thread waits longer before trying.
        const auto lossAndBack = [&]() -> qint64 {
            const qsizetype before = told.reachable.size();
            gate.shut();
            if (!QTest::qWaitFor([&] { return told.reachable.size() == before + 1; }, 10000))
                return -1;
            QElapsedTimer away;
            away.start();
            gate.open();
            if (!QTest::qWaitFor([&] { return told.reachable.size() == before + 2; }, 20000))
                return -1;
            if (told.reachable.mid(before) != QList<bool>{false, true})
                return -1;
            return away.elapsed();
        };
        QList<qint64> waits;
        for (int loss = 0; loss < 3; ++loss)
            waits.append(lossAndBack());
        QVERIFY2(!waits.contains(-1), "a loss or a return was not told");
        QVERIFY2(waits[1] >= 2 * kFirst.count() - 50, qPrintable(QString::number(waits[1])));
        QVERIFY2(waits[2] >= 4 * kFirst.count() - 50, qPrintable(QString::number(waits[2])));

        // A connection that held starts the waits afresh (the next one would
        // be 8 times the first otherwise).
        QTest::qWait(int(kHeld.count()) + 300);
        const qint64 afterHolding = lossAndBack();
        QVERIFY(afterHolding >= 0);
        QVERIFY2(afterHolding < 4 * kFirst.count(), qPrintable(QString::number(afterHolding)));
        QVERIFY(call(thread, told));
    }

    void listenerThatFailedIsOpenedAgain() {
        TcpGate gate(m_server.port());
        QVERIFY(gate.start().isEmpty());
        const QString address = throughGate(QStringLiteral("deaf"), gate);
        {
            auto store = WatchStore::Open(m_server.listAddress(QStringLiteral("deaf")));
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(kNumber, {}).ok());
        }
        // The store's connection passes; the listener's is turned away.
        gate.open(1);
        WatchStoreThread thread(address, SystemClock::instance(), {},
                                WatchReconnect{200ms, 2s, 60s});
        Told told;
        watch(thread, told);
        QVERIFY(call(thread, told));
        QTest::qWait(300);
        gate.open();
        // Listening now: told so, as what others changed meanwhile was not
        // heard, and another desk's change arrives.
        QTRY_VERIFY_WITH_TIMEOUT(told.reachable.contains(true), 10000);
        QProcess writer;
        writer.start(QStringLiteral(ZELMORA_WATCH_WRITER),
                     {QStringLiteral("rename"), m_server.listAddress(QStringLiteral("deaf")),
                      kNumber, QStringLiteral("Петров")});
        QVERIFY(writer.waitForFinished(30000));
        QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!told.changes.isEmpty(), 5000);
        QVERIFY(told.changes.first().numbers.contains(kNumber));
        QVERIFY(!told.reachable.contains(false));
    }

    // The database went while the server was away: once it answers again,
    // a call says the database is not there, not only that it is away.
    void aDatabaseGoneMeanwhileIsNamed() {
        TcpGate gate(m_server.port());
        QVERIFY(gate.start().isEmpty());
        WatchStoreThread thread(throughGate(QStringLiteral("gone_meanwhile"), gate),
                                SystemClock::instance(), {}, WatchReconnect{100ms, 400ms, 60s});
        Told told;
        watch(thread, told);
        QVERIFY(call(thread, told));
        gate.shut();
        QTRY_VERIFY_WITH_TIMEOUT(told.reachable.contains(false), 10000);
        const QString renamed = m_server.execute(
            QStringLiteral("postgres"),
            QStringLiteral("ALTER DATABASE gone_meanwhile RENAME TO gone_meanwhileed"));
        QVERIFY2(renamed.isEmpty(), qPrintable(renamed));
        gate.open();
        QTest::qWait(4000);
        std::optional<QString> error;
        thread.post<int>(
            &told, [](WatchStore& store) { return store.RequestsToday(QStringLiteral("t")); },
            [&error](const Result<int>& done) { error = done ? QString() : done.error(); });
        QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), 15000);
        QVERIFY2(error->contains(QStringLiteral("gone_meanwhile")) &&
                     (error->contains(QStringLiteral("does not exist")) ||
                      error->contains(QStringLiteral("не существует"))),
                 qPrintable(*error));
    }

    // A host name that does not resolve yet (the network or its DNS not up
    // at the start) is a server out of reach: tried again by itself.
    void anUnresolvedHostIsTriedAgain() {
        WatchStoreThread thread(
            QStringLiteral("postgresql://zelmora@no-such-host.invalid/x?sslmode=verify-full"),
            SystemClock::instance(), {}, WatchReconnect{100ms, 400ms, 60s});
        Told told;
        watch(thread, told);
        std::optional<QString> error;
        thread.post<int>(
            &told, [](WatchStore& store) { return store.RequestsToday(QStringLiteral("t")); },
            [&error](const Result<int>& done) { error = done ? QString() : done.error(); });
        QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(told.reachable.contains(false), 5000);
        QVERIFY2(error->contains(QStringLiteral("no-such-host.invalid")), qPrintable(*error));
    }

    // Work queued while another job runs, then the thread closed (the
    // program quit just after a rename): it is done before the store closes.
    void workQueuedBeforeTheCloseIsDone() {
        QTemporaryDir folder;
        Told told;
        std::atomic<bool> secondRan{false};
        {
            WatchStoreThread thread(folder.filePath(QStringLiteral("list.sqlite")),
                                    SystemClock::instance());
            thread.post<int>(
                &told,
                [](WatchStore& store) {
                    QThread::msleep(800);
                    return store.RequestsToday(QStringLiteral("t"));
                },
                [](const Result<int>&) {});
            QTest::qWait(200); // the first job runs now
            thread.post<bool>(
                &told,
                [&secondRan](WatchStore& store) {
                    secondRan = true;
                    return store.Add(QStringLiteral("RA644000005RU"), QStringLiteral("typed"));
                },
                [](const Result<bool>&) {});
        }
        QVERIFY(secondRan.load());
        const auto store = WatchStore::Open(folder.filePath(QStringLiteral("list.sqlite")));
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QCOMPARE((*(*store)->Item(QStringLiteral("RA644000005RU")))->name, QStringLiteral("typed"));
    }

private:
    // The address of a new database on the server, through gate.
    QString throughGate(const QString& database, const TcpGate& gate) {
        const QString failed = m_server.createDatabase(database);
        if (!failed.isEmpty())
            qFatal("%s", qPrintable(failed));
        return QStringLiteral("postgresql://%1@localhost:%2/%3")
            .arg(PostgresServer::user())
            .arg(gate.port())
            .arg(database);
    }

    PostgresServer m_server;
};

QTEST_GUILESS_MAIN(TestWatchStoreThread)
#include "test_watchstorethread.moc"
