// The watch list's operations on a real SQLite file and, run again with
// ZELMORA_TEST_ENGINE=postgresql, on a real PostgreSQL server of the test's
// own over TLS: adding, naming, archiving and removing items, storing each
// check's operations once, the latest operation by time, what the user has
// seen and what is due for a check.

#include "postgresfixture.h"
#include "testclock.h"
#include "watchlist/watchstore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// QTest keeps a data table's cells by metatype, so a list of operations must be a known one before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(QList<WatchEvent>)

namespace {

// An operation at an ISO 8601 time with its offset.
WatchEvent operation(const QString& time, const QString& type = QStringLiteral("8"),
                     const QString& attr = QStringLiteral("2"),
                     const QString& place = QStringLiteral("101000")) {
    // The fields are filled by position. The time goes in twice, as the text sent and as parsed
    // from it; a text such as "вчера" gives an invalid QDateTime while the text stays, which the
    // cases with unreadable times rely on.
    return WatchEvent{
        time, QDateTime::fromString(time, Qt::ISODate),   type,  QStringLiteral("Обработка"),
        attr, QStringLiteral("Прибыло в место вручения"), place, QStringLiteral("Москва ") + place};
}

// The order is kept, so comparing the result with a list of numbers checks the order of the items
// as well as which ones are there.
QStringList numbersOf(const QList<WatchItem>& items) {
    QStringList numbers;
    for (const WatchItem& item : items)
        numbers.append(item.number);
    return numbers;
}

} // namespace

// QTest calls init and cleanup around each case and each row of a data table, so a case starts
// with an empty list and the clock back at its start, 2024-03-01 12:00 in Moscow (1709283600).
// Cases act on m_store, move time by m_clock and open a second store where two programs must meet.
// Store calls answer with a Result: ok() tells whether the call worked, and the star in front
// takes its value, so a bare QVERIFY(*...) checks the answer itself.
class TestWatchStore : public QObject {
    Q_OBJECT

private slots:
    // Without the variable m_server stays null, and that null is what makes init choose the SQLite
    // file. One server serves the whole run, as a start for each case would be slow.
    void initTestCase() {
        if (qEnvironmentVariable("ZELMORA_TEST_ENGINE") != QLatin1String("postgresql"))
            return;
        m_server = std::make_unique<PostgresServer>();
        const QString failed = m_server->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // libpq reads the root certificate's path from this variable when it connects. The stores
        // connect with verify-full, which refuses a server whose certificate it can't trace to a
        // root, so this must be set before init opens the first one.
        qputenv("PGSSLROOTCERT", m_server->certificate().toLocal8Bit());
    }
    void cleanupTestCase() { m_server.reset(); }

    // The order matters: the clock and the address must be in place before openAnother, which uses
    // both. A QVERIFY that fails here makes QTest skip the case.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_clock = std::make_unique<TestClock>();
        WatchDatabaseAddress address;
        address.path = m_folder->filePath(QStringLiteral("watchlist.sqlite"));
        if (m_server) {
            // A fresh database for each case, reached as another computer's
            // would be: TLS with the server's name checked.
            address = WatchDatabaseAddress{SqlDatabaseKind::Postgresql,
                                           {},
                                           PostgresServer::user(),
                                           QStringLiteral("localhost"),
                                           m_server->port(),
                                           QStringLiteral("watch_%1").arg(++m_databases),
                                           QStringLiteral("verify-full")};
            const QString failed = m_server->createDatabase(address.database);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        // Kept for the whole case, so that a later openAnother reaches the same list as m_store.
        m_address = address;
        m_store = openAnother();
        QVERIFY(m_store);
    }
    // The store goes first, since it has the SQLite file open and some systems, Windows among
    // them, refuse to delete an open file with its folder.
    void cleanup() {
        m_store.reset();
        m_folder.reset();
    }

    // Numbers are trimmed and put in capitals before they are compared, so " ra644000001ru\t" and
    // "RA644000001RU" are one item.
    void addKeepsTheFirstName() {
        QCOMPARE(*m_store->Add(QStringLiteral(" ra644000001ru\t"), QStringLiteral("Иванов")), true);
        m_clock->advance(5min);
        // Of the four entries one is new: the first is on the list already, the third repeats the
        // second within the same call and the fourth is blank. The answer holds just the number
        // added, and the skipped entries are no error.
        const auto added = m_store->Add(QList<NewWatchItem>{
            {QStringLiteral("RA644000001RU"), QStringLiteral("другое имя")},
            {QStringLiteral("14500012345678"), QStringLiteral("Заказ 17; \"срочно\"")},
            {QStringLiteral("14500012345678"), QStringLiteral("второй раз")},
            {QStringLiteral("   "), QStringLiteral("пусто")}});
        QVERIFY2(added.ok(), qPrintable(added.error()));
        QCOMPARE(*added, QStringList{QStringLiteral("14500012345678")});

        const auto items = m_store->Items(WatchShelf::Active);
        QVERIFY(items.ok());
        QCOMPARE(numbersOf(*items), (QStringList{"RA644000001RU", "14500012345678"}));
        QCOMPARE(items->at(0).name, QStringLiteral("Иванов"));
        QCOMPARE(items->at(1).name, QStringLiteral("Заказ 17; \"срочно\""));
        // The second Add, five minutes on, left the first item's time alone as well as its name;
        // the item new in that call has the later time, 300 seconds on.
        QCOMPARE(items->at(0).addedAt, QDateTime::fromSecsSinceEpoch(1709283600, Qt::UTC));
        QCOMPARE(items->at(1).addedAt, QDateTime::fromSecsSinceEpoch(1709283600 + 300, Qt::UTC));
        // An invalid checkedAt is how an item says it was never checked; the refresh order depends
        // on it.
        QVERIFY(!items->at(0).checkedAt.isValid());
        QVERIFY(!items->at(0).lastEvent);
    }

