// The keyring store where no keyring answers (as on a build machine): every
// call ends within its time limit and nothing is found.

#include "keyring/keyringpasswordstore.h"
#include "tracking/passwordstore.h"

#include <QElapsedTimer>
#include <QTest>

class TestPasswordStore : public QObject {
    Q_OBJECT

private slots:
    void entryIsLoginAtHost();
    void silentKeyringDoesNotHold();
};

void TestPasswordStore::entryIsLoginAtHost() {
    QCOMPARE(PasswordEntryName(QStringLiteral("post"), QStringLiteral("127.0.0.1:8080")),
             QStringLiteral("post@127.0.0.1:8080"));
}

void TestPasswordStore::silentKeyringDoesNotHold() {
    // No session bus in the test environment: the keyring cannot answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelmora-test-bus");
    const std::shared_ptr<PasswordStore> keyring =
        MakeKeyringStore(std::chrono::milliseconds(1500));
    PasswordStore& store = *keyring;
    const QString entry = QStringLiteral("post@zelmora-test.invalid");
    QElapsedTimer timer;
    timer.start();
    store.write(entry, QStringLiteral("Abc12345"));
    QCOMPARE(store.read(entry), std::nullopt);
    store.remove(entry);
    QVERIFY2(timer.elapsed() < 3 * 1500 + 1000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestPasswordStore)
#include "test_passwordstore.moc"
