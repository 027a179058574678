// Where the shared list's password comes from, against a real server with a
// password login: the environment, PGPASSFILE, the keyring entry user@host:port
// (an in-memory keyring here), a typed one; what a refusal does to each.

#include "memorypasswordstore.h"
#include "postgresfixture.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The name is used three times and has to agree: the database created at start-up, the address
// every case connects to, and the third field of the password file line, which libpq matches
// against the connection.
const QString kDatabase = QStringLiteral("password_cases");

} // namespace

// One server and one password file serve all the cases, while each case builds its own keyring and
// its own WatchDatabasePassword, so a removed entry or a typed password does not leak into the
// next. The process environment is the other shared state, which init() resets. The last two tests
// only classify message texts and use no connection.
class TestWatchDatabasePassword : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sources_data();
    void sources();
    void typedPassword_data();
    void typedPassword();
    void refusalsReadFromTheServersMessages_data();
    void refusalsReadFromTheServersMessages();
    void serverOutOfReachReadFromTheMessages_data();
    void serverOutOfReachReadFromTheMessages();

private:
    WatchDatabaseAddress address() const;

    PostgresServer m_server;
    // Removes the password file along with the folder when the test object goes away.
    QTemporaryDir m_folder;
    QString m_passFile;
};

// Built on each call because the port is known only once m_server has started, so initTestCase()
// has to come first.
WatchDatabaseAddress TestWatchDatabasePassword::address() const {
    return WatchDatabaseAddress{SqlDatabaseKind::Postgresql,
                                {},
                                PostgresServer::user(),
                                QStringLiteral("127.0.0.1"),
                                m_server.port(),
                                kDatabase,
                                {}};
}

