// Where the settings come from: the environment, then each zelmora.ini in
// turn (the user's before the one beside the executable), then the defaults;
// the choice of service and the tracking API's endpoint, and what a search is
// told when they are wrong.

#include "common/appfolders.h"
#include "gui/settings.h"
#include "testfiles.h"
#include "tracking/trackingapi.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The key this build compiled in, the last fallback of the trusted key.
constexpr char kCompiledKey[] = ZELMORA_COMPILED_PUBLIC_KEY;

// Table-driven: each _data() function fills the rows for the test of the same name. A test writes
// a row's ini files into a temporary directory and hands ReadSettings() the paths and variables
// itself, so neither the user's settings nor the environment of the test run plays a part.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void sources_data() {
        QTest::addColumn<QByteArray>("userIni"); // null: no such file
        QTest::addColumn<QByteArray>("besideIni");
        QTest::addColumn<QStringList>("environment"); // NAME=value
        // Positions count here: sources() builds its list of actual values in this same order.
        QTest::addColumn<QStringList>("expected");    // host, login, password, site, key

        // With no file and no variable the login still comes out as "post" and the key as the
        // compiled one; host, password and site stay empty.
        QTest::newRow("nothing anywhere") << QByteArray() << QByteArray() << QStringList()
                                          << QStringList{"", "post", "", "", kCompiledKey};
        QTest::newRow("only beside the executable")
            << QByteArray()
            << QByteArray("[service]\nhost=beside.example\nlogin=b\n"
                          "[update]\nsite_url=http://u.example/\npublic_key=KEY\n")
            << QStringList() << QStringList{"beside.example", "b", "", "http://u.example/", "KEY"};
        // Fallback goes by key, not by file: the host comes from the user's file, while the login,
        // which that file lacks, is still taken as "b" from the file beside the executable.
        QTest::newRow("the user's file wins key by key")
            << QByteArray("[service]\nhost=user.example\n")
            << QByteArray("[service]\nhost=beside.example\nlogin=b\n") << QStringList()
            << QStringList{"user.example", "b", "", "", kCompiledKey};
        // "host=" in the user's file does not blank the setting: the search goes on to
        // beside.example. The login "u" of the same file still counts.
        QTest::newRow("an empty value counts as missing")
            << QByteArray("[service]\nhost=\nlogin=u\n")
            << QByteArray("[service]\nhost=beside.example\n") << QStringList()
            << QStringList{"beside.example", "u", "", "", kCompiledKey};
        // A variable overrides only its own key. The login is set nowhere, so it remains the
        // default "post".
        QTest::newRow("the environment before both files")
            << QByteArray("[service]\nhost=user.example\n")
            << QByteArray("[service]\nhost=beside.example\n")
            << QStringList{"ZELMORA_SERVICE_HOST=env.example:8080",
                           "ZELMORA_UPDATE_SITE_URL=http://e.example/"}
            << QStringList{"env.example:8080", "post", "", "http://e.example/", kCompiledKey};
        // The three passwords differ, so a wrong result tells which source it came from.
        QTest::newRow("a password is never taken from a file")
            << QByteArray("[service]\npassword=Secret12\n")
            << QByteArray("[service]\npassword=Secret34\n")
            << QStringList{"ZELMORA_SERVICE_PASSWORD=Env00001"}
            << QStringList{"", "post", "Env00001", "", kCompiledKey};
    }
    void sources() {
        QFETCH(QByteArray, userIni);
        QFETCH(QByteArray, besideIni);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, expected);

        QTemporaryDir dir;
        const QString userPath = dir.filePath("user.ini");
        const QString besidePath = dir.filePath("zelmora.ini");
        // isNull() rather than isEmpty(): a null array leaves the file out altogether, while an
        // empty but non-null one would still be written.
        if (!userIni.isNull())
            QVERIFY(WriteFile(userPath, userIni));
        if (!besideIni.isNull())
            QVERIFY(WriteFile(besidePath, besideIni));
        // Starts out empty; the variables of the test process are not copied in.
        QProcessEnvironment variables;
        // Splits at the first '=' only, so a value may itself contain one:
        // "ZELMORA_SERVICE_HOST=env.example:8080" gives the name before the sign and
        // "env.example:8080" after it.
        for (const QString& assignment : environment)
            variables.insert(assignment.section('=', 0, 0), assignment.section('=', 1));

        // The order of the paths is their precedence: the user's file has to come first.
        const Settings settings = ReadSettings({userPath, besidePath}, variables);
        const QStringList actual{settings.service.host, settings.service.login,
                                 settings.service.password, settings.update.siteUrl,
                                 settings.update.publicKey};
        QCOMPARE(actual, expected);
    }

    void service_data();
    void service();
    void updateLimits_data();
    void updateLimits();
};

