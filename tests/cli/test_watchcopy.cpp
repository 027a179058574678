// `zelmora watch copy` of the real program, run as a child process, between
// real SQLite files and a PostgreSQL server of the test's own: everything an
// item holds goes both ways unchanged, a second run adds nothing, an item the
// target has keeps its name, a failure midway leaves whole items, and a list
// is never copied onto itself, however it is named.

#include "postgresfixture.h"
#include "watchlist/watchstore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <system_error>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

WatchEvent operation(const QString& time, const QString& typeId, const QString& typeName,
                     const QString& place) {
    return WatchEvent{
        time, QDateTime::fromString(time, Qt::ISODate), typeId, typeName, "2", "Принято", "101000",
        place};
}

QString eventLine(const WatchEvent& event) {
    return QStringList{event.timeText,
                       event.time.isValid() ? QString::number(event.time.toMSecsSinceEpoch())
                                            : QStringLiteral("-"),
                       QString::number(event.time.isValid() ? event.time.offsetFromUtc() : -1),
                       event.typeId,
                       event.typeName,
                       event.attrId,
                       event.attrName,
                       event.placeIndex,
                       event.placeName}
        .join(u'|');
}

QString timeOf(const QDateTime& time) {
    return time.isValid() ? QString::number(time.toMSecsSinceEpoch()) : QStringLiteral("-");
}

// Everything the list keeps of each item, one text per item, archive
// included: what a copy must carry over unchanged.
QStringList snapshot(WatchStore& store) {
    QStringList lines;
    for (const WatchShelf shelf : {WatchShelf::Active, WatchShelf::Archive}) {
        const auto items = store.Items(shelf);
        if (!items.ok())
            return {items.error()};
        for (const WatchItem& listed : *items) {
            const auto record = store.Record(listed.number);
            if (!record.ok() || !record.value())
                return {record.error()};
            const WatchItemRecord& r = **record;
            QStringList events;
            for (const WatchEvent& event : r.events)
                events.append(eventLine(event));
            lines.append(QStringList{r.item.number, r.item.name, timeOf(r.item.addedAt),
                                     timeOf(r.item.archivedAt), timeOf(r.item.checkedAt),
                                     r.item.checkError, r.item.changedSinceSeen ? "unseen" : "seen",
                                     r.seenEvent ? eventLine(*r.seenEvent) : "none",
                                     events.join(u'\n')}
                             .join(u'\t'));
        }
    }
    return lines;
}

} // namespace

class TestWatchCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void copiesToTheServerAndBack();
    void anItemTheTargetHasKeepsItsName();
    void aFailureMidwayLeavesWholeItems();
    void refusedCalls_data();
    void refusedCalls();
    void aSourceWithoutAListIsLeftAlone_data();
    void aSourceWithoutAListIsLeftAlone();
    void theSameListReachedAnotherWay_data();
    void theSameListReachedAnotherWay();
    void theSettingsTlsModeHoldsForTheOtherList();

private:
    Run run(const QStringList& arguments, const QString& settingsList,
            const QStringList& variables = {}) const;
    // The server's address with the host spelt as given.
    QString serverAddress(const QString& host) const {
        return QStringLiteral("postgresql://%1@%2:%3/%4")
            .arg(PostgresServer::user(), host)
            .arg(m_server.port())
            .arg(m_database);
    }
    QString serverAddress() const { return serverAddress(QStringLiteral("127.0.0.1")); }
    // The test's database is as createDatabase made it.
    bool noTables() const {
        return m_server
            .execute(m_database, "DO $$ BEGIN IF EXISTS (SELECT 1 FROM information_schema.tables"
                                 " WHERE table_schema = 'public') THEN RAISE EXCEPTION"
                                 " 'tables made'; END IF; END $$")
            .isEmpty();
    }
    std::unique_ptr<WatchStore> openServer() const;
    std::unique_ptr<WatchStore> openFile(const QString& path) const;

    PostgresServer m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_personal;
    QString m_database;
    int m_databases = 0;
};

Run TestWatchCopy::run(const QStringList& arguments, const QString& settingsList,
                       const QStringList& variables) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("PGPASSWORD");
    environment.insert("HOME", m_folder->path());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_folder->filePath("no-bus"));
    environment.insert("PGPASSFILE", "/nonexistent");
    environment.insert("ZELMORA_WATCH_DATABASE", settingsList);
    environment.insert("ZELMORA_WATCH_DATABASE_PASSWORD", PostgresServer::password());
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_folder->path());
    program.start(ZELMORA_PROGRAM, QStringList{"watch", "copy"} + arguments);
    if (!program.waitForFinished(120000) || program.exitStatus() != QProcess::NormalExit)
        return {};
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

