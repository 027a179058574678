// The watch list's file: made when missing, an older schema brought up to
// date with its data, and files the store must not touch (a newer schema,
// no database, a damaged one, another program's) refused by name and left
// byte for byte as they were.

#include "testfiles.h"
#include "watchlist/sqlconnection.h"
#include "watchlist/sqldialect.h"
#include "watchlist/watchstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Runs each statement on the file through a connection of its own; the
// first failure's text, empty when all ran.
QString runRaw(const QString& path, const QStringList& statements) {
    // The connection lives for this one call, so callers can read the file's bytes afterwards
    // without holding a connection of their own open on it.
    SqlConnection raw(QStringLiteral("QSQLITE"), path, {});
    if (!raw.open())
        return raw.database().lastError().text();
    for (const QString& statement : statements) {
        // Declared inside the loop so that each query is gone before `raw` is; a Qt query must not
        // outlive the connection it runs on.
        QSqlQuery query(raw.database());
        // Qt's SQLite driver runs one statement per exec, hence a list of statements instead of
        // one script. A failure stops the list, and statements that already ran keep their effect.
        if (!query.exec(statement))
            return statement + QStringLiteral(": ") + query.lastError().text();
    }
    return {};
}

// First column of the first row as text. A file that won't open, a failing statement, no rows and
// a NULL all come back as an empty string, so a caller can't tell them apart.
QString rawValue(const QString& path, const QString& statement) {
    SqlConnection raw(QStringLiteral("QSQLITE"), path, {});
    if (!raw.open())
        return {};
    QSqlQuery query(raw.database());
    return query.exec(statement) && query.next() ? query.value(0).toString() : QString();
}

// A file without the table or the row gives 0 here, since toInt() of an empty string is 0; that
// differs from any real version a test expects.
int schemaVersionOf(const QString& path) {
    return rawValue(path,
                    QStringLiteral("SELECT value FROM watch_meta WHERE name = 'schema_version'"))
        .toInt();
}

// A file as the first version of the list wrote it: two active items, one
// archived, operations in several offsets stored out of their order in time.
QString writeVersion1(const QString& path) {
    // Spelled out in SQL instead of made through WatchStore, which would write the current schema.
    // Item and event times are milliseconds since the epoch, while time_offset is in seconds:
    // 25200 is +07:00. A filled archived_at is what puts 14500012345678 in the archive. Items come
    // before the events that reference them.
    return runRaw(
        path,
        {"CREATE TABLE watch_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
         "CREATE TABLE watch_items (number TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '',"
         " added_at BIGINT NOT NULL, archived_at BIGINT, checked_at BIGINT,"
         " check_error TEXT NOT NULL DEFAULT '')",
         "CREATE TABLE watch_events (id INTEGER PRIMARY KEY, number TEXT NOT NULL REFERENCES"
         " watch_items (number), time_text TEXT NOT NULL, time_utc BIGINT, time_offset INTEGER,"
         " type_id TEXT NOT NULL, type_name TEXT NOT NULL, attr_id TEXT NOT NULL, attr_name TEXT"
         " NOT NULL, place_index TEXT NOT NULL, place_name TEXT NOT NULL, UNIQUE (number,"
         " time_text, type_id, attr_id, place_index))",
         "CREATE INDEX watch_events_by_time ON watch_events (number, time_utc, id)",
         "INSERT INTO watch_meta VALUES ('schema_version', '1')",
         "INSERT INTO watch_items VALUES ('RA644000001RU', 'Иванов', 1709283600000, NULL,"
         " 1709290000000, '')",
         "INSERT INTO watch_items VALUES ('14500012345678', 'Заказ; \"17\"', 1709283601000,"
         " 1709300000000, 1709290000000, '')",
         "INSERT INTO watch_items VALUES ('RA644000002RU', '', 1709283602000, NULL, NULL, '')",
         // 2024-03-02T09:00+07:00 is 02:00 UTC, after 2024-03-01T23:00+03:00 (20:00 UTC).
         "INSERT INTO watch_events VALUES (1, 'RA644000001RU', '2024-03-02T09:00:00+07:00',"
         " 1709344800000, 25200, '8', 'Обработка', '2', 'Прибыло', '630000', 'Новосибирск')",
         "INSERT INTO watch_events VALUES (2, 'RA644000001RU', '2024-03-01T23:00:00+03:00',"
         " 1709323200000, 10800, '1', 'Прием', '1', 'Единичный', '101000', 'Москва')",
         "INSERT INTO watch_events VALUES (3, '14500012345678', '2024-03-01T10:00:00+03:00',"
         " 1709276400000, 10800, '2', 'Вручение', '1', 'Адресату', '190000', 'Санкт-Петербург')"});
}