void TestWatchDatabasePassword::initTestCase() {
    const QString failed = m_server.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_server.createDatabase(kDatabase).isEmpty());
    // libpq reads PGPASSWORD by itself and prefers it to the password file. A value inherited from
    // the developer's shell would let cases open that are meant to fail.
    qunsetenv("PGPASSWORD");
    qunsetenv("ZELMORA_WATCH_DATABASE_PASSWORD");
    m_passFile = m_folder.filePath(QStringLiteral("pgpass"));
    QFile file(m_passFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The pgpass format is host:port:database:user:password, and libpq uses the line only when the
    // first four match the connection. The port goes in by itself; the other three are filled in
    // one call, so a percent sign in one value is not taken for a placeholder.
    file.write(QStringLiteral("127.0.0.1:%1:%2:%3:%4\n")
                   .arg(m_server.port())
                   .arg(kDatabase, PostgresServer::user(), PostgresServer::password())
                   .toUtf8());
    file.close();
    // On Unix, libpq ignores a password file that group or others can access, so without this the
    // PGPASSFILE row would find no password.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

// Runs before every data row, so it undoes the PGPASSFILE that sources() may have set. Unsetting
// the variable would not do: libpq would then fall back to the password file in the user's home.
void TestWatchDatabasePassword::init() {
    qputenv("PGPASSFILE", "/nonexistent");
}

void TestWatchDatabasePassword::sources_data() {
    QTest::addColumn<QString>("environment"); // ZELMORA_WATCH_DATABASE_PASSWORD
    QTest::addColumn<bool>("passFile");
    QTest::addColumn<QString>("kept"); // the keyring's entry; empty: none
    QTest::addColumn<bool>("opens");
    // Tells a source that was skipped from one that was tried: 0 means the search ended before the
    // keyring, 1 that it was asked once, even if it had no entry.
    QTest::addColumn<int>("keyringReads");
    QTest::addColumn<bool>("entryRemoved");
    QTest::addColumn<bool>("wantsPassword");
    const QString right = PostgresServer::password();
    // The wrong keyring entry makes the order visible: opening with 0 reads can only have come
    // from the environment's password.
    QTest::newRow("environment first") << right << false << "wrong" << true << 0 << false << false;
    // A password from the environment stays: the user set it, and a prompt
    // would not change it.
    QTest::newRow("wrong environment") << "wrong" << false << right << false << 0 << false << false;
    QTest::newRow("PGPASSFILE before the keyring")
        << "" << true << "wrong" << true << 0 << false << false;
    QTest::newRow("keyring") << "" << false << right << true << 1 << false << false;
    // The refusal has two effects here: the stale entry goes, so it is not tried again on the next
    // run, and a prompt is wanted.
    QTest::newRow("refused keyring entry removed")
        << "" << false << "wrong" << false << 1 << true << true;
    QTest::newRow("nothing anywhere") << "" << false << "" << false << 1 << false << true;
}

void TestWatchDatabasePassword::sources() {
    QFETCH(QString, environment);
    QFETCH(bool, passFile);
    QFETCH(QString, kept);
    QFETCH(bool, opens);
    QFETCH(int, keyringReads);
    QFETCH(bool, entryRemoved);
    QFETCH(bool, wantsPassword);
    // libpq looks this up in the real process environment, so it cannot go through the variables
    // object passed below.
    if (passFile)
        qputenv("PGPASSFILE", m_passFile.toLocal8Bit());
    // Shared with the lambda, which hands out this same instance, so the counters can be read here
    // after open().
    auto keyring = std::make_shared<MemoryPasswordStore>();
    // The key holds no database name, and must be spelled exactly as the code under test spells it
    // or the prepared entry is never found.
    const QString entry =
        PostgresServer::user() + QStringLiteral("@127.0.0.1:%1").arg(m_server.port());
    if (!kept.isEmpty())
        keyring->entries[entry] = kept;
    // Starts empty rather than as a copy of the process environment, so a row sees just what it
    // inserts.
    QProcessEnvironment variables;
    if (!environment.isEmpty())
        variables.insert(QStringLiteral("ZELMORA_WATCH_DATABASE_PASSWORD"), environment);

    WatchDatabasePassword password(
        address(), [keyring] { return keyring; }, variables);
    const auto opened = password.open();
    QVERIFY2(opened.ok() == opens, qPrintable(opened.error()));
    QCOMPARE(keyring->reads, keyringReads);
    QCOMPARE(keyring->removed.contains(entry), entryRemoved);
    // An entry should remain only if there was one and it was not removed: "wrong" refused gives
    // 0, "wrong" bypassed by the environment stays at 1.
    QCOMPARE(keyring->entries.count(entry) == 1, !kept.isEmpty() && !entryRemoved);
    QCOMPARE(password.wantsPassword(), wantsPassword);
    if (!opened.ok()) {
        QVERIFY2(opened.error().contains(QStringLiteral("127.0.0.1:%1").arg(m_server.port())),
                 qPrintable(opened.error()));
        // Empty values are skipped because every string contains the empty one, which would fail
        // the check.
        for (const QString& secret : {environment, kept})
            if (!secret.isEmpty())
                QVERIFY(!opened.error().contains(secret));
    }
}

void TestWatchDatabasePassword::typedPassword_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("kept");
    const QString right = PostgresServer::password();
    QTest::newRow("remembered once taken") << right << true << true << true;
    QTest::newRow("for this run only") << right << false << true << false;
    // A refused password never reaches the keyring, whatever was chosen.
    QTest::newRow("refused") << "wrong" << true << false << false;
}

void TestWatchDatabasePassword::typedPassword() {
    QFETCH(QString, typed);
    QFETCH(bool, remember);
    QFETCH(bool, opens);
    QFETCH(bool, kept);
    auto keyring = std::make_shared<MemoryPasswordStore>();
    WatchDatabasePassword password(
        address(), [keyring] { return keyring; }, QProcessEnvironment());
    // With no source filled, the first open has to fail; that failure is what raises the wish for
    // a password.
    QVERIFY(!password.open().ok());
    QVERIFY(password.wantsPassword());
    password.setTyped(typed, remember);
    // Typing settles the wish at once, before the server has judged the password.
    QVERIFY(!password.wantsPassword());
    const auto opened = password.open();
    QVERIFY2(opened.ok() == opens, qPrintable(opened.error()));
    const QString entry =
        PostgresServer::user() + QStringLiteral("@127.0.0.1:%1").arg(m_server.port());
    QCOMPARE(keyring->entries.count(entry) == 1, kept);
    if (kept)
        QCOMPARE(keyring->entries[entry], typed);
    // Taken: kept for the run, for the refresh's own connections. Refused:
    // dropped, and the next open may ask again.
    QCOMPARE(password.password(), opens ? typed : QString());
    QCOMPARE(password.wantsPassword(), !opens);
    // The single read belongs to the first open; the second uses the typed password without asking
    // the keyring again.
    QCOMPARE(keyring->reads, 1);
}

