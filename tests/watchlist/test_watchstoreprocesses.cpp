// Several writers on one watch list file: two connections of one process
// and two processes lose nothing, and a process killed in the middle of a
// check leaves every item as it was before that check or after it, in a
// whole file.

#include "watchlist/sqlconnection.h"
#include "watchlist/watchstore.h"
#include "watchwriting.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <thread>

namespace {

// Lets several writers work on one SQLite file, then reads it back to see that nothing is lost or
// torn. The writers run the functions of watchwriting.h, in threads here or in the watchwriter
// child, and the checks rebuild the expected numbers and operations with the same helpers. One
// test counts what two finished writers left; the other kills a child and works out from each
// item's time how many operations it must hold. Both pass the file through integrityCheck. The
// shared item's prefix differs from the writers' own, so it adds exactly one to the count.
constexpr char kShared[] = "ZZ000000000RU";

QStringList integrityCheck(const QString& path) {
    // A plain connection rather than a WatchStore, so the check does not depend on the code under
    // test.
    SqlConnection raw(QStringLiteral("QSQLITE"), path, {});
    QStringList rows;
    if (!raw.open())
        return {QStringLiteral("cannot open")};
    // Declared after the connection and so destroyed before it, as Qt wants queries gone before
    // their connection is removed.
    QSqlQuery query(raw.database());
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")))
        return {QStringLiteral("cannot check")};
    // SQLite answers a single row "ok" for a whole file, otherwise a row for each problem. Keeping
    // them all lets a failed comparison show the damage.
    while (query.next())
        rows.append(query.value(0).toString());
    return rows;
}

} // namespace

class TestWatchStoreProcesses : public QObject {
    Q_OBJECT

private slots:
    void twoWritersLoseNothing_data() {
        QTest::addColumn<int>("processes"); // the rest are threads of this process

        QTest::newRow("two connections in one process") << 0;
        QTest::newRow("a connection here and a process") << 1;
        QTest::newRow("two processes") << 2;
    }
    void twoWritersLoseNothing() {
        QFETCH(int, processes);
        constexpr int kCount = 150;

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("watchlist.sqlite"));
        {
            auto store = WatchStore::Open(path);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            // The outer star reads the answer itself: the item must really have been added, not
            // just have met no error. The block then closes the store before the writers start.
            QVERIFY(*(*store)->Add(QString::fromLatin1(kShared), QStringLiteral("общее")));
        }

        const QStringList prefixes{QStringLiteral("AA"), QStringLiteral("BB")};
        std::vector<std::unique_ptr<QProcess>> children;
        // Children take the first prefixes and threads the rest: with processes = 1, the child
        // writes AA and the thread BB.
        for (int i = 0; i < processes; ++i) {
            auto child = std::make_unique<QProcess>();
            child->start(QStringLiteral(ZELMORA_WATCH_WRITER),
                         {"add", path, prefixes[i], QString::number(kCount), kShared});
            QVERIFY(child->waitForStarted());
            children.push_back(std::move(child));
        }
        // One element for each thread, hence the index i - processes: with one child, thread 1
        // writes element 0. With two children the list is empty and no thread starts.
        QStringList failures(2 - processes);
        std::vector<std::thread> threads;
        for (int i = processes; i < 2; ++i)
            threads.emplace_back([&failures, &path, &prefixes, i, processes] {
                failures[i - processes] = AddAndCheck(path, prefixes[i], kCount, kShared);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const auto& child : children) {
            QVERIFY(child->waitForFinished(120000));
            // Read before the verdict so that a failed child's own error is what gets printed.
            const QString said = QString::fromUtf8(child->readAllStandardError());
            QVERIFY2(child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0,
                     qPrintable(said));
        }
        for (const QString& failure : failures)
            QVERIFY2(failure.isEmpty(), qPrintable(failure));

        auto store = WatchStore::Open(path);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        const auto items = (*store)->Items(WatchShelf::Active);
        // 2 * 150 items of the writers and the shared one make 301.
        QCOMPARE(items->size(), 2 * kCount + 1);
        for (const QString& prefix : prefixes)
            for (int i = 0; i < kCount; ++i)
                QVERIFY2((*store)->Item(WriterNumber(prefix, i))->has_value(),
                         qPrintable(WriterNumber(prefix, i)));
        // Each check brings one operation, so 300 must have piled up. Operation i of both writers
        // has the same time and differs only by prefix, and the two must not be merged.
        QCOMPARE((*store)->Events(QString::fromLatin1(kShared))->size(), 2 * kCount);
        QCOMPARE(integrityCheck(path), QStringList{"ok"});
    }

    void aProcessKilledMidCheck_data() {
        QTest::addColumn<int>("delayMs"); // after the first whole round

        // Spread out so that the kill lands at different points of the writing. A fast machine may
        // be past round 2 by then, which the checks allow, as they read the round from the items.
        for (const int delay : {0, 3, 11, 23, 37, 53})
            QTest::addRow("killed %d ms into round 2", delay) << delay;
    }
    void aProcessKilledMidCheck() {
        QFETCH(int, delayMs);
        constexpr int kItems = 20;
        constexpr int kPerRound = 150;

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("watchlist.sqlite"));
        QProcess child;
        // A thousand rounds keep the child busy well past the longest delay.
        child.start(
            QStringLiteral(ZELMORA_WATCH_WRITER),
            {"rounds", path, "KL", QString::number(kItems), QString::number(kPerRound), "1000"});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // Output can arrive in pieces, so it is gathered until the line is complete. From then on
        // every item has been checked at least once.
        while (!said.contains("round 1\n")) {
            QVERIFY2(child.waitForReadyRead(60000), child.readAllStandardError().constData());
            said += child.readAllStandardOutput();
        }
        QThread::msleep(delayMs);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        // A normal exit would mean the child ended by itself and nothing was interrupted.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Opening the file makes SQLite recover from whatever the killed writer left unfinished,
        // before the pages are checked.
        QCOMPARE(integrityCheck(path), QStringList{"ok"});
        auto store = WatchStore::Open(path);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        // Each check of round r stores r * kPerRound operations and stamps the
        // item with round r's time: an item has both or neither.
        int rounds[2] = {1000, 0};
        for (int i = 0; i < kItems; ++i) {
            const auto item = *(*store)->Item(WriterNumber("KL", i));
            QVERIFY(item);
            // RoundTime adds one second per round: an item stamped 12:00:02 is from round 2 and
            // must hold 300 operations.
            const int round = int(RoundTime(0).secsTo(item->checkedAt));
            QVERIFY(round >= 1);
            QCOMPARE((*store)->Events(item->number)->size(), round * kPerRound);
            // Operations count from zero, so the last one of round 2 is number 299.
            QCOMPARE(item->lastEvent, GeneratedOperation("KL", round * kPerRound - 1));
            // The lowest round starts at 1000, the most the child could reach, so the first item
            // always replaces it.
            rounds[0] = std::min(rounds[0], round);
            rounds[1] = std::max(rounds[1], round);
        }
        // The items are at most one round apart: none was lost behind.
        QVERIFY(rounds[1] - rounds[0] <= 1);
    }
};

QTEST_GUILESS_MAIN(TestWatchStoreProcesses)
#include "test_watchstoreprocesses.moc"