// A whole list file of this build with some items and operations.
QByteArray storeFileBytes(const QString& folder) {
    // A name other than the tests' own watchlist.sqlite, because both files end up in the same
    // temporary folder. Failures return empty bytes instead of using QVERIFY, whose plain
    // `return;` doesn't compile in a function with a result; the caller's size check then fails.
    const QString path = folder + QStringLiteral("/whole.sqlite");
    {
        // The block ends the store's life before the file is read. In WAL mode committed pages may
        // sit in the side file until the last connection closes, and a read before that could miss
        // them.
        auto store = WatchStore::Open(path);
        if (!store)
            return {};
        // 60 items with 10 operations each make 600 events, enough to spread over the many pages
        // the damage cases need.
        for (int i = 0; i < 60; ++i) {
            // Pads to nine digits, so i = 7 gives RA000000007RU.
            const QString number = QStringLiteral("RA%1RU").arg(i, 9, 10, QLatin1Char('0'));
            QList<WatchEvent> events;
            // Hours run from 10 to 19, so they need no padding and no two operations of an item
            // share a time text.
            for (int e = 0; e < 10; ++e)
                events.append(WatchEvent{QStringLiteral("2024-03-01T%1:00:00+03:00").arg(e + 10),
                                         {},
                                         "8",
                                         QStringLiteral("Обработка %1").arg(e),
                                         "2",
                                         "Прибыло",
                                         "101000",
                                         "Москва"});
            if (!(*store)->Add(number, QStringLiteral("Отправление %1").arg(i)).ok() ||
                !(*store)->RecordCheck(number, events, QDateTime::currentDateTimeUtc(), {}).ok())
                return {};
        }
    }
    return ReadFile(path);
}

// One line per item, in the order given, so a comparison checks order as well as content. Fields
// are number, name, last operation's time and "changed"; missing ones stay empty, as in
// "RA644000002RU|||". An empty list gives an empty string.
QString describe(const QList<WatchItem>& items) {
    QStringList rows;
    for (const WatchItem& item : items)
        rows.append(item.number + '|' + item.name + '|' +
                    (item.lastEvent ? item.lastEvent->timeText : QString()) + '|' +
                    (item.changedSinceSeen ? "changed" : ""));
    return rows.join('\n');
}

// The state of the file before WatchStore::Open sees it, one value per row of migrations_data().
enum class Fixture { NoFile, EmptyFile, Version1, OwnVersion };

} // namespace

// Lets the enum travel through QVariant, which addColumn and QFETCH need. It must stand at global
// scope, outside the unnamed namespace, because it specializes a Qt template there.
Q_DECLARE_METATYPE(Fixture)

