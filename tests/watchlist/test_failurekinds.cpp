// The kind of each failure to open or write a list, set where the database's
// error is at hand: real files and a real server, each turned away in one way.
// Callers branch on the kind (ask for a password, try again later, say the
// file is damaged), so a kind read wrongly sends a person the wrong way.

#include "postgresfixture.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchstore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both databases live on the one test server. The second differs only in the setting initTestCase
// gives it, which makes its sessions refuse writes.
constexpr char kDatabase[] = "kinds";
constexpr char kReadOnlyDatabase[] = "kinds_read_only";

// A failed check leaves only this helper: the test is marked as failed, but the caller carries on
// with its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A port nothing listens on: taken and let go again.
int closedPort() {
    // The system picks a free port, and the server gives it up when it goes out of scope on
    // return. Port 1 is the fallback when listening fails.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    return server.serverPort();
}

} // namespace

Q_DECLARE_METATYPE(FailureKind)

class TestFailureKinds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void files_data();
    void files();
    void server_data();
    void server();

private:
    // Started once in initTestCase and shared by the rows of server(); the folder holds the files
    // of files() and is removed with the test object.
    PostgresServer m_server;
    QTemporaryDir m_folder;
};

void TestFailureKinds::initTestCase() {
    const QString failed = m_server.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_server.createDatabase(QLatin1String(kDatabase)).isEmpty());
    QVERIFY(m_server.createDatabase(QLatin1String(kReadOnlyDatabase)).isEmpty());
    // The setting applies to sessions opened after it, so it is made from the postgres database
    // before any row connects.
    QCOMPARE(m_server.execute(QStringLiteral("postgres"),
                              QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only "
                                             "= on")
                                  .arg(QLatin1String(kReadOnlyDatabase))),
             QString());
    // The PostgreSQL client library takes a password from PGPASSWORD or a password file when none
    // is given. With these left in place, the row without a password could log in or fail with
    // another kind.
    qunsetenv("PGPASSWORD");
    qunsetenv("ZELMORA_WATCH_DATABASE_PASSWORD");
    qputenv("PGPASSFILE", "/nonexistent");
}

void TestFailureKinds::files_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<FailureKind>("kind");
    QTest::newRow("bytes of no database") << "garbage" << FailureKind::Damaged;
    QTest::newRow("a database cut short") << "truncated" << FailureKind::Damaged;
    QTest::newRow("written by a newer version") << "newer" << FailureKind::NewerSchema;
    QTest::newRow("a folder by the list's name") << "folder" << FailureKind::Other;
}

// Puts a file into the state the row names, then expects Open to fail with the row's kind. The
// setup word also names the file, so no row meets another's leftovers.
void TestFailureKinds::files() {
    QFETCH(QString, setup);
    QFETCH(FailureKind, kind);
    const QString path = m_folder.filePath(setup + QStringLiteral(".sqlite"));
    if (setup == QLatin1String("garbage")) {
        writeFile(path, QByteArray(8192, 'x'));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        {
            // The inner block closes the store before the file is changed from outside. The 200
            // items, RA644000001RU to RA644000200RU, make the file big enough that cutting it in
            // half loses real content.
            auto store = WatchStore::Open(path);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            for (int i = 0; i < 200; ++i)
                QVERIFY((*store)->Add(QStringLiteral("RA%1RU").arg(644000001 + i), "x").ok());
        }
        if (setup == QLatin1String("newer")) {
            const QString name = QStringLiteral("newer-") + setup;
            {
                // The connection object must be gone before removeDatabase is called, or Qt warns
                // that the connection is still in use; hence the block.
                QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                raw.setDatabaseName(path);
                QVERIFY(raw.open());
                // One above the version this build knows is the smallest step that makes the list
                // newer; everything else in the file stays valid.
                QVERIFY(QSqlQuery(raw).exec(
                    QStringLiteral("UPDATE watch_meta SET value = '%1' WHERE name = "
                                   "'schema_version'")
                        .arg(CurrentSchemaVersion() + 1)));
                raw.close();
            }
            QSqlDatabase::removeDatabase(name);
        } else {
            QFile file(path);
            // The start of the file survives, so it still looks like an SQLite database, unlike
            // the garbage file, but the pages of its second half are missing.
            QVERIFY(file.resize(file.size() / 2));
        }
    }
    const auto opened = WatchStore::Open(path);
    QVERIFY(!opened.ok());
    QCOMPARE(opened.failureKind(), kind);
}

void TestFailureKinds::server_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<FailureKind>("kind");
    const QString right = PostgresServer::password();
    // Each row spoils one thing and leaves the others right, so the kind can come only from that
    // one.
    QTest::newRow("no password given") << kDatabase << "" << true << FailureKind::NoPassword;
    QTest::newRow("a wrong password")
        << kDatabase << "wrong" << true << FailureKind::RefusedPassword;
    QTest::newRow("no such database") << "kinds_gone" << right << true << FailureKind::DatabaseGone;
    QTest::newRow("nothing listening") << kDatabase << right << false << FailureKind::Unreachable;
    // The login succeeds here; the failure comes from the database's read-only setting.
    QTest::newRow("a database that takes no writes")
        << kReadOnlyDatabase << right << true << FailureKind::ReadOnly;
}

void TestFailureKinds::server() {
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(bool, listening);
    QFETCH(FailureKind, kind);
    // closedPort() runs only for the row where nothing listens, just before the attempt, which
    // leaves little time for something else to take the port.
    const WatchDatabaseAddress address{SqlDatabaseKind::Postgresql,
                                       {},
                                       PostgresServer::user(),
                                       QStringLiteral("127.0.0.1"),
                                       listening ? m_server.port() : closedPort(),
                                       database,
                                       {}};
    const auto opened = WatchStore::Open(address, password);
    QVERIFY(!opened.ok());
    QVERIFY(!password.isEmpty() || !opened.error().contains(PostgresServer::password()));
    QCOMPARE(opened.failureKind(), kind);
}

QTEST_GUILESS_MAIN(TestFailureKinds)
#include "test_failurekinds.moc"