    void renameArchiveRemove() {
        const QString number = QStringLiteral("RA644000001RU");
        QVERIFY(*m_store->Add(number, QString()));
        QVERIFY(*m_store->Add(QStringLiteral("RA644000002RU"), QString()));
        // Gives the item an operation, so that the archive can be seen to keep it and the removal
        // to take it away.
        QVERIFY(m_store
                    ->RecordCheck(number, {operation("2024-03-01T10:00:00+03:00")},
                                  QDateTime::currentDateTimeUtc(), {})
                    .ok());

        QCOMPARE(*m_store->Rename(QStringLiteral("ra644000001ru"), QStringLiteral("Петров")), true);
        // A number that isn't on the list gives false in a Result that is still ok, so a caller
        // can tell "no such item" from a failed database.
        QCOMPARE(*m_store->Rename(QStringLiteral("RA000000000RU"), QStringLiteral("нет такого")),
                 false);

        m_clock->advance(1h);
        QCOMPARE(*m_store->SetArchived(number, true), true);
        m_clock->advance(1h);
        QCOMPARE(*m_store->SetArchived(number, true), true); // the first time stays
        QCOMPARE(numbersOf(*m_store->Items(WatchShelf::Active)), QStringList{"RA644000002RU"});
        const auto archive = *m_store->Items(WatchShelf::Archive);
        QCOMPARE(numbersOf(archive), QStringList{number});
        QCOMPARE(archive[0].name, QStringLiteral("Петров"));
        // One hour after the start, not two: archiving an archived item answers true but doesn't
        // move its time.
        QCOMPARE(archive[0].archivedAt, QDateTime::fromSecsSinceEpoch(1709283600 + 3600, Qt::UTC));
        QVERIFY(archive[0].lastEvent);

        QCOMPARE(*m_store->SetArchived(number, false), true);
        QCOMPARE(m_store->Items(WatchShelf::Archive)->size(), 0);
        QVERIFY(!(*m_store->Item(number))->archived());

        QCOMPARE(*m_store->Remove(number), true);
        QCOMPARE(*m_store->Remove(number), false);
        // Item answers for an unknown number with an empty optional, hence the second test after
        // the star.
        QVERIFY(!*m_store->Item(number));
        // The operations go with their item. If they stayed, the number added again would show its
        // old history, which the last line of this case rules out.
        QVERIFY(m_store->Events(number)->isEmpty());
        // Added again, it starts afresh.
        QVERIFY(*m_store->Add(number, QString()));
        QVERIFY(!(*m_store->Item(number))->lastEvent);
    }

    // Sends the same two operations twice and then a longer answer that contains them, as a
    // service that returns the whole history each time would. The counts must be 2, 0 and 1.
    void eventsAreStoredOnce() {
        const QString number = QStringLiteral("RA644000001RU");
        QVERIFY(*m_store->Add(number, QString()));
        // An operation without attribute or place still counts once.
        const QList<WatchEvent> first{operation("2024-03-01T10:00:00+03:00", "1", "1"),
                                      operation("2024-03-02T08:00:00+03:00", "8", "", "")};
        QList<WatchEvent> second = first;
        second.append(operation("2024-03-03T12:00:00+03:00", "8", "2"));

        const QDateTime checked = QDateTime::fromSecsSinceEpoch(1709290000, Qt::UTC);
        const auto outcome1 = m_store->RecordCheck(number, first, checked, {});
        QVERIFY2(outcome1.ok(), qPrintable(outcome1.error()));
        QCOMPARE((*outcome1)->newEvents, 2);
        const auto again = m_store->RecordCheck(number, first, checked.addSecs(60), {});
        QCOMPARE((*again)->newEvents, 0);
        // lastChanged compares the latest operation before and after the check, so an answer that
        // brings nothing new leaves it false.
        QVERIFY(!(*again)->lastChanged);
        const auto outcome2 = m_store->RecordCheck(number, second, checked.addSecs(120), {});
        QCOMPARE((*outcome2)->newEvents, 1);
        QVERIFY((*outcome2)->lastChanged);
        // The new operation of 3 March is later than that of 2 March, so the outcome gives both
        // ends of the change: what was last before and what is last now.
        QCOMPARE((*outcome2)->previousLast, first[1]);
        QCOMPARE((*outcome2)->last, second[2]);
        QVERIFY(m_store->RecordCheck(number, second, checked.addSecs(180), {}).ok());

        const auto events = m_store->Events(number);
        QVERIFY(events.ok());
        QCOMPARE(*events, second);
        QCOMPARE(events->at(1).attrId, QString(""));
        // Each check moves checkedAt, even one with nothing new: the fourth, at 180 seconds, is
        // the one that shows.
        QCOMPARE((*m_store->Item(number))->checkedAt, checked.addSecs(180));
    }