std::unique_ptr<WatchStore> TestWatchCopy::openServer() const {
    auto address = ParseWatchDatabaseAddress(serverAddress());
    if (!address.ok())
        return nullptr;
    auto store = WatchStore::Open(*address, PostgresServer::password());
    return store.ok() ? std::move(store).value() : nullptr;
}

std::unique_ptr<WatchStore> TestWatchCopy::openFile(const QString& path) const {
    auto store = WatchStore::Open(path);
    return store.ok() ? std::move(store).value() : nullptr;
}

void TestWatchCopy::initTestCase() {
    const QString failed = m_server.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// A personal list with what an item can hold: names with Cyrillic, quotes
// and a tab; an operation not looked at yet; two operations at the same
// moment; one whose time is no date; a failed last check; the archive.
void TestWatchCopy::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_database = QStringLiteral("shared_%1").arg(++m_databases);
    QVERIFY(m_server.createDatabase(m_database).isEmpty());
    m_personal = m_folder->filePath("личный список.sqlite");
    auto store = openFile(m_personal);
    QVERIFY(store);
    QVERIFY(store
                ->Add({{"RA644000005RU", "Иванов \"ООО «Ромашка»\"; заказ 'семь'"},
                       {"80082245123450", "Петров;\tсклад"},
                       {"RA123456785RU", "в архиве"}})
                .ok());
    const QDateTime checked = QDateTime::fromString("2024-03-02T12:00:00Z", Qt::ISODate);
    QVERIFY(store
                ->RecordCheck("RA644000005RU",
                              {operation("2024-03-01T10:00:00+03:00", "1", "Приём", "Москва"),
                               operation("2024-03-01T10:00:00+03:00", "8", "Сортировка", "Москва"),
                               operation("вчера", "8", "Обработка", "Тверь")},
                              checked, {})
                .ok());
    QVERIFY(
        store
            ->RecordCheck("RA644000005RU",
                          {operation("2024-03-03T08:30:00+05:00", "8", "Прибыло", "Екатеринбург")},
                          checked.addDays(1), {})
            .ok());
    QVERIFY(store
                ->RecordCheck("RA123456785RU",
                              {operation("2024-02-01T09:00:00+03:00", "2", "Вручение", "Казань")},
                              checked, {})
                .ok());
    QVERIFY(
        store->RecordCheck("RA123456785RU", {}, checked.addDays(2), "Сведения не найдены").ok());
    QVERIFY(store->SetArchived("RA123456785RU", true).ok());
}

void TestWatchCopy::copiesToTheServerAndBack() {
    auto personal = openFile(m_personal);
    QVERIFY(personal);
    const QStringList original = snapshot(*personal);
    QCOMPARE(original.size(), 3);
    // The item whose last operation came after the one looked at.
    QCOMPARE(original.filter("\tunseen\t").size(), 1);
    QVERIFY(original.filter("\tunseen\t").first().startsWith("RA644000005RU\t"));

    Run copy = run({"--to", serverAddress()}, m_personal);
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.err));
    QVERIFY2(copy.out.contains("Скопировано отправлений: 3 из 3 (новых 3, уже были в списке 0"),
             qPrintable(copy.out));
    QVERIFY2(copy.out.contains("добавлено операций: 5"), qPrintable(copy.out));
    auto server = openServer();
    QVERIFY(server);
    QCOMPARE(snapshot(*server), original);

    // Again: every item is there, every operation stored once.
    copy = run({"--to", serverAddress()}, m_personal);
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.err));
    QVERIFY2(copy.out.contains("новых 0, уже были в списке 3"), qPrintable(copy.out));
    QVERIFY2(copy.out.contains("добавлено операций: 0"), qPrintable(copy.out));
    QCOMPARE(snapshot(*server), original);

    // Back into a new personal list, whose settings name it.
    const QString back = m_folder->filePath("обратно.sqlite");
    copy = run({"--from", serverAddress()}, back);
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.err));
    QVERIFY2(copy.out.contains("новых 3"), qPrintable(copy.out));
    auto returned = openFile(back);
    QVERIFY(returned);
    QCOMPARE(snapshot(*returned), original);
    // The source of a copy is only read.
    QCOMPARE(snapshot(*personal), original);
}

