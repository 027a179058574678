// The choice of service and the tracking API's endpoint, from the
// environment or zelmora.ini, and what a search is told when they are wrong.

#include "tracking/settings.h"
#include "tracking/trackingapi.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Each row describes a settings file and an environment, and the outcome expected of them. The
// test writes the file into a temporary directory, fills a process environment by hand, passes
// both to ReadSettings and then checks the service, the endpoint, the account host and the problem
// text. The real environment of the test run plays no part, so the results do not depend on the
// machine.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void service_data();
    void service();
};

// An empty string in the first four columns means that the setting is absent, not that it is
// written empty.
void TestSettings::service_data() {
    QTest::addColumn<QString>("iniApi");
    QTest::addColumn<QString>("iniUrl");
    QTest::addColumn<QString>("environmentApi");
    QTest::addColumn<QString>("environmentUrl");
    QTest::addColumn<ServiceApi>("api");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("accountHost"); // with host "site.example:8080"
    QTest::addColumn<QString>("problemPart"); // empty: none

    // The endpoint falls back to this default whichever service is chosen, so the rows for the
    // site expect it too.
    const QString standard = QString::fromLatin1(kDefaultTrackingApiUrl);
    QTest::newRow("nothing set: the site")
        << QString() << QString() << QString() << QString() << ServiceApi::Site << standard
        << QStringLiteral("site.example:8080") << QString();
    QTest::newRow("site named") << QStringLiteral("site") << QString() << QString() << QString()
                                << ServiceApi::Site << standard
                                << QStringLiteral("site.example:8080") << QString();
    QTest::newRow("API from the file, default endpoint")
        << QStringLiteral("tracking-api") << QString() << QString() << QString()
        << ServiceApi::TrackingApi << standard << QStringLiteral("tracking.russianpost.ru")
        << QString();
    QTest::newRow("environment over the file")
        << QStringLiteral("site") << QStringLiteral("https://file.example/rtm34")
        << QStringLiteral(" Tracking-API ") << QStringLiteral("http://127.0.0.1:8123/rtm34")
        << ServiceApi::TrackingApi << QStringLiteral("http://127.0.0.1:8123/rtm34")
        << QStringLiteral("127.0.0.1:8123") << QString();
    // The endpoint names no port, so the account host has none either.
    QTest::newRow("endpoint from the file")
        << QStringLiteral("tracking-api") << QStringLiteral("https://file.example/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("https://file.example/rtm34") << QStringLiteral("file.example")
        << QString();
    // An unknown name is reported with the offending value and its key. The account host stays
    // that of the site.
    QTest::newRow("unknown service is not taken for another")
        << QStringLiteral("soap") << QString() << QString() << QString() << ServiceApi::Unknown
        << standard << QStringLiteral("site.example:8080")
        << QStringLiteral("Неизвестная служба отслеживания \"soap\" (service/api)");
    // Without a scheme no host can be read from the endpoint, so the account host is empty. The
    // text itself is kept as written and not swapped for the default.
    QTest::newRow("endpoint without scheme")
        << QStringLiteral("tracking-api") << QStringLiteral("tracking.example/rtm34") << QString()
        << QString() << ServiceApi::TrackingApi << QStringLiteral("tracking.example/rtm34")
        << QString() << QStringLiteral("(service/api_url)");
    // Here the host can be read, yet the endpoint is still a problem: being a well-formed URL is
    // not enough.
    QTest::newRow("endpoint of another scheme")
        << QStringLiteral("tracking-api") << QStringLiteral("ftp://tracking.example/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("ftp://tracking.example/rtm34") << QStringLiteral("tracking.example")
        << QStringLiteral("(service/api_url)");
    // The endpoint is read and kept as it is, but no problem is reported, because the site does
    // not use it.
    QTest::newRow("a bad endpoint does not matter to the site")
        << QStringLiteral("site") << QStringLiteral("nonsense") << QString() << QString()
        << ServiceApi::Site << QStringLiteral("nonsense") << QStringLiteral("site.example:8080")
        << QString();
}

void TestSettings::service() {
    QFETCH(QString, iniApi);
    QFETCH(QString, iniUrl);
    QFETCH(QString, environmentApi);
    QFETCH(QString, environmentUrl);
    QFETCH(ServiceApi, api);
    QFETCH(QString, url);
    QFETCH(QString, accountHost);
    QFETCH(QString, problemPart);

    QTemporaryDir directory;
    // The slash belongs to the path handed to ReadSettings; the file name is appended straight
    // after it.
    const QString appDir = directory.path() + QLatin1Char('/');
    {
        // The braces matter: QSettings writes its changes out at the latest when it is destroyed,
        // and the file must be complete before ReadSettings opens it.
        QSettings ini(appDir + QLatin1String(kSettingsFileName), QSettings::IniFormat);
        // Set in every row, and different from each endpoint, so a mix-up of the two hosts would
        // show in the account host.
        ini.setValue(QStringLiteral("service/host"), QStringLiteral("site.example:8080"));
        if (!iniApi.isEmpty())
            ini.setValue(QStringLiteral("service/api"), iniApi);
        if (!iniUrl.isEmpty())
            ini.setValue(QStringLiteral("service/api_url"), iniUrl);
    }
    QProcessEnvironment environment;
    // A variable is inserted just when the row gives one, so that an unset variable is tested and
    // not an empty one.
    if (!environmentApi.isEmpty())
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API"), environmentApi);
    if (!environmentUrl.isEmpty())
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API_URL"), environmentUrl);

    const ServiceSettings settings = ReadSettings(appDir, environment).service;
    QCOMPARE(settings.api, api);
    QCOMPARE(settings.apiUrl, url);
    QCOMPARE(settings.host, QStringLiteral("site.example:8080"));
    QCOMPARE(ServiceAccountHost(settings), accountHost);
    const QString problem = ServiceApiProblem(settings);
    // An empty part needs its own branch, since every string contains the empty string and the
    // check below would pass for any problem.
    if (problemPart.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(problemPart), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
