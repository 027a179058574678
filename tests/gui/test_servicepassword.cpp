// Where the service password of a run comes from, and what a refusal by the
// service (forget) does to it and to its keyring entry.

#include "gui/servicepassword.h"
#include "memorypasswordstore.h"
#include "recordingdialogs.h"

#include <QApplication>
#include <QTest>

class TestServicePassword : public QObject {
    Q_OBJECT

private slots:
    void forgetAfterRefusal_data();
    void forgetAfterRefusal();
};

void TestServicePassword::forgetAfterRefusal_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("entryRemoved");
    QTest::addColumn<bool>("askedAgain");
    QTest::newRow("environment") << "environment" << false << false;
    QTest::newRow("keyring") << "keyring" << true << true;
    QTest::newRow("typed and remembered") << "remembered" << true << true;
    // The keyring held an entry but did not answer in time; the password typed
    // instead says nothing about that entry.
    QTest::newRow("typed only") << "typed" << false << true;
}

void TestServicePassword::forgetAfterRefusal() {
    QFETCH(QString, source);
    QFETCH(bool, entryRemoved);
    QFETCH(bool, askedAgain);
    const QString entry = QStringLiteral("post@track.example:8080");
    auto store = std::make_shared<MemoryPasswordStore>();
    ServiceSettings settings;
    settings.host = QStringLiteral("track.example:8080");
    settings.login = QStringLiteral("post");
    RecordingDialogs dialogs;

    if (source == QLatin1String("environment"))
        settings.password = QStringLiteral("Env12345");
    else if (source == QLatin1String("keyring"))
        store->entries[entry] = QStringLiteral("Key12345");
    else if (source == QLatin1String("remembered"))
        dialogs.queuePasswordAnswer(Dialogs::PasswordAnswer{QStringLiteral("Typ12345"), true});
    else {
        store->entries[entry] = QStringLiteral("Key12345");
        store->silentReads = true;
        dialogs.queuePasswordAnswer(Dialogs::PasswordAnswer{QStringLiteral("Typ12345"), false});
    }

    ServicePassword password(settings, store);
    const QString first = password.obtain(dialogs, nullptr);
    QVERIFY(!first.isEmpty());
    const int promptsBefore = dialogs.passwordPrompts();

    password.forget();
    QCOMPARE(store->removed, entryRemoved ? QStringList{entry} : QStringList{});
    if (source == QLatin1String("typed"))
        QCOMPARE(store->entries[entry], QStringLiteral("Key12345"));

    // No answer queued: a prompt now is cancelled, so an empty password shows
    // that this one was dropped.
    const QString next = password.obtain(dialogs, nullptr);
    QCOMPARE(dialogs.passwordPrompts() - promptsBefore, askedAgain ? 1 : 0);
    QCOMPARE(next, askedAgain ? QString() : first);
}

QTEST_MAIN(TestServicePassword)
#include "test_servicepassword.moc"