    // Each row sends two checks and names the operation that must be last after both. An empty
    // second check also shows that the last operation is told from what is stored, not from the
    // answer just sent.
    void lastOperationIsTheLatestByTime_data() {
        QTest::addColumn<QList<WatchEvent>>("firstCheck");
        QTest::addColumn<QList<WatchEvent>>("secondCheck");
        QTest::addColumn<QString>("lastTime");
        QTest::addColumn<int>("lastOffset"); // seconds

        QTest::newRow("in the order sent")
            << QList<WatchEvent>{operation("2024-03-01T10:00:00+03:00"),
                                 operation("2024-03-02T10:00:00+03:00")}
            << QList<WatchEvent>{} << "2024-03-02T10:00:00+03:00" << 3 * 3600;
        // 09:00+07:00 is 02:00 UTC, before 08:30+03:00 (05:30 UTC), though its
        // text sorts after it and it came last.
        QTest::newRow("offsets decide, not the text or the order")
            << QList<WatchEvent>{operation("2024-03-01T08:30:00+03:00", "1"),
                                 operation("2024-03-01T09:00:00+07:00", "8")}
            << QList<WatchEvent>{} << "2024-03-01T08:30:00+03:00" << 3 * 3600;
        // The earlier operation is stored second, so a store that took the newest row as the last
        // one would wrongly show 4 March.
        QTest::newRow("a later check sends an earlier operation")
            << QList<WatchEvent>{operation("2024-03-05T12:00:00+05:00")}
            << QList<WatchEvent>{operation("2024-03-05T12:00:00+05:00"),
                                 operation("2024-03-04T12:00:00+05:00", "1")}
            << "2024-03-05T12:00:00+05:00" << 5 * 3600;
        // 10:00+03:00 and 07:00Z are both 07:00 UTC, so time can't decide and the order of storing
        // does.
        QTest::newRow("the same moment in two offsets: the one stored later")
            << QList<WatchEvent>{operation("2024-03-01T10:00:00+03:00", "8", "1"),
                                 operation("2024-03-01T07:00:00Z", "8", "2")}
            << QList<WatchEvent>{} << "2024-03-01T07:00:00Z" << 0;
        // The unreadable operation is stored later, yet it must not win by that: the order of
        // storing counts just between equal or equally unreadable times.
        QTest::newRow("an unreadable time never wins over a readable one")
            << QList<WatchEvent>{operation("2024-03-01T10:00:00+03:00")}
            << QList<WatchEvent>{operation("вчера", "2")} << "2024-03-01T10:00:00+03:00"
            << 3 * 3600;
        // 23:00+03:00 is 20:00 UTC, so 21:30+00:00 is an hour and a half later, although its text
        // sorts before the other.
        QTest::newRow("a later check brings a later operation from another zone")
            << QList<WatchEvent>{operation("2024-03-01T23:00:00+03:00")}
            << QList<WatchEvent>{operation("2024-03-01T21:30:00+00:00", "2")}
            << "2024-03-01T21:30:00+00:00" << 0;
    }
    void lastOperationIsTheLatestByTime() {
        QFETCH(QList<WatchEvent>, firstCheck);
        QFETCH(QList<WatchEvent>, secondCheck);
        QFETCH(QString, lastTime);
        QFETCH(int, lastOffset);

        const QString number = QStringLiteral("14500012345678");
        QVERIFY(*m_store->Add(number, QString()));
        const QDateTime checked = QDateTime::fromSecsSinceEpoch(1709290000, Qt::UTC);
        QVERIFY(m_store->RecordCheck(number, firstCheck, checked, {}).ok());
        const auto second = m_store->RecordCheck(number, secondCheck, checked.addSecs(60), {});
        QVERIFY2(second.ok(), qPrintable(second.error()));

        const auto item = m_store->Item(number);
        QVERIFY(item.ok() && *item && (*item)->lastEvent);
        // The check tells the operation the list holds.
        QCOMPARE((*second)->last, (*item)->lastEvent);
        QCOMPARE((*item)->lastEvent->timeText, lastTime);
        // QDateTime's == compares moments and ignores the offset, so the offset needs a check of
        // its own: the store must return the time as the service gave it, not turned into UTC or
        // local time.
        QCOMPARE((*item)->lastEvent->time.offsetFromUtc(), lastOffset);
        QCOMPARE((*item)->lastEvent->time, QDateTime::fromString(lastTime, Qt::ISODate));
        // The list shows the same operation.
        QCOMPARE(m_store->Items(WatchShelf::Active)->at(0).lastEvent, (*item)->lastEvent);
    }

    // A whole answer is stored at once, however long, and the check tells
    // what it stored.
    void aCheckStoresItsWholeAnswer_data() {
        QTest::addColumn<QList<WatchEvent>>("answer");
        QTest::addColumn<int>("newEvents");
        QTest::addColumn<QString>("lastTime");

        // Longer than one statement takes; the latest comes in its middle.
        QList<WatchEvent> longHistory;
        // A fixed offset rather than a time zone, so the text made from it ends in +03:00 on any
        // computer.
        const QDateTime start(QDate(2024, 3, 1), QTime(0, 0), Qt::OffsetFromUTC, 3 * 3600);
        // Operations run hour by hour, except that number 75 lies 500 hours after the start: 20
        // days and 20 hours, hence 2024-03-21T20:00. The last one sent is at 129 hours, 6 March
        // 09:00, so taking the end of the list would fail. The index as type keeps the operations
        // distinct.
        for (int i = 0; i < 130; ++i)
            longHistory.append(
                operation(start.addSecs(qint64(i == 75 ? 500 : i) * 3600).toString(Qt::ISODate),
                          QString::number(i)));
        QTest::newRow("a long history") << longHistory << 130 << "2024-03-21T20:00:00+03:00";
        // Three operations are sent and two stored: a repeat must be dropped inside one answer
        // too, not just against what earlier checks stored.
        const WatchEvent twice = operation("2024-03-02T10:00:00+03:00");
        QTest::newRow("an operation twice in one answer")
            << QList<WatchEvent>{operation("2024-03-01T10:00:00+03:00", "1"), twice, twice} << 2
            << "2024-03-02T10:00:00+03:00";
        // With no time to compare, the order of storing decides alone, so the third is last.
        QTest::newRow("no time readable: the one stored last")
            << QList<WatchEvent>{operation("вчера", "1"), operation("сегодня", "2"),
                                 operation("утром", "3")}
            << 3 << "утром";
    }
    void aCheckStoresItsWholeAnswer() {
        QFETCH(QList<WatchEvent>, answer);
        QFETCH(int, newEvents);
        QFETCH(QString, lastTime);

        const QString number = QStringLiteral("RA644000001RU");
        QVERIFY(*m_store->Add(number, QString()));
        const QDateTime checked = QDateTime::fromSecsSinceEpoch(1709290000, Qt::UTC);
        const auto outcome = m_store->RecordCheck(number, answer, checked, {});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QCOMPARE((*outcome)->newEvents, newEvents);
        QVERIFY((*outcome)->last);
        QCOMPARE((*outcome)->last->timeText, lastTime);
        // The count told must match the rows really stored, including when the answer is split
        // over several statements.
        QCOMPARE(m_store->Events(number)->size(), newEvents);
        const auto item = *m_store->Item(number);
        QCOMPARE(item->lastEvent, (*outcome)->last);

        // Asked again, nothing is new and the last stays.
        const auto again = m_store->RecordCheck(number, answer, checked.addSecs(60), {});
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE((*again)->newEvents, 0);
        QVERIFY(!(*again)->lastChanged);
        // The previous last is told even when nothing changed; then it equals the last.
        QCOMPARE((*again)->previousLast, (*outcome)->last);
        QCOMPARE((*again)->last, (*outcome)->last);
    }