void TestWatchCopy::anItemTheTargetHasKeepsItsName() {
    {
        auto server = openServer();
        QVERIFY(server);
        QVERIFY(server->Add("RA644000005RU", "Склад: Иванов").ok());
        QVERIFY(server
                    ->RecordCheck("RA644000005RU",
                                  {operation("2024-03-01T10:00:00+03:00", "1", "Приём", "Москва")},
                                  QDateTime::fromString("2024-03-01T12:00:00Z", Qt::ISODate), {})
                    .ok());
    }
    const Run copy = run({"--to", serverAddress()}, m_personal);
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.err));
    QVERIFY2(copy.out.contains("новых 2, уже были в списке 1"), qPrintable(copy.out));
    QVERIFY2(copy.out.contains("добавлено операций: 4"), qPrintable(copy.out));

    auto personal = openFile(m_personal);
    auto server = openServer();
    QVERIFY(personal && server);
    const auto mine = personal->Record("RA644000005RU");
    const auto shared = server->Record("RA644000005RU");
    QVERIFY(mine.ok() && mine.value() && shared.ok() && shared.value());
    QCOMPARE(shared.value()->item.name, QStringLiteral("Склад: Иванов"));
    QCOMPARE(shared.value()->events, mine.value()->events);
    // The later check, and the earlier adding, of the two lists.
    QCOMPARE(shared.value()->item.checkedAt, mine.value()->item.checkedAt);
    QVERIFY(shared.value()->item.addedAt <= mine.value()->item.addedAt);
    QCOMPARE(shared.value()->seenEvent, mine.value()->seenEvent);
}

// A server refusing one item of the second batch: the first batch is there
// whole, nothing of the second; the copy says so and fails, and a second run
// once the fault is gone brings the rest.
void TestWatchCopy::aFailureMidwayLeavesWholeItems() {
    constexpr int kItems = 450;
    {
        auto personal = openFile(m_personal);
        QVERIFY(personal);
        QList<NewWatchItem> many;
        for (int i = 0; i < kItems; ++i)
            many.append({QStringLiteral("1000000%1").arg(i, 7, 10, QLatin1Char('0')),
                         QStringLiteral("№ %1").arg(i)});
        QVERIFY(personal->Add(many).ok());
        QVERIFY(openServer());
    }
    const QString refused = QStringLiteral("10000000000300");
    QVERIFY(m_server
                .execute(m_database,
                         QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql"
                                        " AS $$ BEGIN IF NEW.number = '%1' THEN RAISE EXCEPTION"
                                        " 'no space left'; END IF; RETURN NEW; END $$")
                             .arg(refused))
                .isEmpty());
    QVERIFY(m_server
                .execute(m_database, "CREATE TRIGGER refuse BEFORE INSERT ON watch_items"
                                     " FOR EACH ROW EXECUTE FUNCTION refuse()")
                .isEmpty());

    Run copy = run({"--to", serverAddress()}, m_personal);
    QCOMPARE(copy.exitCode, 1);
    QVERIFY2(copy.err.contains("прервано") && copy.err.contains("no space left"),
             qPrintable(copy.err));
    QVERIFY2(copy.out.contains("Скопировано отправлений: 200 из 453"), qPrintable(copy.out));
    auto server = openServer();
    auto personal = openFile(m_personal);
    QVERIFY(server && personal);
    const QStringList whole = snapshot(*personal);
    const QStringList written = snapshot(*server);
    QCOMPARE(written.size(), 200);
    for (const QString& item : written)
        QVERIFY2(whole.contains(item), qPrintable(item));

    QVERIFY(m_server.execute(m_database, "DROP TRIGGER refuse ON watch_items").isEmpty());
    copy = run({"--to", serverAddress()}, m_personal);
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.err));
    QVERIFY2(copy.out.contains("новых 253, уже были в списке 200"), qPrintable(copy.out));
    QCOMPARE(snapshot(*server), whole);
}

