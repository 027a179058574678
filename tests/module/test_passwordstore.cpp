// The keyring store where no keyring answers (as on a build machine): every
// call ends within its time limit and nothing is found.

#include "common/modulefilename.h"
#include "reportview/keyringloader.h"
#include "reportview/programmodule.h"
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
    ProgramModule module({QStringLiteral(ZELMORA_TEST_MODULE_DIR)});
    const std::shared_ptr<PasswordStore> keyring =
        LoadKeyringStore(module, std::chrono::milliseconds(1500));
    QVERIFY(module.isLoaded()); // the keyring itself, not the stand-in for a missing module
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