    // A read of the store holds nothing open once it has answered: another
    // program's change shows at the next read, and this store writes on.
    void aReadLetsGoOfTheList() {
        const QString number = QStringLiteral("RA644000001RU");
        QVERIFY(*m_store->Add(number, QString()));
        const auto other = openAnother();
        QVERIFY(other);
        // This read finds its row, which is when a statement could be left unfinished. In SQLite
        // such a statement keeps its read transaction open, so other connections may be unable to
        // write, or this one may go on seeing the old list.
        QVERIFY(m_store->Item(number)->has_value());
        QVERIFY(m_store
                    ->RecordCheck(number, {operation("2024-03-01T10:00:00+03:00")},
                                  QDateTime::currentDateTimeUtc(), {})
                    .ok());

        // The stores take turns from here: one writes, the other reads it and writes in its turn.
        // A lock or an old snapshot held by either would show as a failed call or a stale name.
        QCOMPARE(*other->Rename(number, QStringLiteral("Петров")), true);
        QCOMPARE(m_store->Items(WatchShelf::Active)->value(0).name, QStringLiteral("Петров"));
        QCOMPARE(*m_store->Rename(number, QStringLiteral("Сидоров")), true);
        QCOMPARE((*other->Item(number))->name, QStringLiteral("Сидоров"));
    }

    // A failed check is recorded by the same call, with no operations and an error text. It
    // changes the error and the time of the check but not the operations.
    void aFailedCheckKeepsWhatWasStored() {
        const QString number = QStringLiteral("RA644000001RU");
        QVERIFY(*m_store->Add(number, QString()));
        const QDateTime checked = QDateTime::fromSecsSinceEpoch(1709290000, Qt::UTC);
        QVERIFY(m_store->RecordCheck(number, {operation("2024-03-01T10:00:00+03:00")}, checked, {})
                    .ok());
        const auto failed =
            m_store->RecordCheck(number, {}, checked.addSecs(60), QStringLiteral("Нет ответа"));
        QVERIFY(!(*failed)->lastChanged);
        auto item = *m_store->Item(number);
        QCOMPARE(item->checkError, QStringLiteral("Нет ответа"));
        // A failure counts as a check, so the item waits its full interval before it is due again.
        QCOMPARE(item->checkedAt, checked.addSecs(60));
        QCOMPARE(item->lastEvent->timeText, QStringLiteral("2024-03-01T10:00:00+03:00"));

        // An empty error text marks a check that worked and clears the error of the one before,
        // even though this check brought no operations.
        QVERIFY(m_store->RecordCheck(number, {}, checked.addSecs(120), {}).ok());
        QCOMPARE((*m_store->Item(number))->checkError, QString(""));
    }

    // An item can be removed while its answer is on the way. The outcome is then ok but empty, and
    // neither the item nor its operations come into being.
    void aCheckOfARemovedItemStoresNothing() {
        const auto outcome = m_store->RecordCheck(QStringLiteral("RA644000009RU"),
                                                  {operation("2024-03-01T10:00:00+03:00")},
                                                  QDateTime::currentDateTimeUtc(), {});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QVERIFY(!*outcome);
        QVERIFY(!*m_store->Item(QStringLiteral("RA644000009RU")));
        QVERIFY(m_store->Events(QStringLiteral("RA644000009RU"))->isEmpty());
    }

    void changedUntilSeen() {
        const QString number = QStringLiteral("RA644000001RU");
        QVERIFY(*m_store->Add(number, QString()));
        const QDateTime checked = QDateTime::fromSecsSinceEpoch(1709290000, Qt::UTC);

        // The first operations an item gets are no change.
        const auto first =
            m_store->RecordCheck(number, {operation("2024-03-01T10:00:00+03:00")}, checked, {});
        // lastChanged is true here, as there was no last operation before. The mark on the item
        // needs more: a previous last operation that the new one replaced.
        QVERIFY((*first)->lastChanged && !(*first)->previousLast);
        QVERIFY(!(*m_store->Item(number))->changedSinceSeen);

        // An earlier operation found later changes nothing that was shown.
        QVERIFY(
            m_store->RecordCheck(number, {operation("2024-02-28T10:00:00+03:00", "1")}, checked, {})
                .ok());
        QVERIFY(!(*m_store->Item(number))->changedSinceSeen);

        // 2 March replaces 1 March as the last operation, so this is the first check here that
        // changes what the user was shown.
        QVERIFY(
            m_store->RecordCheck(number, {operation("2024-03-02T10:00:00+03:00", "2")}, checked, {})
                .ok());
        QVERIFY((*m_store->Item(number))->changedSinceSeen);
        QVERIFY(m_store->Items(WatchShelf::Active)->at(0).changedSinceSeen);
        // It stays so through checks that bring nothing new.
        QVERIFY(
            m_store->RecordCheck(number, {operation("2024-03-02T10:00:00+03:00", "2")}, checked, {})
                .ok());
        QVERIFY((*m_store->Item(number))->changedSinceSeen);

        QCOMPARE(*m_store->MarkSeen(number), true);
        QVERIFY(!(*m_store->Item(number))->changedSinceSeen);
        // As with Rename, an unknown number is false and not an error.
        QCOMPARE(*m_store->MarkSeen(QStringLiteral("RA000000000RU")), false);
    }