class TestWatchStoreFile : public QObject {
    Q_OBJECT

private slots:
    void migrations_data() {
        // Qt Test runs migrations() once per row and QFETCH finds a column by its name and type,
        // so both must match here and there.
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("archive");

        QTest::newRow("no file") << Fixture::NoFile << QString() << QString();
        QTest::newRow("an empty file") << Fixture::EmptyFile << QString() << QString();
        // The last field is empty for all three items: operations carried over from the old schema
        // must not show up as news. The archived item appears in the archive alone.
        QTest::newRow("version 1 with items and operations")
            << Fixture::Version1
            << "RA644000001RU|Иванов|2024-03-02T09:00:00+07:00|\nRA644000002RU|||"
            << "14500012345678|Заказ; \"17\"|2024-03-01T10:00:00+03:00|";
        QTest::newRow("this version's own file")
            << Fixture::OwnVersion << "RA644000001RU|Иванов|2024-03-01T10:00:00+03:00|"
            << QString();
    }
    void migrations() {
        QFETCH(Fixture, fixture);
        QFETCH(QString, active);
        QFETCH(QString, archive);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("watchlist.sqlite"));
        switch (fixture) {
        case Fixture::NoFile:
            break;
        case Fixture::EmptyFile:
            // SQLite takes a file of zero length for a new, empty database, so this must end up
            // the same as no file at all.
            QVERIFY(WriteFile(path, {}));
            break;
        case Fixture::Version1:
            // writeVersion1() returns the error text, so comparing it with an empty string prints
            // the failing statement.
            QCOMPARE(writeVersion1(path), QString());
            break;
        // The braces end this store before the loop below opens the same path again.
        case Fixture::OwnVersion: {
            auto store = WatchStore::Open(path);
            QVERIFY(store.ok());
            // Tests the bool inside the result, which is stricter than the ok() check in
            // storeFileBytes().
            QVERIFY(*(*store)->Add(QStringLiteral("RA644000001RU"), QStringLiteral("Иванов")));
            QVERIFY((*store)
                        ->RecordCheck(QStringLiteral("RA644000001RU"),
                                      {WatchEvent{"2024-03-01T10:00:00+03:00",
                                                  QDateTime::fromString("2024-03-01T10:00:00+03:00",
                                                                        Qt::ISODate),
                                                  "1", "Прием", "1", "", "101000", "Москва"}},
                                      QDateTime::currentDateTimeUtc(), {})
                        .ok());
            break;
        }
        }

        // Opened twice: the second time finds nothing left to do.
        for (int time = 0; time < 2; ++time) {
            // The store goes away at the end of each pass, so the second pass reads what the first
            // one left on disk.
            auto store = WatchStore::Open(path);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QCOMPARE(describe(*(*store)->Items(WatchShelf::Active)), active);
            QCOMPARE(describe(*(*store)->Items(WatchShelf::Archive)), archive);
        }
        // Read through a plain connection, so the check doesn't depend on what WatchStore reports
        // about itself.
        QCOMPARE(schemaVersionOf(path), CurrentSchemaVersion());
        // WAL mode is recorded in the database file itself, which is why a fresh connection sees
        // it without setting it.
        QCOMPARE(rawValue(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        if (fixture == Fixture::Version1) {
            auto store = WatchStore::Open(path);
            // Both operations of the item survived the upgrade.
            QCOMPARE((*store)->Events(QStringLiteral("RA644000001RU"))->size(), 2);
            const auto item = *(*store)->Item(QStringLiteral("RA644000001RU"));
            // The fixture holds 1709290000000 milliseconds, which is 1709290000 seconds here.
            QCOMPARE(item->checkedAt, QDateTime::fromSecsSinceEpoch(1709290000, Qt::UTC));
            // Novosibirsk has id 1 but is the later operation, 02:00 UTC on 2 March against 20:00
            // UTC on 1 March. Taking the highest id as the last operation would give Москва.
            QCOMPARE(item->lastEvent->placeName, QStringLiteral("Новосибирск"));
            // The offset must come back as stored, 25200 seconds; a time turned into UTC would be
            // the same instant but fail here.
            QCOMPARE(item->lastEvent->time.offsetFromUtc(), 7 * 3600);
        }
    }

    void aNewerSchemaIsRefusedAndNotWritten() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A Cyrillic file name also checks that the path gets into the message undamaged.
        const QString path = folder.filePath(QStringLiteral("список.sqlite"));
        {
            auto store = WatchStore::Open(path);
            QVERIFY(store.ok());
            QVERIFY(*(*store)->Add(QStringLiteral("RA644000001RU"), QStringLiteral("Иванов")));
        }
        // Counted from the current version, so the test still holds when the schema moves on.
        const int newer = CurrentSchemaVersion() + 1;
        QCOMPARE(runRaw(path, {QStringLiteral("UPDATE watch_meta SET value = '%1' WHERE name = "
                                              "'schema_version'")
                                   .arg(newer),
                               QStringLiteral("CREATE TABLE watch_later (x TEXT)")}),
                 QString());
        // Taken after runRaw() has returned, so the snapshot already includes the raised version
        // and the extra table.
        const QByteArray before = ReadFile(path);
        // Without this, two failed reads giving empty arrays would pass the comparison below.
        QVERIFY(!before.isEmpty());

        const auto store = WatchStore::Open(path);
        QVERIFY(!store.ok());
        QVERIFY2(store.error().contains(QDir::toNativeSeparators(path)), qPrintable(store.error()));
        QVERIFY2(store.error().contains(QStringLiteral("более новой версией")),
                 qPrintable(store.error()));
        QVERIFY2(store.error().contains(QString::number(newer)), qPrintable(store.error()));
        QCOMPARE(ReadFile(path), before);
        // Comes after the byte comparison because it opens the database itself.
        QCOMPARE(schemaVersionOf(path), newer);
    }

