// The changes of a shared list heard on a PostgreSQL server of the test's
// own: each committed change names its items, another process's change is
// heard and this one's own is not, and a server that goes away is noticed
// without asking it anything.

#include "postgresfixture.h"
#include "watchlist/watchchangelistener.h"
#include "watchlist/watchstore.h"
#include "watchwriting.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// One server, started in initTestCase, serves the whole run, and each test that needs it works in
// a database of its own. The usual path is to open a store, open a listener on it, spy on its
// signal, commit a change and let the event loop run until the signal comes. A listener leaves out
// changes sent under its own name, so the tests that must hear this process open it as "another
// desk". The test that pauses the server has to stay last, because the others need it running.
Q_DECLARE_METATYPE(WatchChange)

namespace {

const QString kNumber = QStringLiteral("RA644000005RU");

using Change = std::function<Result<bool>(WatchStore&)>;

// An origin other than this process, so that its own changes are heard.
ChangeOrigin anotherDesk() {
    return ChangeOrigin{QStringLiteral("another desk"), {}};
}

// The change the first signal of spy reported.
WatchChange firstChange(const QSignalSpy& spy) {
    // The spy must hold at least one signal, since first() may not be called on an empty list;
    // callers wait for one beforehand.
    return spy.first().first().value<WatchChange>();
}

} // namespace