// In the first four columns an empty string means "not set": service() then writes neither the key
// nor the variable. Site rows expect an endpoint too, since apiUrl is filled in whichever service
// is chosen.
void TestSettings::service_data() {
    QTest::addColumn<QString>("iniApi");
    QTest::addColumn<QString>("iniUrl");
    QTest::addColumn<QString>("environmentApi");
    QTest::addColumn<QString>("environmentUrl");
    QTest::addColumn<ServiceApi>("api");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("accountHost"); // with host "site.example:8080"
    QTest::addColumn<QString>("problemPart"); // empty: none

    const QString standard = QString::fromLatin1(kDefaultTrackingApiUrl);
    QTest::newRow("nothing set: the site")
        << QString() << QString() << QString() << QString() << ServiceApi::Site << standard
        << QStringLiteral("site.example:8080") << QString();
    QTest::newRow("site named") << QStringLiteral("site") << QString() << QString() << QString()
                                << ServiceApi::Site << standard
                                << QStringLiteral("site.example:8080") << QString();
    // With the tracking API the account belongs to the endpoint's host, so site.example:8080,
    // though set in the file, is not the account host here.
    QTest::newRow("API from the file, default endpoint")
        << QStringLiteral("tracking-api") << QString() << QString() << QString()
        << ServiceApi::TrackingApi << standard << QStringLiteral("tracking.russianpost.ru")
        << QString();
    // Spaces around the name and capitals in it do not matter: " Tracking-API " still selects the
    // API. Both file values lose to the environment, and the port stays part of the account host.
    QTest::newRow("environment over the file")
        << QStringLiteral("site") << QStringLiteral("https://file.example/rtm34")
        << QStringLiteral(" Tracking-API ") << QStringLiteral("http://127.0.0.1:8123/rtm34")
        << ServiceApi::TrackingApi << QStringLiteral("http://127.0.0.1:8123/rtm34")
        << QStringLiteral("127.0.0.1:8123") << QString();
    QTest::newRow("endpoint from the file")
        << QStringLiteral("tracking-api") << QStringLiteral("https://file.example/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("https://file.example/rtm34") << QStringLiteral("file.example")
        << QString();
    // A misspelt name becomes Unknown instead of falling back to the site, and the message quotes
    // it along with the key to correct. The account host is still the site's.
    QTest::newRow("unknown service is not taken for another")
        << QStringLiteral("soap") << QString() << QString() << QString() << ServiceApi::Unknown
        << standard << QStringLiteral("site.example:8080")
        << QStringLiteral("Неизвестная служба отслеживания \"soap\" (service/api)");
    // Without a scheme no host can be read from the address, hence the empty account host. The
    // address itself is kept as typed.
    QTest::newRow("endpoint without scheme")
        << QStringLiteral("tracking-api") << QStringLiteral("tracking.example/rtm34") << QString()
        << QString() << ServiceApi::TrackingApi << QStringLiteral("tracking.example/rtm34")
        << QString() << QStringLiteral("(service/api_url)");
    // Here the host can be read, so the account host is filled in although the endpoint is
    // refused.
    QTest::newRow("endpoint of another scheme")
        << QStringLiteral("tracking-api") << QStringLiteral("ftp://tracking.example/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("ftp://tracking.example/rtm34") << QStringLiteral("tracking.example")
        << QStringLiteral("(service/api_url)");
    // The password goes with every request: never unencrypted across a network.
    QTest::newRow("plain http to another computer")
        << QStringLiteral("tracking-api") << QStringLiteral("http://tracking.example/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("http://tracking.example/rtm34") << QStringLiteral("tracking.example")
        << QStringLiteral("Укажите адрес https:// (http:// только для этого компьютера)");
    // The scheme is recognised in capitals as well, and a private network address is still another
    // computer. The address keeps its original case.
    QTest::newRow("plain http to a LAN address")
        << QStringLiteral("tracking-api") << QStringLiteral("HTTP://192.168.1.10:8080/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("HTTP://192.168.1.10:8080/rtm34") << QStringLiteral("192.168.1.10:8080")
        << QStringLiteral("(service/api_url)");
    // Guards against a test for the prefix "127.": this is a DNS name that may lead to any
    // computer.
    QTest::newRow("plain http to a name that starts like loopback")
        << QStringLiteral("tracking-api") << QStringLiteral("http://127.0.0.1.example/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("http://127.0.0.1.example/rtm34") << QStringLiteral("127.0.0.1.example")
        << QStringLiteral("(service/api_url)");
    QTest::newRow("plain http to localhost")
        << QStringLiteral("tracking-api") << QStringLiteral("http://localhost:8123/rtm34")
        << QString() << QString() << ServiceApi::TrackingApi
        << QStringLiteral("http://localhost:8123/rtm34") << QStringLiteral("localhost:8123")
        << QString();
    // The account host loses the brackets of the address: "[::1]:8123" becomes "::1:8123".
    QTest::newRow("plain http to IPv6 loopback")
        << QStringLiteral("tracking-api") << QStringLiteral("http://[::1]:8123/rtm34") << QString()
        << QString() << ServiceApi::TrackingApi << QStringLiteral("http://[::1]:8123/rtm34")
        << QStringLiteral("::1:8123") << QString();
    // The endpoint is judged only when the tracking API is chosen; otherwise it is passed on
    // unchanged and without a problem.
    QTest::newRow("a bad endpoint does not matter to the site")
        << QStringLiteral("site") << QStringLiteral("nonsense") << QString() << QString()
        << ServiceApi::Site << QStringLiteral("nonsense") << QStringLiteral("site.example:8080")
        << QString();
}

// Writes one ini file and an environment from the row, then checks the settings read, the account
// host derived from them and the problem text.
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
    // path() ends without a separator, and the file name is appended directly below.
    const QString appDir = directory.path() + QLatin1Char('/');
    {
        // The inner block matters: QSettings writes its changes out at the latest in its
        // destructor, so the file is complete before ReadSettings() opens it.
        QSettings ini(appDir + QLatin1String(kSettingsFileName), QSettings::IniFormat);
        ini.setValue(QStringLiteral("service/host"), QStringLiteral("site.example:8080"));
        // Leaving the key out, instead of storing an empty value, is what makes the "nothing set"
        // rows test a missing key.
        if (!iniApi.isEmpty())
            ini.setValue(QStringLiteral("service/api"), iniApi);
        if (!iniUrl.isEmpty())
            ini.setValue(QStringLiteral("service/api_url"), iniUrl);
    }
    QProcessEnvironment environment;
    if (!environmentApi.isEmpty())
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API"), environmentApi);
    if (!environmentUrl.isEmpty())
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API_URL"), environmentUrl);

    const ServiceSettings settings =
        ReadSettings({appDir + QLatin1String(kSettingsFileName)}, environment).service;
    QCOMPARE(settings.api, api);
    QCOMPARE(settings.apiUrl, url);
    // The site's host is read as it stands whatever the service; only ServiceAccountHost()
    // switches between it and the endpoint.
    QCOMPARE(settings.host, QStringLiteral("site.example:8080"));
    QCOMPARE(ServiceAccountHost(settings), accountHost);
    const QString problem = ServiceApiProblem(settings);
    // The empty case needs its own branch: contains() is true for an empty string, so any
    // unexpected problem would pass.
    if (problemPart.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(problemPart), qPrintable(problem));
}

// Each row gives one ini file and the limits expected from it, in the order in which
// updateLimits() lists the fields.
void TestSettings::updateLimits_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QList<qint64>>("expected"); // the seven limits, times in seconds

    // Written out as numbers, so that a changed default fails here and has to be changed on
    // purpose. The sizes are in bytes: 536870912 is 512 MiB.
    const QList<qint64> defaults{65536, 4096, 536870912, 32, 16384, 10, 120};
    QTest::newRow("defaults") << QByteArray() << defaults;
    // All seven values differ, so a key read into the wrong field shows up.
    QTest::newRow("every key set")
        << QByteArray("[update]\nversion_file_max_bytes=1000\nsignature_max_bytes=2000\n"
                      "file_max_bytes=3000\nadditional_files_max=4\nmin_bytes_per_second=5\n"
                      "speed_window_seconds=6\nstep_timeout_seconds=7\n")
        << QList<qint64>{1000, 2000, 3000, 4, 5, 6, 7};
    // Covers a negative number, zero, a word, a number beyond 32 bits (99999999999 against
    // 2147483647) and an empty value. Each bad value costs only its own key; the two keys left out
    // here get their defaults as well.
    QTest::newRow("nonsense keeps the default")
        << QByteArray("[update]\nversion_file_max_bytes=-1\nsignature_max_bytes=0\n"
                      "file_max_bytes=lots\nadditional_files_max=99999999999\n"
                      "step_timeout_seconds=\n")
        << defaults;
}

// Reads the limits from a single file with an empty environment, so the row's text alone decides
// the result.
void TestSettings::updateLimits() {
    QFETCH(QByteArray, ini);
    QFETCH(QList<qint64>, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("zelmora.ini");
    // Written for the defaults row too: a file without any keys must give the same limits as bad
    // values do.
    QVERIFY(WriteFile(path, ini));
    const UpdateLimits limits = ReadSettings({path}, QProcessEnvironment()).update.limits;
    // The order must match the expected column. The two durations are converted to whole seconds,
    // whatever unit the fields use.
    const QList<qint64> actual{
        limits.versionFileMaxBytes,
        limits.signatureMaxBytes,
        limits.fileMaxBytes,
        limits.additionalFilesMax,
        limits.minBytesPerSecond,
        std::chrono::duration_cast<std::chrono::seconds>(limits.speedWindow).count(),
        std::chrono::duration_cast<std::chrono::seconds>(limits.stepTimeout).count()};
    QCOMPARE(actual, expected);
}

// Reading settings needs no windows, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