    void dueForRefresh() {
        // The second between the items gives each its own time of adding, so the order expected
        // below is settled.
        for (const char* number :
             {"RA000000001RU", "RA000000002RU", "RA000000003RU", "RA000000004RU"}) {
            QVERIFY(*m_store->Add(QString::fromLatin1(number), QString()));
            m_clock->advance(1s);
        }
        QCOMPARE(*m_store->DueForRefresh(240min),
                 (QStringList{"RA000000001RU", "RA000000002RU", "RA000000003RU", "RA000000004RU"}));

        // Checks are stamped by the test's clock, since the store measures their age by it. It is
        // a function and not a value because the clock moves between the calls.
        const auto now = [this] {
            return QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_clock->wallTime().time_since_epoch())
                    .count(),
                Qt::UTC);
        };
        QVERIFY(m_store->RecordCheck("RA000000002RU", {}, now(), {}).ok());
        m_clock->advance(10min);
        // The failed check of the first item counts like the good one of the third: both become
        // due at the same moment below.
        QVERIFY(
            m_store->RecordCheck("RA000000001RU", {}, now(), QStringLiteral("Нет ответа")).ok());
        QVERIFY(m_store->RecordCheck("RA000000003RU", {}, now(), {}).ok());
        QVERIFY(*m_store->SetArchived("RA000000004RU", true));

        // Never checked first, archived never.
        QCOMPARE(*m_store->DueForRefresh(240min), QStringList{});
        // The second item was checked exactly 240 minutes ago, so the limit itself is due; the
        // first and third are at 230 minutes.
        m_clock->advance(230min);
        QCOMPARE(*m_store->DueForRefresh(240min), QStringList{"RA000000002RU"});
        m_clock->advance(10min);
        // The oldest check comes first, and the two of equal age follow in the list's order.
        QCOMPARE(*m_store->DueForRefresh(240min),
                 (QStringList{"RA000000002RU", "RA000000001RU", "RA000000003RU"}));
        QCOMPARE(*m_store->DueForRefresh(0min),
                 (QStringList{"RA000000002RU", "RA000000001RU", "RA000000003RU"}));

        // A check stamped after now: the computer's clock was set back.
        QVERIFY(m_store->RecordCheck("RA000000001RU", {}, now().addDays(1), {}).ok());
        QVERIFY(m_store->RecordCheck("RA000000002RU", {}, now(), {}).ok());
        QVERIFY(m_store->RecordCheck("RA000000003RU", {}, now(), {}).ok());
        // An age below zero counts as due. Otherwise the item would wait until the clock had
        // caught up with the stamp, here a day and four hours.
        QCOMPARE(*m_store->DueForRefresh(240min), QStringList{"RA000000001RU"});
        m_clock->advance(1s);
        QVERIFY(*m_store->Add(QStringLiteral("RA000000005RU"), QString()));
        QCOMPARE(*m_store->DueForRefresh(240min), (QStringList{"RA000000005RU", "RA000000001RU"}));
    }

    // The order a refresh asks in: never checked first (in the list's own
    // order), then the longest unchecked, so a budget smaller than the list
    // reaches every item in turn.
    void checkOrder_data() {
        QTest::addColumn<QList<int>>("checkedMinutesAgo"); // -1: never checked
        QTest::addColumn<QList<int>>("order");             // indexes into the list given

        QTest::newRow("never checked first, in the list's order")
            << QList<int>{5, -1, 10, -1} << QList<int>{1, 3, 2, 0};
        QTest::newRow("oldest check first") << QList<int>{1, 30, 20} << QList<int>{1, 2, 0};
        QTest::newRow("equal checks keep the list's order")
            << QList<int>{7, 7, 9} << QList<int>{2, 0, 1};
        QTest::newRow("all never checked") << QList<int>{-1, -1} << QList<int>{0, 1};
    }
    // CheckOrder is a plain function on a list of items, so no store is involved, and the real
    // time will do because just the differences between the checks matter.
    void checkOrder() {
        QFETCH(QList<int>, checkedMinutesAgo);
        QFETCH(QList<int>, order);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<WatchItem> items;
        for (int i = 0; i < checkedMinutesAgo.size(); ++i) {
            WatchItem item;
            // Padded to nine digits, so index 3 gives RA000000003RU.
            item.number = QStringLiteral("RA%1RU").arg(i, 9, 10, QLatin1Char('0'));
            // For -1 the time is left unset, which is what "never checked" looks like in an item
            // from the store.
            if (checkedMinutesAgo[i] >= 0)
                item.checkedAt = now.addSecs(-60 * checkedMinutesAgo[i]);
            items.append(item);
        }
        QStringList expected;
        for (const int index : order)
            expected.append(items[index].number);
        QCOMPARE(numbersOf(CheckOrder(items)), expected);
    }

    // The daily budget: per account, never past the limit, and a new one
    // each day as Moscow counts it (the clock starts at 12:00 there).
    void theDailyBudget_data() {
        QTest::addColumn<int>("limit");
        // The clock starts at noon in Moscow, so 11 h 59 min later is 23:59 of the same day and 12
        // h later is the first minute of the next.
        QTest::addColumn<int>("minutesLater"); // before the second day's request
        QTest::addColumn<bool>("newDay");

        QTest::newRow("one a day, a minute before midnight") << 1 << 11 * 60 + 59 << false;
        QTest::newRow("one a day, at midnight") << 1 << 12 * 60 << true;
        QTest::newRow("three a day, the next afternoon") << 3 << 26 * 60 << true;
        // 14 hours later it is 02:00 in Moscow but still 23:00 of the first day in UTC, so a
        // budget that counted UTC days would fail this row.
        QTest::newRow("three a day, before midnight in UTC") << 3 << 14 * 60 << true;
    }
    void theDailyBudget() {
        QFETCH(int, limit);
        QFETCH(int, minutesLater);
        QFETCH(bool, newDay);
        const QString account = QStringLiteral("shop");

        for (int i = 0; i < limit; ++i)
            QCOMPARE(*m_store->TakeRequest(account, limit), true);
        // The refused request isn't counted: the number taken stays at the limit.
        QCOMPARE(*m_store->TakeRequest(account, limit), false);
        QCOMPARE(*m_store->RequestsToday(account), limit);
        // Another account has a budget of its own.
        QCOMPARE(*m_store->TakeRequest(QStringLiteral("office"), limit), true);
        QCOMPARE(*m_store->RequestsToday(QStringLiteral("office")), 1);

        m_clock->advance(std::chrono::minutes(minutesLater));
        QCOMPARE(*m_store->RequestsToday(account), newDay ? 0 : limit);
        QCOMPARE(*m_store->TakeRequest(account, limit), newDay);
        QCOMPARE(*m_store->RequestsToday(account), newDay ? 1 : limit);
    }

    // Claims for a check: two programs (two stores on the list) never hold
    // one item together; a recorded check or a give-back ends a claim, a
    // claim whose holder died ends with its lease; an item checked since
    // the refresh began, or archived, is not claimed.
    void claimsAreExclusiveAndEnd() {
        const QStringList numbers = fiveItems();
        const std::unique_ptr<WatchStore> other = openAnother();
        QVERIFY(other);
        const Clock::WallTime started = m_clock->wallTime();
        QVERIFY(*m_store->SetArchived(numbers[4], true));

        // The claimant asks for two out of five, so the candidates' order decides which ones it
        // gets.
        const auto first = m_store->ClaimForCheck(claim("first", numbers, started, 2));
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QCOMPARE(first->numbers, numbers.mid(0, 2)); // first in the order given
        const auto second = other->ClaimForCheck(claim("second", numbers, started, 5));
        QCOMPARE(second->numbers, numbers.mid(2, 2)); // neither the first's nor the archived
        // allowed is the count asked for, cut to what the budget has left, not the number of items
        // found: five here with two claimed.
        QCOMPARE(second->allowed, 5);
        // A claim shuts out its own holder too, so asking again can't hand out an item twice.
        QVERIFY(m_store->ClaimForCheck(claim("first", numbers, started, 5))->numbers.isEmpty());
        // The budget is charged for each item claimed, 2 and 2, not for the fives asked for.
        QCOMPARE(*m_store->RequestsToday(kAccount), 4);

        // The first checks one item and gives the other back unsent, with
        // its request: the checked one stays checked for this refresh.
        m_clock->advance(1s);
        QVERIFY(*m_store->RecordCheck(numbers[0], {}, utcNow(), {}));
        // All five numbers are passed, but just the one the claimant still holds is given back:
        // the recorded check ended its other claim, and the second's items are not its to free.
        // The count falls from 4 to 3.
        QCOMPARE(*m_store->GiveBackClaims(QStringLiteral("first"), numbers, kAccount, first->day),
                 1);
        QCOMPARE(*m_store->RequestsToday(kAccount), 3);
        QCOMPARE(other->ClaimForCheck(claim("third", numbers, started, 5))->numbers,
                 QStringList{numbers[1]});

        // The second dies holding its items: they are free once its lease is over.
        m_clock->advance(kLease - 2s);
        // The second's claims are 29 seconds old and the third's 28, so the lease of 30 still
        // holds for all three items.
        QVERIFY(m_store->ClaimForCheck(claim("fourth", numbers, started, 5))->numbers.isEmpty());
        // Now they are 31 and 30 seconds old: a claim is over at exactly its lease. The third's
        // item is free with the second's, so the fourth gets three.
        m_clock->advance(2s);
        QCOMPARE(m_store->ClaimForCheck(claim("fourth", numbers, started, 5))->numbers,
                 numbers.mid(1, 3));
        // Releasing frees the items but keeps their requests as used, unlike giving back: 4 taken
        // before and 3 by this claimant make 7.
        QCOMPARE(*m_store->ReleaseClaims(QStringLiteral("fourth")), 3);
        QCOMPARE(*m_store->RequestsToday(kAccount), 7);

        // Checked at the refresh's start or later, the item is fresh; a
        // later refresh that counts an hour as fresh leaves it too, one that
        // counts half an hour does not.
        m_clock->advance(45min);
        // The first item was checked about 45 minutes ago, so it is older than the half hour but
        // not than the hour. The sixth gets it alone because the fifth now holds the other three.
        QCOMPARE(
            m_store->ClaimForCheck(claim("fifth", numbers, m_clock->wallTime() - 1h, 5))->numbers,
            numbers.mid(1, 3));
        QCOMPARE(m_store->ClaimForCheck(claim("sixth", numbers, m_clock->wallTime() - 30min, 5))
                     ->numbers,
                 QStringList{numbers[0]});
    }

    // The claim takes the budget in its own transaction: never more items
    // than requests are left today, and a spent budget is reported only
    // when an item was waiting for it.
    void theBudgetBoundsAClaim() {
        const QStringList numbers = fiveItems();
        const std::unique_ptr<WatchStore> other = openAnother();
        QVERIFY(other);
        const Clock::WallTime started = m_clock->wallTime();

        // With a limit of 3 the first takes 2, which leaves 1 for a second program that asks for
        // 2.
        const auto first = m_store->ClaimForCheck(claim("first", numbers, started, 2, 3));
        QCOMPARE(first->numbers.size(), 2);
        const auto second = other->ClaimForCheck(claim("second", numbers, started, 2, 3));
        QCOMPARE(second->numbers.size(), 1);
        QCOMPARE(second->allowed, 1);
        // A claim cut short by the budget isn't reported as exhausted; that is for a claim that
        // got nothing though an item was free.
        QVERIFY(!second->budgetExhausted);
        QCOMPARE(*m_store->RequestsToday(kAccount), 3);
        const auto spent = other->ClaimForCheck(claim("second", numbers, started, 2, 3));
        QVERIFY(spent->numbers.isEmpty());
        QVERIFY(spent->budgetExhausted);
        QCOMPARE(*m_store->RequestsToday(kAccount), 3);

        // A unit given back serves the next claim; with nothing left to
        // claim, a spent budget is no failure.
        QCOMPARE(*m_store->GiveBackClaims(QStringLiteral("first"), first->numbers.mid(1), kAccount,
                                          first->day),
                 1);
        // The give-back brought the count down to 2 of 3, so there is room for one item although
        // the claimant asks for two.
        QCOMPARE(other->ClaimForCheck(claim("second", numbers, started, 2, 3))->numbers.size(), 1);
        // The first three items are all held by now, one by the first and two by this claimant, so
        // nothing was waiting for the budget.
        const auto none = other->ClaimForCheck(claim("second", numbers.mid(0, 3), started, 2, 3));
        QVERIFY(none->numbers.isEmpty());
        QVERIFY(!none->budgetExhausted);
        QCOMPARE(*m_store->RequestsToday(kAccount), 3);
    }

    // Requests given back go to the day they were taken from: after the
    // Moscow midnight they leave the new day's count alone.
    void aGiveBackGoesToTheDayTaken_data() {
        QTest::addColumn<bool>("oneByOne");    // ReturnRequest for each, not GiveBackClaims
        QTest::addColumn<int>("minutesLater"); // after the claim at 23:58 in Moscow
        QTest::addColumn<int>("takenSince");   // by another program, just before
        QTest::addColumn<int>("left");         // today's, once given back

        // Two taken by the claim and one since make 3, less the two given back: 1.
        QTest::newRow("the same day") << false << 1 << 1 << 1;
        // The two taken since midnight must stay 2. If the requests were given back to the current
        // day, the count would drop to 0 and the account could go over its limit.
        QTest::newRow("after midnight") << false << 3 << 2 << 2;
        QTest::newRow("after midnight, one by one") << true << 3 << 2 << 2;
        QTest::newRow("after midnight, none taken since") << false << 3 << 0 << 0;
    }
    void aGiveBackGoesToTheDayTaken() {
        QFETCH(bool, oneByOne);
        QFETCH(int, minutesLater);
        QFETCH(int, takenSince);
        QFETCH(int, left);
        const QStringList numbers = fiveItems();
        const std::unique_ptr<WatchStore> other = openAnother();
        QVERIFY(other);
        // The five items have already moved the clock by five seconds, so it shows 23:58:05: one
        // minute later is still the same day, three minutes later is 00:01:05.
        m_clock->advance(11h + 58min);

        const auto first =
            m_store->ClaimForCheck(claim("first", numbers.mid(0, 2), m_clock->wallTime(), 2));
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QCOMPARE(first->numbers.size(), 2);
        m_clock->advance(std::chrono::minutes(minutesLater));
        if (takenSince > 0)
            QCOMPARE(other
                         ->ClaimForCheck(
                             claim("second", numbers.mid(2), m_clock->wallTime(), takenSince))
                         ->numbers.size(),
                     takenSince);

        if (oneByOne) {
            // Just ok() is checked, since after midnight the answer is false by design: the
            // request's day is over.
            for (int i = 0; i < first->numbers.size(); ++i)
                QVERIFY(m_store->ReturnRequest(kAccount, first->day).ok());
        } else {
            // The lease of 30 seconds ran out during the wait, but no one else took these items,
            // so they can still be given back. The answer counts the claims ended, so it is 2 even
            // when today's budget gets nothing back.
            QCOMPARE(*m_store->GiveBackClaims(QStringLiteral("first"), first->numbers, kAccount,
                                              first->day),
                     2);
        }
        QCOMPARE(*m_store->RequestsToday(kAccount), left);
    }

    // A claim refused for the budget is rolled back with every statement it
    // ran for the first time; the store claims on with the same statements.
    void aRefusedClaimLeavesTheStoreWorking() {
        const QStringList numbers = fiveItems();
        const Clock::WallTime started = m_clock->wallTime();
        // A limit of 0 leaves no request at all while all five items are waiting, so the claim is
        // refused.
        const auto refused = m_store->ClaimForCheck(claim("first", numbers, started, 2, 0));
        QVERIFY2(refused.ok(), qPrintable(refused.error()));
        QVERIFY(refused->budgetExhausted);

        const auto claimed = m_store->ClaimForCheck(claim("first", numbers, started, 2, 5));
        QVERIFY2(claimed.ok(), qPrintable(claimed.error()));
        // The refused claim must leave no trace: had it kept its items, these two would be held
        // for the lease, and had it kept its requests, the count below would be more than 2.
        QCOMPARE(claimed->numbers, numbers.mid(0, 2));
        QCOMPARE(*m_store->RequestsToday(kAccount), 2);
        QVERIFY(*m_store->RecordCheck(numbers[0], {operation("2024-03-01T10:00:00+03:00")},
                                      utcNow(), {}));
    }

    // A request given back counts against no day: only the account's own,
    // only on the Moscow day it was taken, and never below nothing.
    void aReturnedRequest_data() {
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("account");    // the one given back for
        QTest::addColumn<int>("takenAtMinutes"); // from the clock's start, 12:00 in Moscow
        QTest::addColumn<int>("returns");
        QTest::addColumn<bool>("lastReturned");
        QTest::addColumn<int>("left");

        QTest::newRow("one taken, given back") << 1 << "shop" << 0 << 1 << true << 0;
        QTest::newRow("never below nothing") << 1 << "shop" << 0 << 2 << false << 0;
        QTest::newRow("none taken") << 0 << "shop" << 0 << 1 << false << 0;
        QTest::newRow("another account's") << 2 << "office" << 0 << 1 << false << 2;
        // Minus 12 hours from noon is 00:00 of the same Moscow day, the earliest moment that still
        // counts. The next row goes one minute further back, into the day before.
        QTest::newRow("taken at midnight in Moscow, the same day")
            << 2 << "shop" << -12 * 60 << 1 << true << 1;
        QTest::newRow("taken a minute before, the day before")
            << 2 << "shop" << -12 * 60 - 1 << 1 << false << 2;
        // Plus 12 hours is midnight of the following day; a request from a day other than today's
        // is refused in either direction.
        QTest::newRow("taken the next day") << 2 << "shop" << 12 * 60 << 1 << false << 2;
    }
    void aReturnedRequest() {
        QFETCH(int, taken);
        QFETCH(QString, account);
        QFETCH(int, takenAtMinutes);
        QFETCH(int, returns);
        QFETCH(bool, lastReturned);
        QFETCH(int, left);
        const QString shop = QStringLiteral("shop");
        for (int i = 0; i < taken; ++i)
            QCOMPARE(*m_store->TakeRequest(shop, 10), true);
        const Clock::WallTime takenAt =
            TestClock::kWallStart + std::chrono::minutes(takenAtMinutes);
        for (int i = 0; i < returns; ++i) {
            const Result<bool> returned = m_store->ReturnRequest(account, takenAt);
            QVERIFY2(returned.ok(), qPrintable(returned.error()));
            // Each return but the last must succeed, and the last must match the row. With one
            // taken and two returns, the first gives true and the second false, as nothing is
            // left.
            QCOMPARE(*returned, i + 1 < returns || lastReturned);
        }
        QCOMPARE(*m_store->RequestsToday(shop), left);
        // The other account must stay at 0 and not go below it, even in the row that gives back in
        // its name.
        QCOMPARE(*m_store->RequestsToday(QStringLiteral("office")), 0);
    }

