// Where the watch list's file is: watchlist.sqlite in the data folder (beside
// the executable in the portable mode, the user's data folder when
// installed), or the file that watch/database or ZELMORA_WATCH_DATABASE
// names.

#include "common/appfolders.h"
#include "common/settingssource.h"
#include "testfiles.h"
#include "watchlist/watchsettings.h"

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
                 QDir::isAbsolutePath(expected) ? expected : data + expected);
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
