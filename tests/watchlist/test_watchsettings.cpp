// Where the watch list's file is: watchlist.sqlite in the data folder (beside
// the executable in the portable mode, the user's data folder when
// installed), or the file that watch/database or ZELMORA_WATCH_DATABASE
// names; the numbers and switches of the refresh and the notices.

#include "common/appfolders.h"
#include "common/settingssource.h"
#include "testfiles.h"
#include "watchlist/watchsettings.h"
#include "watchlist/watchstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestWatchSettings : public QObject {
    Q_OBJECT

private slots:
    void databasePath_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("variable"); // ZELMORA_WATCH_DATABASE; null: not set
        QTest::addColumn<QString>("expected"); // relative to the data folder, or absolute

        QTest::newRow("nothing set") << QByteArray() << QString() << "watchlist.sqlite";
        QTest::newRow("an absolute file in the ini")
            << QByteArray("[watch]\ndatabase=/srv/почта/общий.sqlite\n") << QString()
            << "/srv/почта/общий.sqlite";
        QTest::newRow("a relative name is taken from the data folder")
            << QByteArray("[watch]\ndatabase=lists/office.sqlite\n") << QString()
            << "lists/office.sqlite";
        QTest::newRow("the environment before the ini")
            << QByteArray("[watch]\ndatabase=/srv/ini.sqlite\n") << "/srv/env.sqlite"
            << "/srv/env.sqlite";
        QTest::newRow("blanks around the name")
            << QByteArray("[watch]\ndatabase=\"  /srv/a.sqlite \"\n") << QString()
            << "/srv/a.sqlite";
        QTest::newRow("a server: verify-full unless relaxed")
            << QByteArray("[watch]\ndatabase=postgresql://clerk@db.example/watch\n") << QString()
            << "postgresql://clerk@db.example:5432/watch?sslmode=verify-full";
        QTest::newRow("a server with watch/database_sslmode")
            << QByteArray("[watch]\ndatabase_sslmode=verify-ca\n")
            << "postgresql://clerk@db.example:6543/watch"
            << "postgresql://clerk@db.example:6543/watch?sslmode=verify-ca";
    }
    void databasePath() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, variable);
        QFETCH(QString, expected);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString iniPath = folder.filePath(QStringLiteral("zelmora.ini"));
        if (!ini.isNull())
            QVERIFY(WriteFile(iniPath, ini));
        QProcessEnvironment environment;
        if (!variable.isNull())
            environment.insert(QStringLiteral("ZELMORA_WATCH_DATABASE"), variable);
        const QString data = folder.path() + QStringLiteral("/data/");

        const WatchSettings settings =
            ReadWatchSettings(SettingsSource({iniPath}, environment), data);
        QCOMPARE(settings.databasePath,
                 QDir::isAbsolutePath(expected) || expected.startsWith(QLatin1String("postgresql:"))
                     ? expected
                     : data + expected);
        QCOMPARE(settings.databaseRefusal, QString());
    }

    // A password written into the address is refused and kept nowhere in the
    // settings, so no later message or log can show it.
    void aPasswordInTheAddressIsRefused() {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ZELMORA_WATCH_DATABASE"),
                           QStringLiteral("postgresql://clerk:Tajna-77@db.example/watch"));
        const WatchSettings settings =
            ReadWatchSettings(SettingsSource({}, environment), QStringLiteral("/data/"));
        QVERIFY2(settings.databaseRefusal.contains(QStringLiteral("пароля")),
                 qPrintable(settings.databaseRefusal));
        QVERIFY(!settings.databaseRefusal.contains(QLatin1String("Tajna")));
        QVERIFY(!settings.databasePath.contains(QLatin1String("Tajna")));
        // The store refuses what is left instead of opening a file of that name.
        QVERIFY(!WatchStore::Open(settings.databasePath).ok());
    }

    // Each number and switch of the list: good values are taken, anything out
    // of range or unreadable falls back to the default rather than to zero.
    void numbersAndSwitches_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("variable"); // NAME=value in the environment; empty: none
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("parallel");
        QTest::addColumn<int>("dailyLimit");
        QTest::addColumn<bool>("autoArchive");
        QTest::addColumn<bool>("notices");

        QTest::newRow("defaults") << QByteArray() << QString() << 240 << 2 << 5000 << true << true;
        QTest::newRow("all set in the ini")
            << QByteArray("[watch]\ninterval_minutes=15\nparallel=4\ndaily_limit=3000\n"
                          "auto_archive=false\nnotices=no\n")
            << QString() << 15 << 4 << 3000 << false << false;
        QTest::newRow("interval 0 turns the timer off")
            << QByteArray("[watch]\ninterval_minutes=0\n") << QString() << 0 << 2 << 5000 << true
            << true;
        QTest::newRow("the upper ends of the ranges")
            << QByteArray("[watch]\ninterval_minutes=10080\nparallel=8\ndaily_limit=100000\n")
            << QString() << 10080 << 8 << 100000 << true << true;
        QTest::newRow("the lower ends of the ranges")
            << QByteArray("[watch]\nparallel=1\ndaily_limit=1\n") << QString() << 240 << 1 << 1
            << true << true;
        QTest::newRow("past the ranges")
            << QByteArray("[watch]\ninterval_minutes=10081\nparallel=9\ndaily_limit=100001\n")
            << QString() << 240 << 2 << 5000 << true << true;
        QTest::newRow("below the ranges")
            << QByteArray("[watch]\ninterval_minutes=-1\nparallel=0\ndaily_limit=0\n") << QString()
            << 240 << 2 << 5000 << true << true;
        QTest::newRow("not numbers")
            << QByteArray("[watch]\ninterval_minutes=четыре\nparallel=2.5\ndaily_limit=1e3\n")
            << QString() << 240 << 2 << 5000 << true << true;
        QTest::newRow("switches as numbers and words")
            << QByteArray("[watch]\nauto_archive=0\nnotices=Off\n") << QString() << 240 << 2 << 5000
            << false << false;
        QTest::newRow("an unreadable switch keeps its default")
            << QByteArray("[watch]\nauto_archive=нет\nnotices=maybe\n") << QString() << 240 << 2
            << 5000 << true << true;
        QTest::newRow("blanks around a number") << QByteArray("[watch]\nparallel=\" 3 \"\n")
                                                << QString() << 240 << 3 << 5000 << true << true;
        QTest::newRow("the environment before the ini")
            << QByteArray("[watch]\nparallel=4\n") << "ZELMORA_WATCH_PARALLEL=6" << 240 << 6 << 5000
            << true << true;
        QTest::newRow("a variable switches off")
            << QByteArray() << "ZELMORA_WATCH_NOTICES=false" << 240 << 2 << 5000 << true << false;
        QTest::newRow("a bad variable gives the default, not the ini's value")
            << QByteArray("[watch]\ndaily_limit=50\n") << "ZELMORA_WATCH_DAILY_LIMIT=lots" << 240
            << 2 << 5000 << true << true;
    }
    void numbersAndSwitches() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, variable);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString iniPath = folder.filePath(QStringLiteral("zelmora.ini"));
        if (!ini.isNull())
            QVERIFY(WriteFile(iniPath, ini));
        QProcessEnvironment environment;
        if (!variable.isEmpty())
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));

        const WatchSettings settings = ReadWatchSettings(SettingsSource({iniPath}, environment),
                                                         folder.path() + QLatin1Char('/'));
        QTEST(settings.intervalMinutes, "interval");
        QTEST(settings.parallel, "parallel");
        QTEST(settings.dailyLimit, "dailyLimit");
        QTEST(settings.autoArchive, "autoArchive");
        QTEST(settings.notices, "notices");
    }

    // The list's service: its own setting, else the search's when that is
    // one of the two APIs, else the token service, never the site; the
    // daily budget's default follows it.
    void serviceAndItsDailyLimit_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("variable"); // ZELMORA_WATCH_SERVICE; null: not set
        QTest::addColumn<int>("service");      // ServiceApi
        QTest::addColumn<int>("dailyLimit");

        const int token = int(ServiceApi::TrackingToken);
        const int api = int(ServiceApi::TrackingApi);
        QTest::newRow("nothing set") << QByteArray() << QString() << token << 5000;
        QTest::newRow("the search on the site")
            << QByteArray("[service]\napi=site\n") << QString() << token << 5000;
        QTest::newRow("the search through the SOAP API")
            << QByteArray("[service]\napi=tracking-api\n") << QString() << api << 100;
        QTest::newRow("the search through the token service")
            << QByteArray("[service]\napi=tracking-token\n") << QString() << token << 5000;
        QTest::newRow("its own setting before the search's")
            << QByteArray("[service]\napi=tracking-api\n[watch]\nservice=Tracking-Token\n")
            << QString() << token << 5000;
        QTest::newRow("the SOAP API for the list only")
            << QByteArray("[watch]\nservice=tracking-api\n") << QString() << api << 100;
        QTest::newRow("the environment before the ini")
            << QByteArray("[watch]\nservice=tracking-token\n") << "tracking-api" << api << 100;
        QTest::newRow("a limit set holds for either")
            << QByteArray("[watch]\nservice=tracking-api\ndaily_limit=700\n") << QString() << api
            << 700;
        QTest::newRow("the site is no service of the list")
            << QByteArray("[watch]\nservice=site\n") << QString() << int(ServiceApi::Unknown)
            << 5000;
        QTest::newRow("another word") << QByteArray() << "soap" << int(ServiceApi::Unknown) << 5000;
    }
    void serviceAndItsDailyLimit() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, variable);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString iniPath = folder.filePath(QStringLiteral("zelmora.ini"));
        if (!ini.isNull())
            QVERIFY(WriteFile(iniPath, ini));
        QProcessEnvironment environment;
        if (!variable.isNull())
            environment.insert(QStringLiteral("ZELMORA_WATCH_SERVICE"), variable);
        const WatchSettings settings = ReadWatchSettings(SettingsSource({iniPath}, environment),
                                                         folder.path() + QLatin1Char('/'));
        QTEST(int(settings.service), "service");
        QTEST(settings.dailyLimit, "dailyLimit");
    }

    // The default file follows the data folder of each mode.
    void theDataFolderOfEachMode() {
        QTemporaryDir application;
        QTemporaryDir home;
        QVERIFY(application.isValid() && home.isValid());
        const QString applicationDirectory = application.path() + QLatin1Char('/');
        const SettingsSource nothing({}, QProcessEnvironment());

        const AppFolders portable = AppFoldersFor(applicationDirectory);
        QCOMPARE(portable.mode, RunMode::Portable);
        QCOMPARE(ReadWatchSettings(nothing, portable.data).databasePath,
                 applicationDirectory + QStringLiteral("watchlist.sqlite"));

        QVERIFY(WriteFile(applicationDirectory + QLatin1String(kInstalledMarkerName), {}));
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        const AppFolders installed = AppFoldersFor(applicationDirectory);
        QCOMPARE(installed.mode, RunMode::Installed);
        QCOMPARE(ReadWatchSettings(nothing, installed.data).databasePath,
                 home.path() + QStringLiteral("/.local/share/Zelmora/watchlist.sqlite"));
    }
};

QTEST_GUILESS_MAIN(TestWatchSettings)
#include "test_watchsettings.moc"