void TestWatchCopy::refusedCalls_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The settings name "личный список.sqlite" in the working folder.
    QTest::newRow("onto itself") << QStringList{"--to", "личный список.sqlite"} << 1
                                 << "нельзя скопировать сам в себя";
    QTest::newRow("from itself, spelt otherwise")
        << QStringList{"--from", "./личный список.sqlite"} << 1 << "нельзя скопировать сам в себя";
    QTest::newRow("from a missing file") << QStringList{"--from", "other.sqlite"} << 1 << "Списка";
    QTest::newRow("no direction") << QStringList{"other.sqlite"} << 2 << "--to";
    QTest::newRow("both directions")
        << QStringList{"--to", "--from", "other.sqlite"} << 2 << "--from";
    QTest::newRow("no list") << QStringList{"--to"} << 2 << "copy";
    QTest::newRow("password in the address")
        << QStringList{"--to", "postgresql://zelmora:secret@127.0.0.1/db"} << 1 << "пароля";
    QTest::newRow("standard output") << QStringList{"--to", "-"} << 2 << "\"-\"";
    QTest::newRow("standard input") << QStringList{"--from", "-"} << 2 << "\"-\"";
}

void TestWatchCopy::refusedCalls() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QByteArray before = [this] {
        QFile file(m_personal);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const Run copy = run(arguments, m_personal);
    QCOMPARE(copy.exitCode, exitCode);
    QVERIFY2(copy.err.contains(message), qPrintable(copy.err));
    QVERIFY(copy.out.isEmpty());
    QFile file(m_personal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QVERIFY(!QFile::exists(m_folder->filePath("other.sqlite")));
    QVERIFY(!QFile::exists(m_folder->filePath("-")));
}

// A source that holds no list is refused, not given empty tables and copied
// as a list of none.
void TestWatchCopy::aSourceWithoutAListIsLeftAlone_data() {
    QTest::addColumn<bool>("server");
    QTest::newRow("an empty file") << false;
    QTest::newRow("a database without tables") << true;
}

void TestWatchCopy::aSourceWithoutAListIsLeftAlone() {
    QFETCH(bool, server);
    const QString empty = m_folder->filePath("пустой.sqlite");
    QFile file(empty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const Run copy = run({"--from", server ? serverAddress() : empty}, m_personal);
    QCOMPARE(copy.exitCode, 1);
    QVERIFY2(copy.err.contains("нет списка отслеживания"), qPrintable(copy.err));
    QVERIFY2(copy.err.contains(server ? m_database : QStringLiteral("пустой.sqlite")),
             qPrintable(copy.err));
    QVERIFY(copy.out.isEmpty());
    QCOMPARE(QFileInfo(empty).size(), 0);
    QCOMPARE(QDir(m_folder->path()).entryList({"пустой.sqlite*"}, QDir::Files),
             QStringList{"пустой.sqlite"});
    QVERIFY(noTables());
}

// One file under another name (a hard link), one server's database through
// another host name: each is still the list itself.
void TestWatchCopy::theSameListReachedAnotherWay_data() {
    QTest::addColumn<bool>("server");
    QTest::newRow("a file's hard link") << false;
    QTest::newRow("a server as localhost and 127.0.0.1") << true;
}

void TestWatchCopy::theSameListReachedAnotherWay() {
    QFETCH(bool, server);
    QString settingsList = m_personal;
    QString other = m_folder->filePath("ссылка.sqlite");
    if (server) {
        {
            auto shared = openServer();
            QVERIFY(shared);
            QVERIFY(shared->Add("RA644000005RU", "общий").ok());
        }
        settingsList = serverAddress();
        other = serverAddress("localhost");
    } else {
        std::error_code failed;
        std::filesystem::create_hard_link(m_personal.toStdU16String(), other.toStdU16String(),
                                          failed);
        QVERIFY2(!failed, failed.message().c_str());
    }
    for (const QString& direction : {QStringLiteral("--to"), QStringLiteral("--from")}) {
        const Run copy = run({direction, other}, settingsList);
        QCOMPARE(copy.exitCode, 1);
        QVERIFY2(copy.err.contains("нельзя скопировать сам в себя"), qPrintable(copy.err));
        QVERIFY(copy.out.isEmpty());
    }
}

// watch/database_sslmode is the TLS of every server a verb reaches: with
// verify-full and no authority's certificate at hand, localhost is not
// reached in the clear.
void TestWatchCopy::theSettingsTlsModeHoldsForTheOtherList() {
    const Run copy = run({"--to", serverAddress("localhost")}, m_personal,
                         {"ZELMORA_WATCH_DATABASE_SSLMODE=verify-full"});
    QCOMPARE(copy.exitCode, 1);
    QVERIFY2(copy.err.contains("root.crt"), qPrintable(copy.err));
    QVERIFY(noTables());
}

QTEST_GUILESS_MAIN(TestWatchCopy)
#include "test_watchcopy.moc"
