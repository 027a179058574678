// The window's prompt for the shared list's password, against a real server
// with a password login: asked once when the server wants a password no
// source has, remembered in the keyring only when taken, a refused keyring
// entry removed before asking.

#include "gui/watch/watchdatabaselogin.h"
#include "memorypasswordstore.h"
#include "postgresfixture.h"
#include "recordingdialogs.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchstore.h"

#include <QApplication>
#include <QTest>

namespace {

const QString kDatabase = QStringLiteral("login_cases");

// A null string, not merely an empty one, means the prompt is cancelled. QString() gives
// std::nullopt, while "" would be answered as an empty password.
std::optional<Dialogs::PasswordAnswer> answer(const QString& typed, bool remember) {
    if (typed.isNull())
        return std::nullopt;
    return Dialogs::PasswordAnswer{typed, remember};
}

} // namespace

class TestWatchDatabaseLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void prompt_data();
    void prompt();
    void askedOncePerRun();

private:
    // Built at each call, so the port is that of the server initTestCase() has started.
    WatchDatabaseAddress address() const {
        return WatchDatabaseAddress{SqlDatabaseKind::Postgresql,
                                    {},
                                    PostgresServer::user(),
                                    QStringLiteral("127.0.0.1"),
                                    m_server.port(),
                                    kDatabase,
                                    {}};
    }
    QString entry() const {
        return PostgresServer::user() + QStringLiteral("@127.0.0.1:%1").arg(m_server.port());
    }

    PostgresServer m_server;
};

void TestWatchDatabaseLogin::initTestCase() {
    // start() returns the error's text, empty on success. When a check in initTestCase() fails,
    // QTest runs none of the test functions.
    const QString failed = m_server.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_server.createDatabase(kDatabase).isEmpty());
    // libpq reads PGPASSWORD and the file named by PGPASSFILE by itself. A password found there
    // would open the database without the prompt these cases count.
    qunsetenv("PGPASSWORD");
    qunsetenv("ZELMORA_WATCH_DATABASE_PASSWORD");
    qputenv("PGPASSFILE", "/nonexistent");
}

void TestWatchDatabaseLogin::prompt_data() {
    QTest::addColumn<QString>("kept");  // the keyring's entry before; empty: none
    QTest::addColumn<QString>("typed"); // null: the prompt is cancelled
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QString>("keptAfter"); // empty: no entry
    const QString right = PostgresServer::password();
    QTest::newRow("kept: no prompt") << right << QString() << false << true << 0 << right;
    QTest::newRow("typed and remembered") << "" << right << true << true << 1 << right;
    QTest::newRow("typed for the run") << "" << right << false << true << 1 << "";
    QTest::newRow("cancelled") << "" << QString() << false << false << 1 << "";
    // The box to remember is ticked, yet nothing may be kept: the server refuses "wrong", so the
    // keyring must stay without an entry.
    QTest::newRow("typed wrong") << ""
                                 << "wrong" << true << false << 1 << "";
    // "stale" is tried first and refused, the one prompt then takes the right password, and the
    // entry ends up holding that one.
    QTest::newRow("refused entry replaced") << "stale" << right << true << true << 1 << right;
}

void TestWatchDatabaseLogin::prompt() {
    QFETCH(QString, kept);
    QFETCH(QString, typed);
    QFETCH(bool, remember);
    QFETCH(bool, opens);
    QFETCH(int, prompts);
    QFETCH(QString, keptAfter);
    auto keyring = std::make_shared<MemoryPasswordStore>();
    if (!kept.isEmpty())
        keyring->entries[entry()] = kept;
    RecordingDialogs dialogs;
    // Queued in the row that expects no prompt too, where the count of prompts below shows it was
    // not used.
    dialogs.queuePasswordAnswer(answer(typed, remember));
    // The environment passed is empty, so the password has to come from the keyring or from the
    // prompt.
    WatchDatabasePassword password(
        address(), [keyring] { return keyring; }, QProcessEnvironment());

    const auto opened = OpenWatchDatabaseAsking(password, dialogs, nullptr);
    QVERIFY2(opened.ok() == opens, qPrintable(opened.error()));
    QCOMPARE(dialogs.passwordPrompts(), prompts);
    // The count is compared before operator[] is used, because operator[] would itself create a
    // missing entry.
    QCOMPARE(keyring->entries.count(entry()) == 1, !keptAfter.isEmpty());
    if (!keptAfter.isEmpty())
        QCOMPARE(keyring->entries[entry()], keptAfter);
    if (prompts > 0) {
        const auto asked = dialogs.ofKind(RecordingDialogs::Shown::Kind::Password).first();
        QVERIFY2(asked.text.contains(PostgresServer::user()) &&
                     asked.text.contains(QStringLiteral("127.0.0.1:%1").arg(m_server.port())),
                 qPrintable(asked.text));
    }
    // Checked in every row, failed ones included: no box may show the server's password.
    for (const RecordingDialogs::Shown& shown : std::as_const(dialogs.shown))
        QVERIFY(!shown.text.contains(PostgresServer::password()));
}

// Once taken, the password serves every later connection of the run
// without a prompt, as the service password does.
void TestWatchDatabaseLogin::askedOncePerRun() {
    auto keyring = std::make_shared<MemoryPasswordStore>();
    RecordingDialogs dialogs;
    // Not remembered, so the later connections cannot owe their success to a keyring entry. The
    // password object has to hold it.
    dialogs.queuePasswordAnswer(answer(PostgresServer::password(), false));
    WatchDatabasePassword password(
        address(), [keyring] { return keyring; }, QProcessEnvironment());
    QVERIFY(OpenWatchDatabaseAsking(password, dialogs, nullptr).ok());
    QVERIFY(OpenWatchDatabaseAsking(password, dialogs, nullptr).ok());
    // This connection bypasses the asking function and takes what the password object holds after
    // the first prompt.
    QVERIFY(WatchStore::Open(address(), password.password()).ok());
    QCOMPARE(dialogs.passwordPrompts(), 1);
}

QTEST_MAIN(TestWatchDatabaseLogin)
#include "test_watchdatabaselogin.moc"
