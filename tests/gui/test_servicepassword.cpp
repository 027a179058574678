// Where the service's secret of a run comes from (the password, or the token
// of the token service), and what a refusal by the service (forget) does to
// it and to its keyring entry.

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
    void tokenOfTheTokenService_data();
    void tokenOfTheTokenService();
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

void TestServicePassword::tokenOfTheTokenService_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("entryRemoved");
    QTest::newRow("environment") << "environment" << false;
    QTest::newRow("keyring") << "keyring" << true;
    QTest::newRow("pasted and remembered") << "remembered" << true;
    QTest::newRow("pasted only") << "typed" << false;
}

// The token has its own variable and keyring entry: the password of the
// same host's API account never stands in for it, and a token about as long
// as the service's goes through whole. A pasted one loses the line breaks and
// spaces the page it came from put into it.
void TestServicePassword::tokenOfTheTokenService() {
    QFETCH(QString, source);
    QFETCH(bool, entryRemoved);
    const QString entry = QStringLiteral("tracking-token:track.example:8443");
    const QString token =
        QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString(1024, u'Q') + QStringLiteral(".c2ln");
    auto store = std::make_shared<MemoryPasswordStore>();
    // The API's password of the same host, in the keyring and the environment.
    store->entries[QStringLiteral("post@track.example:8443")] = QStringLiteral("Api12345");
    ServiceSettings settings;
    settings.api = ServiceApi::TrackingToken;
    settings.tokenUrl = QStringLiteral("https://track.example:8443/tracking/api/external/v1/info");
    settings.apiUrl = QStringLiteral("https://track.example:8443/rtm34");
    settings.login = QStringLiteral("post");
    settings.password = QStringLiteral("Api12345");
    RecordingDialogs dialogs;
    if (source == QLatin1String("environment"))
        settings.token = token;
    else if (source == QLatin1String("keyring"))
        store->entries[entry] = token;
    else
        dialogs.queuePasswordAnswer(Dialogs::PasswordAnswer{
            QStringLiteral(" ") + token.left(30) + QStringLiteral("\r\n  ") + token.mid(30, 500) +
                QStringLiteral("\t") + token.mid(530) + QStringLiteral("\n"),
            source == QLatin1String("remembered")});

    ServicePassword secret(settings, store);
    QCOMPARE(secret.obtain(dialogs, nullptr), token);
    const bool prompted = source == QLatin1String("remembered") || source == QLatin1String("typed");
    QCOMPARE(dialogs.passwordPrompts(), prompted ? 1 : 0);
    if (prompted) {
        // The prompt asks for the token and says where one is issued.
        const QString prompt = dialogs.shown.first().text;
        QVERIFY2(prompt.contains(QStringLiteral("Токен")), qPrintable(prompt));
        QVERIFY2(prompt.contains(QStringLiteral("Токен выдается в настройках личного кабинета "
                                                "юридического лица на сайте Почты России.")),
                 qPrintable(prompt));
        QVERIFY2(!prompt.contains(QStringLiteral("post")), qPrintable(prompt));
        QCOMPARE(store->entries.count(entry), source == QLatin1String("remembered") ? 1u : 0u);
        if (source == QLatin1String("remembered"))
            QCOMPARE(store->entries[entry], token);
    }

    secret.forget();
    QCOMPARE(store->removed, entryRemoved ? QStringList{entry} : QStringList{});
    QCOMPARE(store->entries[QStringLiteral("post@track.example:8443")], QStringLiteral("Api12345"));
}

QTEST_MAIN(TestServicePassword)
#include "test_servicepassword.moc"
