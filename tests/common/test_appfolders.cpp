// The choice between the portable and the installed way to run, and where
// each of the program's files goes in each.

#include "common/appfolders.h"
#include "common/error.h"
#include "ordinaryuser.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

// Lets a RunMode travel in a QVariant, which the column of expected modes and QFETCH both rely on.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(RunMode)

namespace {

// Points the user's XDG folders into a temporary home for the scope.
class TemporaryHome {
public:
    // Keeps beside each value whether the variable was set at all, so that the destructor can tell
    // a variable that was missing from one that was empty.
    TemporaryHome() {
        for (const char* variable : kVariables) {
            m_saved.append(qgetenv(variable));
            m_wasSet.append(qEnvironmentVariableIsSet(variable));
        }
        // The three folders are only named, not made: a test that finds one of them knows that the
        // code under test created it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(path("cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    }
    ~TemporaryHome() {
        // The constructor appended in the order of kVariables, so index i means the same variable
        // in all three containers. A variable that was missing before is removed again, not left
        // behind as an empty one.
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (m_wasSet.at(qsizetype(i)))
                qputenv(kVariables[i], m_saved.at(qsizetype(i)));
            else
                qunsetenv(kVariables[i]);
        }
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path(const char* folder) const { return m_dir.path() + '/' + folder; }

private:
    static constexpr std::array<const char*, 3> kVariables{"XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                           "XDG_CONFIG_HOME"};
    // Removed with its contents after the destructor's body has run, when the variables no longer
    // point into it.
    QTemporaryDir m_dir;
    QList<QByteArray> m_saved;
    QList<bool> m_wasSet;
};

// The writability check asks as the real user, as access() does, so the
// switch here changes the real user too; the saved user stays root, so the
// scope can switch back.
class RealOrdinaryUser {
public:
    // Switches only when started as root; any other user is ordinary already and stays as it is.
    RealOrdinaryUser() {
        if (::getuid() == 0)
            m_switched = ::setresuid(OrdinaryUser::kNobody, OrdinaryUser::kNobody, 0) == 0;
        // Asked of the system, not taken from m_switched: a run begun as an ordinary user counts
        // without a switch, and a failed switch leaves this false.
        m_ordinary = ::getuid() != 0 && ::geteuid() != 0;
    }
    // Undoes only a switch made here, which the saved user 0 permits. A destructor cannot fail a
    // test, and the following slots would run as the wrong user, so a failure to return ends the
    // process.
    ~RealOrdinaryUser() {
        if (m_switched && ::setresuid(0, 0, 0) != 0)
            std::abort();
    }
    RealOrdinaryUser(const RealOrdinaryUser&) = delete;
    RealOrdinaryUser& operator=(const RealOrdinaryUser&) = delete;

    bool ordinary() const { return m_ordinary; }

private:
    bool m_switched = false;
    bool m_ordinary = false;
};

// Hidden entries are listed too, so a dot file left behind is noticed; an empty directory gives an
// empty list.
QStringList entries(const QString& directory) {
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// The first slots ask RunModeOf for the mode alone, the later ones ask AppFoldersFor for the
// folders as well. A slot ending in _data fills the rows for the slot named before the suffix.
class TestAppFolders : public QObject {
    Q_OBJECT

private slots:
    void mode_data() {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("ordinaryUser"); // checked as an ordinary user
        QTest::addColumn<RunMode>("expected");
        QTest::newRow("own writable directory") << 0700 << false << false << RunMode::Portable;
        QTest::newRow("marker in a writable directory")
            << 0700 << true << false << RunMode::Installed;
        // Rows with mode 0555 need an ordinary user, because root may write there in spite of the
        // missing write bits.
        QTest::newRow("read-only directory") << 0555 << false << true << RunMode::Installed;
        QTest::newRow("read-only directory with the marker")
            << 0555 << true << true << RunMode::Installed;
        // In a run started as root the directory belongs to root while the check is made as
        // another user, so the write bit for others in 0777 is what makes this Portable.
        QTest::newRow("directory every user may write")
            << 0777 << false << true << RunMode::Portable;
    }
    void mode() {
        QFETCH(int, permissions);
        QFETCH(bool, marker);
        QFETCH(bool, ordinaryUser);
        QFETCH(RunMode, expected);
        QTemporaryDir dir;
        const QString app = dir.path() + '/';
        // Written before the chmod below: in a 0555 directory an ordinary user could no longer
        // create the marker.
        if (marker)
            QVERIFY(WriteFile(app + kInstalledMarkerName, ""));
        const QByteArray native = QFile::encodeName(dir.path());
        QCOMPARE(::chmod(native.constData(), static_cast<mode_t>(permissions)), 0);
        RunMode mode = RunMode::Portable;
        if (ordinaryUser) {
            // Lives only to the end of this branch, so the process is its old self again for the
            // chmod that follows; the switched user does not own the directory and could not
            // change its mode.
            const RealOrdinaryUser user;
            if (!user.ordinary()) {
                ::chmod(native.constData(), 0700);
                // QSKIP leaves the slot at once, which is why the mode is put back before it.
                QSKIP("cannot drop root's permission checks here");
            }
            mode = RunModeOf(app);
        } else {
            mode = RunModeOf(app);
        }
        ::chmod(native.constData(), 0700);
        // Compared after the mode is restored, since a failed comparison returns from the slot and
        // an ordinary user could not then delete the marker from a 0555 directory.
        QCOMPARE(mode, expected);
    }

    // Root may write anywhere: only the marker tells it that it runs installed.
    void rootFollowsTheMarkerOnly() {
        QTemporaryDir dir;
        const QByteArray native = QFile::encodeName(dir.path());
        QCOMPARE(::chmod(native.constData(), 0555), 0);
        // Finds out by trying whether permission bits bind this user: with 0555 no one has a write
        // bit, so true means that they do not.
        const bool writable = QFileInfo(dir.path()).isWritable();
        ::chmod(native.constData(), 0700);
        if (!writable)
            QSKIP("runs only as root");
        QCOMPARE(RunModeOf(dir.path() + '/'), RunMode::Portable);
    }

    // Everything beside the executable, as it always was.
    void portableFolders() {
        // Keeps any folder made by mistake out of the real home and lets the last two checks look
        // for it.
        const TemporaryHome home;
        QTemporaryDir dir;
        const QString app = dir.path() + '/';
        const AppFolders folders = AppFoldersFor(app);
        QCOMPARE(folders.mode, RunMode::Portable);
        QCOMPARE(folders.application, app);
        QCOMPARE(folders.data, app);
        QCOMPARE(folders.cache, app);
        QCOMPARE(folders.settingsFiles, QStringList{app + "zelmora.ini"});
        QVERIFY(folders.selfUpdate());
        // The mode is found without leaving anything beside the executable, such as a file written
        // to try the directory.
        QCOMPARE(entries(app), QStringList());
        QVERIFY(!QFileInfo::exists(home.path("data")));
        QVERIFY(!QFileInfo::exists(home.path("cache")));
    }

    // The user's folders, made on first use; the package's directory is
    // only read.
    void installedFolders() {
        const TemporaryHome home;
        QTemporaryDir dir;
        const QString app = dir.path() + '/';
        QVERIFY(WriteFile(app + kInstalledMarkerName, ""));
        const AppFolders folders = AppFoldersFor(app);
        QCOMPARE(folders.mode, RunMode::Installed);
        QCOMPARE(folders.application, app);
        QCOMPARE(folders.data, home.path("data") + "/Zelmora/");
        QCOMPARE(folders.cache, home.path("cache") + "/Zelmora/");
        // The order counts in this comparison: the user's own settings file comes first, the one
        // beside the executable second.
        QCOMPARE(folders.settingsFiles,
                 (QStringList{home.path("config") + "/Zelmora/zelmora.ini", app + "zelmora.ini"}));
        QVERIFY(!folders.selfUpdate());
        QVERIFY(QFileInfo(folders.data).isDir());
        QVERIFY(QFileInfo(folders.cache).isDir());
        // Data and cache folders exist once AppFoldersFor returns, but the settings folder has
        // only been named.
        QVERIFY(!QFileInfo::exists(home.path("config")));
        QCOMPARE(entries(app), QStringList{kInstalledMarkerName});

        // Asked again, with the folders there: the same answer.
        QCOMPARE(AppFoldersFor(app).data, folders.data);
    }

    // Without a usable HOME, or with a relative XDG value, the user's folders
    // would land under the root folder or the current one: an error instead,
    // naming the folder, and nothing made anywhere.
    void unknownUserFolder_data() {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("message");
        // The null QByteArray() in the second column tells the slot to unset XDG_DATA_HOME, so
        // that the folder must come from HOME.
        QTest::newRow("HOME empty") << QByteArray("") << QByteArray()
                                    << "Не удается определить папку данных пользователя: "
                                       "переменная HOME не задана.";
        QTest::newRow("HOME relative")
            << QByteArray("home/user") << QByteArray()
            << "Не удается определить папку данных пользователя: переменная HOME задает "
               "относительный путь \"home/user\".";
        // HOME is absolute here, so the relative XDG value alone causes the error; it is not
        // passed over in favour of HOME.
        QTest::newRow("XDG_DATA_HOME relative")
            << QByteArray("/home/user") << QByteArray("data")
            << "Не удается определить папку данных пользователя: переменная XDG_DATA_HOME "
               "задает относительный путь \"data\".";
    }
    void unknownUserFolder() {
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, message);
        // Used here for its destructor: the slot overrides the XDG variables below, and they get
        // their first values back however it ends. HOME is not among them and is saved by hand.
        const TemporaryHome saved;
        const QByteArray savedHome = qgetenv("HOME");
        QTemporaryDir work;
        const QString savedCurrent = QDir::currentPath();
        // An empty current directory, so a folder made from a relative path would show up in the
        // listing at the end.
        QVERIFY(QDir::setCurrent(work.path()));
        qputenv("HOME", home);
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        QTemporaryDir dir;
        const QString app = dir.path() + '/';
        QVERIFY(WriteFile(app + kInstalledMarkerName, ""));
        // The machine may have this folder already, so the test compares before with after and
        // does not demand that it be absent.
        const bool rootFolderBefore = QFileInfo::exists("/.local/share/Zelmora");

        // Stays empty when nothing is thrown, and the comparison with the message then fails, so
        // no separate flag is needed.
        QString thrown;
        try {
            AppFoldersFor(app);
        } catch (const Error& error) {
            thrown = error.message();
        }
        // Put back ahead of the checks, because a failed one returns from the slot and the next
        // slots would inherit this HOME and a current directory that is about to be deleted.
        qputenv("HOME", savedHome);
        QDir::setCurrent(savedCurrent);

        QCOMPARE(thrown, message);
        QCOMPARE(QFileInfo::exists("/.local/share/Zelmora"), rootFolderBefore);
        QCOMPARE(entries(work.path() + '/'), QStringList());
        QCOMPARE(entries(app), QStringList{kInstalledMarkerName});
    }
};

// Runs the slots without a display. The moc file is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestAppFolders)
#include "test_appfolders.moc"