class TestWatchChangeListener : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qRegisterMetaType<WatchChange>();
        const QString failed = m_server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_server.useFromThisProcess();
    }

    void eachChangeNamesItsItem_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("rename") << Change(
            [](WatchStore& store) { return store.Rename(kNumber, QStringLiteral("заказ 17")); });
        QTest::newRow("archive") << Change(
            [](WatchStore& store) { return store.SetArchived(kNumber, true); });
        QTest::newRow("seen") << Change([](WatchStore& store) { return store.MarkSeen(kNumber); });
        QTest::newRow("check") << Change([](WatchStore& store) -> Result<bool> {
            const auto checked =
                store.RecordCheck(kNumber, {GeneratedOperation(QStringLiteral("RA"), 0)},
                                  QDateTime::currentDateTimeUtc(), {});
            if (!checked)
                return Failure{checked.error()};
            return checked->has_value();
        });
        QTest::newRow("remove") << Change([](WatchStore& store) { return store.Remove(kNumber); });
    }
    void eachChangeNamesItsItem() {
        QFETCH(Change, change);
        const QString address = database(QStringLiteral("each_%1").arg(m_databases));
        auto writer = WatchStore::Open(address);
        QVERIFY2(writer.ok(), qPrintable(writer.error()));
        QVERIFY((*writer)->Add(kNumber, {}).ok());
        // A listener that takes this process's changes for another's.
        auto listener = WatchChangeListener::Open(**writer, anotherDesk());
        QVERIFY2(listener.ok(), qPrintable(listener.error()));
        QVERIFY(*listener);
        QSignalSpy heard(listener->get(), &WatchChangeListener::changed);

        const Result<bool> changed = change(**writer);
        QVERIFY2(changed.ok(), qPrintable(changed.error()));
        QVERIFY(*changed);
        QVERIFY(heard.wait(5000));
        QCOMPARE(heard.size(), 1);
        QCOMPARE(firstChange(heard).numbers, QStringList{kNumber});
        // This program, and no desktop: a store that shows no notices
        // speaks for none.
        QCOMPARE(firstChange(heard).sender, (ChangeOrigin{ChangeSender().program, {}}));
        QVERIFY(!firstChange(heard).sender.program.isEmpty());
        // A change that changed nothing tells no one.
        QVERIFY((*writer)->Rename(QStringLiteral("RA123456785CN"), QStringLiteral("x")).ok());
        QTest::qWait(300);
        QCOMPARE(heard.size(), 1);
    }

    void anImportOfManyItemsSaysAll() {
        auto writer = WatchStore::Open(database(QStringLiteral("import")));
        QVERIFY2(writer.ok(), qPrintable(writer.error()));
        auto listener = WatchChangeListener::Open(**writer, anotherDesk());
        QVERIFY(listener.ok() && *listener);
        QSignalSpy heard(listener->get(), &WatchChangeListener::changed);
        QList<NewWatchItem> items;
        for (int i = 0; i < kMaxChangeNumbers + 1; ++i)
            items.append({QStringLiteral("RA%1RU").arg(i, 9, 10, QLatin1Char('0')), {}});
        QVERIFY((*writer)->Add(items).ok());
        QVERIFY(heard.wait(5000));
        QCOMPARE(heard.size(), 1);
        QVERIFY(firstChange(heard).all);
    }

    // Numbers as `watch add --force` or a copy may store them: a long list
    // of long ones is still committed, as "all", and a number with a blank
    // is heard whole.
    void oddNumbersAreCommittedAndHeardWhole() {
        auto writer = WatchStore::Open(database(QStringLiteral("odd")));
        QVERIFY2(writer.ok(), qPrintable(writer.error()));
        auto listener = WatchChangeListener::Open(**writer, anotherDesk());
        QVERIFY(listener.ok() && *listener);
        QSignalSpy heard(listener->get(), &WatchChangeListener::changed);
        QList<NewWatchItem> items;
        for (int i = 0; i < kMaxChangeNumbers; ++i)
            items.append({QStringLiteral("RA %1 RU").arg(i, 96, 10, QLatin1Char('0')), {}});
        const Result<QStringList> added = (*writer)->Add(items);
        QVERIFY2(added.ok(), qPrintable(added.error()));
        QCOMPARE(added->size(), items.size());
        QVERIFY(heard.wait(5000));
        QVERIFY(firstChange(heard).all);

        const QString spaced = QStringLiteral("RA 644 000 005 RU");
        QVERIFY((*writer)->Add(spaced, {}).ok());
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 5000);
        QCOMPARE(heard.at(1).first().value<WatchChange>().numbers, QStringList{spaced});
    }

    // The listener of this program hears another program's change and not
    // its own; the other program is a process of its own, as another desk's.
    void anotherProcessIsHeardAndOurOwnIsNot() {
        const QString address = database(QStringLiteral("processes"));
        auto own = WatchStore::Open(address);
        QVERIFY2(own.ok(), qPrintable(own.error()));
        // Without a second argument the listener goes by this program's own name, and so skips the
        // changes made through the store above.
        auto listener = WatchChangeListener::Open(**own);
        QVERIFY(listener.ok() && *listener);
        QSignalSpy heard(listener->get(), &WatchChangeListener::changed);

        // Committed first: were it heard, it would come first.
        QVERIFY((*own)->Add(QStringLiteral("RA000000001RU"), {}).ok());
        QProcess writer;
        writer.start(QStringLiteral(ZELMORA_WATCH_WRITER),
                     {QStringLiteral("add"), address, QStringLiteral("RB"), QStringLiteral("1"),
                      QStringLiteral("RA000000001RU")});
        QVERIFY(writer.waitForFinished(30000));
        QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
        // Two changes are expected, both from the writer. Had this program's own been heard, there
        // would be three and RA000000001RU would come first, where RB000000000RU is expected.
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 5000);
        QCOMPARE(firstChange(heard).numbers, QStringList{QStringLiteral("RB000000000RU")});
        QCOMPARE(heard.at(1).first().value<WatchChange>().numbers,
                 QStringList{QStringLiteral("RA000000001RU")});
        QVERIFY(firstChange(heard).sender != ChangeSender());
    }

    void aFileHasNoListener() {
        QTemporaryDir folder;
        auto store = WatchStore::Open(folder.filePath(QStringLiteral("watchlist.sqlite")));
        QVERIFY2(store.ok(), qPrintable(store.error()));
        auto listener = WatchChangeListener::Open(**store);
        QVERIFY(listener.ok());
        // No listener is a successful result holding a null pointer, so callers must check both
        // the result and the pointer before using it.
        QVERIFY(!*listener);
    }

    // Last: the server goes away and comes back.
    void aServerThatGoesAwayIsNoticed() {
        const QString address = database(QStringLiteral("away"));
        auto store = WatchStore::Open(address);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        auto listener = WatchChangeListener::Open(**store);
        QVERIFY(listener.ok() && *listener);
        QSignalSpy lost(listener->get(), &WatchChangeListener::lost);
        QVERIFY((*store)->Reachable());
        QTest::qWait(600);
        QCOMPARE(lost.size(), 0);

        const QString paused = m_server.pause();
        QVERIFY2(paused.isEmpty(), qPrintable(paused));
        QVERIFY(lost.wait(5000));
        QVERIFY(!(*store)->Reachable());
        const QString resumed = m_server.resume();
        QVERIFY2(resumed.isEmpty(), qPrintable(resumed));
        // The old connection stays broken; a new store and listener work.
        QVERIFY(!(*store)->Reachable());
        QCOMPARE(lost.size(), 1);
        auto again = WatchStore::Open(address);
        QVERIFY2(again.ok(), qPrintable(again.error()));
        auto listening = WatchChangeListener::Open(**again, anotherDesk());
        QVERIFY(listening.ok() && *listening);
        QSignalSpy heard(listening->get(), &WatchChangeListener::changed);
        QVERIFY((*again)->Add(kNumber, {}).ok());
        QVERIFY(heard.wait(5000));
    }

private:
    // A new database; its address.
    QString database(const QString& name) {
        ++m_databases;
        const QString failed = m_server.createDatabase(name);
        // QVERIFY returns without a value and cannot be used in a function that returns a QString,
        // so a failure ends the whole run here.
        if (!failed.isEmpty())
            qFatal("%s", qPrintable(failed));
        return m_server.listAddress(name);
    }

    PostgresServer m_server;
    int m_databases = 0;
};

QTEST_GUILESS_MAIN(TestWatchChangeListener)
#include "test_watchchangelistener.moc"