private:
    // Part of each claim made by claim() and also what the cases advance the clock by, so the ends
    // of leases stay in step if it changes.
    static constexpr std::chrono::seconds kLease{30};
    inline static const QString kAccount = QStringLiteral("shop");

    // Another program's store on the same list.
    std::unique_ptr<WatchStore> openAnother() const {
        // Each store is given the same clock, so one advance moves time for all the programs in a
        // case. init must have set m_address and m_clock first.
        auto opened = WatchStore::Open(m_address, PostgresServer::password(), *m_clock);
        if (!opened) {
            // QVERIFY returns without a value and can't be used in a function that returns one, so
            // the error is printed here and the caller checks for null.
            qWarning("%s", qPrintable(opened.error()));
            return nullptr;
        }
        // The move is needed: value() refers into the Result, and a unique_ptr can't be copied out
        // of it.
        return std::move(opened.value());
    }

    // Adds RA644000001RU to RA644000005RU a second apart and returns them in that order. It leaves
    // the clock five seconds past its start, which matters to cases that count minutes to
    // midnight.
    QStringList fiveItems() {
        QStringList numbers;
        for (int i = 1; i <= 5; ++i) {
            numbers.append(QStringLiteral("RA64400000%1RU").arg(i));
            if (!m_store->Add(numbers.last(), {}).ok())
                qWarning("could not add %s", qPrintable(numbers.last()));
            m_clock->advance(1s);
        }
        return numbers;
    }

    // The default limit of 100 is far above what the cases take, so the budget comes into play
    // just where a case passes its own. An item checked at checkedBefore or later counts as fresh
    // and isn't claimed.
    static WatchClaimRequest claim(const char* claimant, const QStringList& numbers,
                                   Clock::WallTime checkedBefore, int count, int limit = 100) {
        WatchClaimRequest request;
        request.claimant = QString::fromLatin1(claimant);
        request.candidates = numbers;
        request.checkedBefore = checkedBefore;
        request.count = count;
        request.lease = kLease;
        request.account = kAccount;
        request.dailyLimit = limit;
        return request;
    }

    // The test clock's time in the form RecordCheck takes. The computer's own time would lie far
    // from it, and whether an item is fresh is judged by the test clock.
    QDateTime utcNow() const {
        return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  m_clock->wallTime().time_since_epoch())
                                                  .count(),
                                              Qt::UTC);
    }

    std::unique_ptr<PostgresServer> m_server; // none: the SQLite file
    WatchDatabaseAddress m_address;
    // Not set back between cases: the server keeps running through them, so each needs a database
    // name not used before, watch_1, watch_2 and so on.
    int m_databases = 0;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Declared before the store, so it is destroyed after it; the stores read the time from this
    // object.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<WatchStore> m_store;
};

// Runs with a QCoreApplication, which Qt needs to find its SQL driver plugins, but without a
// display, so the test also runs on a server.
QTEST_GUILESS_MAIN(TestWatchStore)
#include "test_watchstore.moc"