    void filesNotOursAreRefusedAndUntouched_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");

        QTest::newRow("a text file") << "text"
                                     << "не является базой данных";
        QTest::newRow("zeros") << "zeros"
                               << "не является базой данных";
        // Expected to be called damaged, not "not a database": the header that identifies SQLite
        // is still there.
        QTest::newRow("a database header, then garbage") << "header"
                                                         << "поврежден";
        QTest::newRow("cut in half") << "cut"
                                     << "поврежден";
        QTest::newRow("a page overwritten") << "page"
                                            << "поврежден";
        // The check then lists a hundred faults; the message names the first.
        QTest::newRow("many pages overwritten") << "pages"
                                                << "поврежден";
        QTest::newRow("another program's database") << "foreign"
                                                    << "не является списком отслеживания";
    }
    void filesNotOursAreRefusedAndUntouched() {
        QFETCH(QString, kind);
        QFETCH(QString, said);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("watchlist.sqlite"));
        QByteArray bytes;
        if (kind == "text") {
            bytes = QStringLiteral("Мои отправления\nRA644000001RU Иванов\n").toUtf8();
        } else if (kind == "zeros") {
            // Two pages' worth of zeros: a plausible size, but no SQLite signature at the start.
            bytes = QByteArray(8192, '\0');
        } else if (kind == "foreign") {
            // A sound database without the list's tables, so the refusal has to come from looking
            // at its contents, not from an SQLite error.
            QCOMPARE(runRaw(path, {"CREATE TABLE notes (text TEXT)",
                                   "INSERT INTO notes VALUES ('купить марки')"}),
                     QString());
            bytes = ReadFile(path);
        } else {
            bytes = storeFileBytes(folder.path());
            // More than 32768 bytes guarantees that the damage below lands on pages well past the
            // first. It also catches the empty array storeFileBytes() returns on failure.
            QVERIFY(bytes.size() > 8 * 4096);
            const int pageSize = 4096;
            if (kind == "header") {
                // The first 100 bytes are SQLite's database header and stay intact; everything
                // after them, the schema included, is overwritten.
                for (qsizetype i = 100; i < bytes.size(); ++i)
                    bytes[i] = char(0xA5 ^ (i & 0x3F));
            } else if (kind == "cut") {
                // Rounds down to whole pages: 41 pages are 167936 bytes, half is 83968, and the
                // cut falls at 81920, or 20 pages. The header still counts the original number.
                bytes.truncate(bytes.size() / 2 / pageSize * pageSize);
            } else if (kind == "pages") {
                // Starts at the third page and hits every second one, 60 bytes in each, so the
                // header and the start of the schema on page one stay readable.
                for (qsizetype page = 2 * pageSize; page < bytes.size(); page += 2 * pageSize)
                    for (qsizetype i = page + 200; i < page + 260; ++i)
                        bytes[i] = char(i * 13);
            } else {
                // The start of the page at the middle of the file; with 9 pages that is 18432
                // rounded down to 16384, the fifth page. That one page is overwritten whole.
                const qsizetype page = bytes.size() / 2 / pageSize * pageSize;
                for (qsizetype i = page; i < page + pageSize; ++i)
                    bytes[i] = char(i * 7);
            }
        }
        // All kinds meet here. For the foreign database this writes back the bytes just read, so
        // `bytes` is what the file holds in each case.
        QVERIFY(WriteFile(path, bytes));

        const auto store = WatchStore::Open(path);
        QVERIFY(!store.ok());
        QVERIFY2(store.error().contains(QDir::toNativeSeparators(path)), qPrintable(store.error()));
        QVERIFY2(store.error().contains(said), qPrintable(store.error()));
        QVERIFY2(store.error().contains(QStringLiteral("без изменений")),
                 qPrintable(store.error()));
        // One paragraph a message box shows whole.
        QVERIFY2(!store.error().contains(QLatin1Char('\n')) && store.error().size() < 600,
                 qPrintable(store.error()));
        // Backs up the message's claim that the file is unchanged.
        QCOMPARE(ReadFile(path), bytes);
    }

    // A list named in a folder that is not there is not made; the message
    // says which folder, not SQLite's "unable to open database file".
    void aListInAMissingFolderNamesTheFolder() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString missing = folder.filePath(QStringLiteral("нет такой папки"));
        const auto store = WatchStore::Open(missing + QStringLiteral("/watchlist.sqlite"));
        QVERIFY(!store.ok());
        QVERIFY2(store.error().contains(
                     QStringLiteral("папки \"%1\" нет").arg(QDir::toNativeSeparators(missing))),
                 qPrintable(store.error()));
        // Open does create a missing file, so this makes sure it doesn't create the folder as
        // well.
        QVERIFY(!QFileInfo::exists(missing));
    }

    // The list window keeps its store open for days; meanwhile the file may
    // be renamed over (a backup put back) or deleted. Nothing is written
    // into the old file, nothing of it reaches the new one, and the store
    // says what happened; a replaced list is opened from the new file.
    void aFileMovedUnderTheStore_data() {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("another list renamed over it") << true;
        QTest::newRow("deleted") << false;
    }
    void aFileMovedUnderTheStore() {
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("list.sqlite"));
        const QString other = folder.filePath(QStringLiteral("B.sqlite"));
        auto open = WatchStore::Open(path);
        QVERIFY2(open.ok(), qPrintable(open.error()));
        // A reference into `open`, which therefore has to stay alive to the end of the test.
        WatchStore& store = **open;
        store.SetSettlesAfterWrites(true); // as the list window's store does
        QVERIFY(*store.Add(QStringLiteral("RA644000014RU"), QStringLiteral("из списка A")));
        {
            // B is closed before the rename, which moves the main file alone; pages still in B's
            // WAL file would be left behind under the old name.
            auto b = WatchStore::Open(other);
            QVERIFY2(b.ok(), qPrintable(b.error()));
            QVERIFY(*(*b)->Add(QStringLiteral("RA644000028RU"), QStringLiteral("из списка B")));
        }
        // ::rename replaces an existing target, which QFile::rename refuses to do. On POSIX
        // systems the open store's handle goes on pointing at the old file, so writes could
        // succeed there unseen.
        if (replaced)
            QVERIFY(::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(path).constData()) == 0);
        else
            QVERIFY(QFile::remove(path));

        if (replaced) {
            // Another program (a watch verb) reads the path before the
            // open store acts again: the new list, nothing of the old one.
            auto peek = WatchStore::Open(path);
            QVERIFY2(peek.ok(), qPrintable(peek.error()));
            // SQLite finds a WAL file by the database's name, so one left by list A would lie
            // beside B under this path. Exactly one item, B's, shows that nothing of A was read
            // in.
            const auto peeked = (*peek)->Items(WatchShelf::Active);
            QVERIFY2(peeked.ok(), qPrintable(peeked.error()));
            QCOMPARE(peeked->size(), 1);
            QCOMPARE(peeked->first().number, QStringLiteral("RA644000028RU"));
        }
        // The first write after the switch must fail, not go quietly into either list: the caller
        // believed it was adding to A.
        const Result<bool> added = store.Add(QStringLiteral("RA644000031RU"), QString());
        QVERIFY(!added.ok());
        QVERIFY2(added.error().contains(QDir::toNativeSeparators(path)), qPrintable(added.error()));
        QVERIFY2(added.error().contains(replaced ? QStringLiteral("заменен другим файлом")
                                                 : QStringLiteral("удален или перемещен")),
                 qPrintable(added.error()));
        if (!replaced) {
            // With no file to move to, reads fail too. The path must also stay empty, since
            // opening it afresh would make a new, blank list there.
            QVERIFY(!store.Items(WatchShelf::Active).ok());
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        // The store reads the new list from now on, and writes into it.
        const auto items = store.Items(WatchShelf::Active);
        QVERIFY2(items.ok(), qPrintable(items.error()));
        QCOMPARE(items->size(), 1);
        QCOMPARE(items->first().number, QStringLiteral("RA644000028RU"));
        // The same call that was refused above now succeeds, as the store has already reported the
        // change and moved to B.
        QVERIFY(*store.Add(QStringLiteral("RA644000045RU"), QString()));
        // Another program sees B and what was added since, never A's item.
        auto fresh = WatchStore::Open(path);
        QVERIFY2(fresh.ok(), qPrintable(fresh.error()));
        const auto seen = (*fresh)->Items(WatchShelf::Active);
        QVERIFY2(seen.ok(), qPrintable(seen.error()));
        QStringList numbers;
        for (const WatchItem& item : *seen)
            numbers.append(item.number);
        // RA644000031RU is absent too: the refused Add wasn't kept and replayed into the new list.
        QCOMPARE(numbers, (QStringList{"RA644000028RU", "RA644000045RU"}));
    }

    // The list named through a link that is pointed at another list; and a
    // refresh's store (short-lived, its claims made in the old file), which
    // refuses the rest of its work instead of going on in another list.
    void aListMovedUnderALinkOrARefresh_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("windowsStore");
        QTest::newRow("link pointed at another list") << true << true;
        QTest::newRow("a refresh's store, file renamed over") << false << false;
    }
    void aListMovedUnderALinkOrARefresh() {
        QFETCH(bool, throughLink);
        QFETCH(bool, windowsStore);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString a = folder.filePath(QStringLiteral("A.sqlite"));
        const QString b = folder.filePath(QStringLiteral("B.sqlite"));
        // Without a link the store opens A directly, and A's own name is what gets replaced later.
        const QString path = throughLink ? folder.filePath(QStringLiteral("list.sqlite")) : a;
        // Each store closes at the end of its pass, so both lists are complete on disk before one
        // takes the other's place.
        for (const QString& file : {a, b}) {
            auto made = WatchStore::Open(file);
            QVERIFY2(made.ok(), qPrintable(made.error()));
            QVERIFY(*(*made)->Add(file == a ? QStringLiteral("RA644000014RU")
                                            : QStringLiteral("RA644000028RU"),
                                  QString()));
        }
        if (throughLink)
            QVERIFY(QFile::link(a, path));
        auto open = WatchStore::Open(path);
        QVERIFY2(open.ok(), qPrintable(open.error()));
        WatchStore& store = **open;
        store.SetSettlesAfterWrites(windowsStore);
        // A read before the switch, so the store has already worked with A when the path starts to
        // mean B.
        QVERIFY(store.Items(WatchShelf::Active).ok());
        if (throughLink) {
            // QFile::link doesn't replace an existing name, so the old link goes first. A itself
            // stays on disk; just the path's target changes.
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(b, path));
        } else {
            QVERIFY(::rename(QFile::encodeName(b).constData(), QFile::encodeName(a).constData()) ==
                    0);
        }
        const Result<bool> added = store.Add(QStringLiteral("RA644000031RU"), QString());
        QVERIFY(!added.ok());
        QVERIFY2(added.error().contains(QStringLiteral("заменен другим файлом")),
                 qPrintable(added.error()));
        const auto items = store.Items(WatchShelf::Active);
        // Both stores refuse the Add, but they part here: the window's store carries on with B,
        // while the refresh's store keeps refusing, even for reads.
        if (windowsStore) {
            QVERIFY2(items.ok(), qPrintable(items.error()));
            QCOMPARE(items->size(), 1);
            QCOMPARE(items->first().number, QStringLiteral("RA644000028RU"));
        } else {
            QVERIFY(!items.ok());
        }
        // Nothing was added to either list.
        auto fresh = WatchStore::Open(path);
        QVERIFY2(fresh.ok(), qPrintable(fresh.error()));
        // An unknown number is a successful result holding an empty optional, so the result is
        // unwrapped first and has_value() asked after.
        QVERIFY(!(*(*fresh)->Item(QStringLiteral("RA644000031RU"))).has_value());
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWatchStoreFile)
#include "test_watchstorefile.moc"