void TestWatchDatabasePassword::refusalsReadFromTheServersMessages_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("refusal");
    // This text comes from libpq on the client side, when the server asks for a password and there
    // is none to send.
    QTest::newRow("no password")
        << "connection to server at \"127.0.0.1\", port 5432 failed: fe_sendauth: no password "
           "supplied"
        << int(WatchLoginRefusal::NoPassword);
    QTest::newRow("english server") << "FATAL:  password authentication failed for user \"zelmora\""
                                    << int(WatchLoginRefusal::WrongPassword);
    // A server translates its messages by its own locale, severity word included, so matching
    // English text alone would miss this refusal.
    QTest::newRow("russian server")
        << "ВАЖНО:  пользователь \"zelmora\" не прошёл проверку подлинности (по паролю)"
        << int(WatchLoginRefusal::WrongPassword);
    QTest::newRow("missing database")
        << "FATAL:  database \"nope\" does not exist" << int(WatchLoginRefusal::Other);
    // The word "refused" alone must not count as a login refusal: no login took place.
    QTest::newRow("no server") << "Connection refused" << int(WatchLoginRefusal::Other);
}

void TestWatchDatabasePassword::refusalsReadFromTheServersMessages() {
    QFETCH(QString, message);
    QFETCH(int, refusal);
    QCOMPARE(int(WatchLoginRefusalOf(message)), refusal);
}

// Only a server out of reach is worth trying again by itself; a refusal
// waits for someone to act.
void TestWatchDatabasePassword::serverOutOfReachReadFromTheMessages_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("refused") << "connection to server at \"127.0.0.1\", port 5432 failed: "
                                "Connection refused\n\tIs the server running on that host and "
                                "accepting TCP/IP connections?"
                             << true;
    QTest::newRow("refused, russian")
        << "подключиться к серверу \"127.0.0.1\", порту 5432 не удалось: В соединении "
           "отказано\n\tСервер действительно работает по данному адресу и принимает "
           "TCP-соединения?"
        << true;
    // FATAL does not decide the matter: this row and the wrong password below both begin with it,
    // yet only this one passes by itself.
    QTest::newRow("shutting down") << "FATAL:  the database system is shutting down" << true;
    QTest::newRow("starting, russian") << "ВАЖНО:  система баз данных запускается" << true;
    QTest::newRow("no answer") << "timeout expired" << true;
    QTest::newRow("not yet accepting")
        << "FATAL:  the database system is not yet accepting connections" << true;
    // The database is abbreviated here, unlike in the other Russian rows, so one shared phrase
    // would not cover them all.
    QTest::newRow("not yet accepting, russian")
        << "ВАЖНО:  система БД ещё не принимает подключения" << true;
    QTest::newRow("recovery, russian")
        << "ВАЖНО:  система баз данных в режиме восстановления" << true;
    QTest::newRow("too many clients") << "FATAL:  sorry, too many clients already" << true;
    QTest::newRow("too many clients, russian")
        << "ВАЖНО:  извините, уже слишком много клиентов" << true;
    QTest::newRow("a name not resolved yet")
        << "could not translate host name \"db.office\" to address: Temporary failure in name "
           "resolution"
        << true;
    QTest::newRow("a name not resolved yet, russian")
        << "не удалось преобразовать имя сервера \"db.office\" в адрес: Временный сбой в "
           "разрешении имен"
        << true;
    // Paired with the certificate row at the end: a broken TLS connection may work next time, a
    // mismatched certificate name will not.
    QTest::newRow("TLS cut by the network") << "SSL SYSCALL error: EOF detected" << true;
    QTest::newRow("no route, russian")
        << "подключиться к серверу \"10.0.0.5\", порту 5432 не удалось: Нет маршрута до узла"
        << true;
    QTest::newRow("password") << "FATAL:  password authentication failed for user \"zelmora\""
                              << false;
    QTest::newRow("no password") << "fe_sendauth: no password supplied" << false;
    QTest::newRow("missing database") << "FATAL:  database \"nope\" does not exist" << false;
    QTest::newRow("certificate") << "server certificate for \"db\" does not match host name"
                                 << false;
}

void TestWatchDatabasePassword::serverOutOfReachReadFromTheMessages() {
    QFETCH(QString, message);
    QFETCH(bool, unreachable);
    QCOMPARE(WatchServerUnreachable(message), unreachable);
}

QTEST_GUILESS_MAIN(TestWatchDatabasePassword)
#include "test_watchdatabasepassword.moc"
