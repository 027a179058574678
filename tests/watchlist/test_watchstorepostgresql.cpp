// The watch list on a PostgreSQL server of the test's own: what only a
// server brings (a login, a database that may be missing, TLS, several
// programs making the schema at once) and a newer schema refused unwritten.

#include "postgresfixture.h"
#include "watchlist/watchstore.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <thread>

namespace {

// Opens watch lists on one PostgreSQL server, which initTestCase starts and the slots share
// through m_server, and checks the error text or the data that comes back. addressOf fills in the
// server's own user and localhost, while the password goes to WatchStore::Open separately. Cases
// that need a database make one under their own name, so none meets another's tables. Where a case
// needs a state that WatchStore would not produce, it writes it with raw SQL through execute. An
// empty string from start, createDatabase or execute means success.
WatchDatabaseAddress addressOf(int port, const QString& database,
                               const QString& sslMode = QStringLiteral("verify-full")) {
    return WatchDatabaseAddress{SqlDatabaseKind::Postgresql,
                                {},
                                PostgresServer::user(),
                                QStringLiteral("localhost"),
                                port,
                                database,
                                sslMode};
}

} // namespace

class TestWatchStorePostgresql : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString failed = m_server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // libpq reads this variable for the root certificate. verify-full, the default of
        // addressOf, and verify-ca both need it, so it is set before the first Open.
        qputenv("PGSSLROOTCERT", m_server.certificate().toLocal8Bit());
        // The tests give the password themselves.
        qunsetenv("PGPASSWORD");
        qunsetenv("ZELMORA_WATCH_DATABASE_PASSWORD");
        // libpq looks up a missing password in this file, by default one in the home directory. A
        // path that does not exist keeps a developer's own entries out of the tests.
        qputenv("PGPASSFILE", "/nonexistent");
    }

    void aRefusedLoginNamesTheServer() {
        QVERIFY(m_server.createDatabase(QStringLiteral("login_case")).isEmpty());
        const auto opened = WatchStore::Open(addressOf(m_server.port(), "login_case"),
                                             QStringLiteral("wrong-password"));
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().contains(QStringLiteral("localhost:%1").arg(m_server.port())),
                 qPrintable(opened.error()));
        // These words are the server's own, so the test needs its messages in English and shows
        // that Open passes them on.
        QVERIFY2(opened.error().contains(QLatin1String("password authentication failed")),
                 qPrintable(opened.error()));
        // The error may quote the server's answer but must not repeat the password that was tried.
        QVERIFY(!opened.error().contains(QLatin1String("wrong-password")));
        // The right one then works: nothing was left half open.
        QVERIFY(
            WatchStore::Open(addressOf(m_server.port(), "login_case"), m_server.password()).ok());
    }

    void aMissingDatabaseNamesIt() {
        // The password is right and no createDatabase comes first, so the database is the one
        // thing that can fail.
        const auto opened =
            WatchStore::Open(addressOf(m_server.port(), "no_such_list"), m_server.password());
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().contains(
                     QStringLiteral("localhost:%1/no_such_list").arg(m_server.port())),
                 qPrintable(opened.error()));
        QVERIFY2(opened.error().contains(QLatin1String("does not exist")),
                 qPrintable(opened.error()));
    }

    // The server's certificate names localhost, not 127.0.0.1: verify-full
    // checks the name, verify-ca only the certificate.
    void theServerNameIsChecked() {
        QVERIFY(m_server.createDatabase(QStringLiteral("tls_case")).isEmpty());
        WatchDatabaseAddress address = addressOf(m_server.port(), "tls_case");
        // Still the same server over loopback; only the name to be matched against the certificate
        // changes.
        address.host = QStringLiteral("127.0.0.1");
        const auto opened = WatchStore::Open(address, m_server.password());
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().contains(QLatin1String("127.0.0.1")), qPrintable(opened.error()));
        QVERIFY2(opened.error().contains(QLatin1String("does not match")),
                 qPrintable(opened.error()));
        // Host, port and password stay the same, so success here shows that the name alone caused
        // the refusal above.
        address.sslMode = QStringLiteral("verify-ca");
        const auto relaxed = WatchStore::Open(address, m_server.password());
        QVERIFY2(relaxed.ok(), qPrintable(relaxed.error()));
    }

    // 192.0.2.1 is a documentation address no one answers: a connection
    // attempt would hang until connect_timeout; the refusal comes at once.
    void plainTcpToAnotherComputerIsRefusedBeforeConnecting() {
        // Started before Open, so the limit below covers the whole call, parsing of the address
        // included.
        QElapsedTimer timer;
        timer.start();
        const auto opened =
            WatchStore::Open(QStringLiteral("postgresql://clerk@192.0.2.1:%1/watch?sslmode=disable")
                                 .arg(m_server.port()));
        QVERIFY(!opened.ok());
        // The text says "without encryption": the refusal is about sslmode=disable, not a network
        // error.
        QVERIFY2(opened.error().contains(QStringLiteral("без шифрования")),
                 qPrintable(opened.error()));
        QVERIFY(timer.elapsed() < 2000);
    }

    void twoProgramsMakeTheSchemaAtOnce() {
        // Each round needs a new database, since a schema already made would leave the openers
        // nothing to race for.
        for (int round = 0; round < 5; ++round) {
            const QString database = QStringLiteral("together_%1").arg(round);
            QVERIFY(m_server.createDatabase(database).isEmpty());
            // Each thread writes only its own element and the strings are read after the joins, so
            // no lock is needed. QVERIFY inside a thread would merely return from the lambda,
            // hence the texts.
            QString errors[4];
            std::thread openers[4];
            for (int i = 0; i < 4; ++i)
                openers[i] = std::thread([&, i] {
                    // Opened inside the thread because a Qt SQL connection may be used only by the
                    // thread that made it. The numbers differ in the last digit: i = 2 adds
                    // RA644000002RU.
                    const auto opened =
                        WatchStore::Open(addressOf(m_server.port(), database), m_server.password());
                    if (!opened.ok())
                        errors[i] = opened.error();
                    else if (!(*opened)->Add(QStringLiteral("RA64400000%1RU").arg(i), {}).ok())
                        errors[i] = QStringLiteral("add failed");
                });
            for (std::thread& opener : openers)
                opener.join();
            for (const QString& error : errors)
                QVERIFY2(error.isEmpty(), qPrintable(error));
            const auto store =
                WatchStore::Open(addressOf(m_server.port(), database), m_server.password());
            QVERIFY(store.ok());
            // One item from each opener: a schema made twice over the first could have dropped
            // some of them.
            QCOMPARE((*store)->Items(WatchShelf::Active)->size(), 4);
        }
    }

    void aNewerSchemaIsRefusedUnwritten() {
        const QString database = QStringLiteral("newer_case");
        QVERIFY(m_server.createDatabase(database).isEmpty());
        // Makes the schema with its version row. The store is a temporary, gone at the end of the
        // statement, before the raw UPDATE.
        QVERIFY(WatchStore::Open(addressOf(m_server.port(), database), m_server.password()).ok());
        // Counted from the current version, so it stays too new when the schema grows: with 5
        // current, 6 is written.
        const int newer = CurrentSchemaVersion() + 1;
        QVERIFY(m_server
                    .execute(database, QStringLiteral("UPDATE watch_meta SET value = '%1'"
                                                      " WHERE name = 'schema_version'")
                                           .arg(newer))
                    .isEmpty());
        const auto opened =
            WatchStore::Open(addressOf(m_server.port(), database), m_server.password());
        QVERIFY(!opened.ok());
        // The address in the message has user, host, port and database. The user is spelled out
        // here, so this holds while PostgresServer::user() is zelmora.
        QVERIFY2(opened.error().contains(QStringLiteral("postgresql://zelmora@localhost:%1/%2")
                                             .arg(m_server.port())
                                             .arg(database)),
                 qPrintable(opened.error()));
        QVERIFY2(opened.error().contains(QStringLiteral("версия данных %1").arg(newer)),
                 qPrintable(opened.error()));
        // Still the newer version: nothing was written over it.
        QVERIFY(m_server
                    .execute(database, QStringLiteral("DO $$ BEGIN IF (SELECT value FROM watch_meta"
                                                      " WHERE name = 'schema_version') <> '%1'"
                                                      " THEN RAISE 'rewritten'; END IF; END $$")
                                           .arg(newer))
                    .isEmpty());
    }

    void aForeignDatabaseIsRefused() {
        const QString database = QStringLiteral("foreign_case");
        QVERIFY(m_server.createDatabase(database).isEmpty());
        // An empty database would simply be given the schema; a single table of something else is
        // what makes this one foreign.
        QVERIFY(
            m_server.execute(database, QStringLiteral("CREATE TABLE invoices (id INT)")).isEmpty());
        const auto opened =
            WatchStore::Open(addressOf(m_server.port(), database), m_server.password());
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().contains(QStringLiteral("другой программы")),
                 qPrintable(opened.error()));
        QVERIFY(m_server.execute(database, QStringLiteral("SELECT 1 FROM invoices")).isEmpty());
        // This SELECT has to fail: had Open made its tables before refusing, watch_meta would
        // exist.
        QVERIFY(!m_server.execute(database, QStringLiteral("SELECT 1 FROM watch_meta")).isEmpty());
    }

private:
    // Lives as long as the test object, so databases made by one slot are still there for the
    // next. A new case needs a name not yet used.
    PostgresServer m_server;
};

QTEST_GUILESS_MAIN(TestWatchStorePostgresql)
#include "test_watchstorepostgresql.moc"
