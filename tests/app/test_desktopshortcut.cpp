/*
 * Checks the launcher file that the last startup step puts on the desktop, and the quoting inside
 * it. Most tests prepare a FormFixture, call create() to run a whole start and then look at the
 * folder from outside: text, permission bits, dialogs shown. The quoting test calls
 * CreateShellLink directly with awkward paths instead. Two rules run through the cases: an entry
 * that already has the launcher's name is never replaced, and a launcher that cannot be written
 * neither shows a dialog nor stops the startup.
 */
#include "app/desktopshortcut.h"
#include "common/apppaths.h"
#include "formfixture.h"
#include "ordinaryuser.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, the same as one with no bytes, so a test where that
// matters needs a second check.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat looks at the entry itself, so a dangling link has a mode too, and 0 means nothing is
// there. The mask drops the file type: 0100755 comes back as 0755.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Goes through UTF-16 so that Cyrillic folder names survive the conversion.
std::filesystem::path toPath(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

// Runs desktop-file-validate when it is installed; returns its complaints.
QString validatorComplaints(const QString& path) {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // Without the tool the answer is the same as for a valid file, so there the tests rest on
    // their own text comparisons.
    if (validator.isEmpty())
        return {};
    QProcess process;
    process.start(validator, {path});
    // Also false when the process could not start, so that shows up as a complaint too.
    if (!process.waitForFinished(10000))
        return "desktop-file-validate did not finish";
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // A warning can come with exit code 0, so the text is searched as well. A failure that printed
    // nothing still has to return some text, because callers take an empty string as success.
    if (process.exitCode() != 0 || output.contains("error") || output.contains("warning"))
        return output.isEmpty() ? QStringLiteral("failed") : output;
    return {};
}

} // namespace

class TestDesktopShortcut : public QObject {
    Q_OBJECT

private slots:
    // Portable: the executable where it lies, started in its own folder.
    // Installed: the command on PATH and the theme's icon, so the launcher
    // names no path of the package's.
    void writtenWhenMissing_data() { AddRunModeRows(); }
    void writtenWhenMissing() {
        QFETCH(RunMode, mode);
        FormFixture fixture(mode);
        fixture.create();
        const QString link = fixture.desktopDir() + "/Zelmora.desktop";
        // Shows that the startup got as far as this step; without it, a missing file could just
        // mean an earlier stop.
        QCOMPARE(fixture.shell->startupSteps().last(), QString("CreateDesktopShortcut"));
        QCOMPARE(fixture.dialogs.shown.size(), 0);
        const QString expected = mode == RunMode::Portable ? "[Desktop Entry]\n"
                                                             "Type=Application\n"
                                                             "Name=Zelmora\n"
                                                             "Exec=\"" +
                                                                 ExeName() +
                                                                 "\"\n"
                                                                 "Path=" +
                                                                 fixture.appDir() + "\n"
                                                           : "[Desktop Entry]\n"
                                                             "Type=Application\n"
                                                             "Name=Zelmora\n"
                                                             "Exec=zelmora\n"
                                                             "Icon=zelmora\n";
        QCOMPARE(QString::fromUtf8(readAll(link)), expected);
        // The execute bits have to be set on purpose, as a newly created file normally gets none.
        // The cast gives QCOMPARE the same type on both sides.
        QCOMPARE(modeOf(link), mode_t(0755));
        QCOMPARE(validatorComplaints(link), QString());
    }

    void leftAloneWhenPresent_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("launcher of another place") << "other";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("folder") << "folder";
        QTest::newRow("dangling link") << "dangling";
    }

    void leftAloneWhenPresent() {
        QFETCH(QString, kind);
        FormFixture fixture;
        const QString link = fixture.desktopDir() + "/Zelmora.desktop";
        const QByteArray other =
            "[Desktop Entry]\nType=Application\nName=Zelmora\nExec=/old/place\n";
        if (kind == "other")
            QVERIFY(WriteFile(link, other));
        else if (kind == "empty")
            QVERIFY(WriteFile(link, QByteArray()));
        else if (kind == "folder")
            QVERIFY(QDir(fixture.desktopDir()).mkdir("Zelmora.desktop"));
        else
            QVERIFY(QFile::link(fixture.desktopDir() + "/gone", link));
        // Taken before the start, to compare afterwards. An entry removed by the startup would
        // give 0, which also covers the empty file, whose size check alone would pass for a
        // missing one.
        const mode_t mode = modeOf(link);

        fixture.create();

        QCOMPARE(modeOf(link), mode);
        QCOMPARE(fixture.dialogs.shown.size(), 0);
        if (kind == "other")
            QCOMPARE(readAll(link), other);
        if (kind == "empty")
            QCOMPARE(QFileInfo(link).size(), 0);
        // An existence check that follows links calls this name free, and writing through the link
        // would create its target "gone". Both the link and the missing target must be as before.
        if (kind == "dangling") {
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY(!QFileInfo::exists(fixture.desktopDir() + "/gone"));
        }
    }

    void writtenAgainAfterDeletion_data() { AddRunModeRows(); }
    void writtenAgainAfterDeletion() {
        QFETCH(RunMode, mode);
        FormFixture fixture(mode);
        fixture.create();
        const QString link = fixture.desktopDir() + "/Zelmora.desktop";
        const QByteArray first = readAll(link);
        QVERIFY(!first.isEmpty());
        // Ends the first run before the launcher is deleted, so the second create() is a start of
        // its own over the same folder.
        fixture.shell.reset();

        QVERIFY(QFile::remove(link));
        fixture.create();
        QCOMPARE(readAll(link), first);
        QCOMPARE(modeOf(link), mode_t(0755));
    }

    void silentWhenTheFolderFails_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file where the folder should be") << "file";
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("no folder known") << "empty";
    }

    void silentWhenTheFolderFails() {
        QFETCH(QString, kind);
        FormFixture fixture;
        // This subfolder is not created here, so the "missing" case needs no further setup.
        QString desktop = fixture.desktopDir() + "/Desktop";
        if (kind == "file")
            QVERIFY(WriteFile(desktop, "not a folder"));
        if (kind == "readonly") {
            // The parent folder must be open to other users, or the ordinary user below would be
            // stopped there and not at the read-only folder.
            QCOMPARE(::chmod(QFile::encodeName(fixture.desktopDir()).constData(), 0755), 0);
            QVERIFY(QDir(fixture.desktopDir()).mkdir("Desktop"));
            QCOMPARE(::chmod(QFile::encodeName(desktop).constData(), 0555), 0);
        }
        if (kind == "empty")
            desktop.clear();
        fixture.services.desktopDirectory = [desktop] { return desktop; };
        // With an empty folder name, simply joining the parts would give "/Zelmora.desktop". The
        // state beforehand is kept because such a file may already exist on the machine.
        const bool rootLinkBefore = QFileInfo::exists("/Zelmora.desktop");

        {
            // Root ignores the write bits, so 0555 would not hold it back. The start therefore
            // runs inside this object's scope, and the checks come after it.
            const OrdinaryUser user;
            if (kind == "readonly" && !user.ordinary())
                QSKIP("cannot drop root's permission checks here");
            fixture.create();
        }

        QCOMPARE(fixture.dialogs.shown.size(), 0);
        QCOMPARE(fixture.shell->startupSteps().last(), QString("CreateDesktopShortcut"));
        if (kind == "missing")
            QVERIFY(!QFileInfo::exists(desktop));
        if (kind == "file")
            QCOMPARE(readAll(desktop), QByteArray("not a folder"));
        // Hidden entries are listed too, so a leftover temporary dot file would be noticed. The
        // folder is made writable again at the end for the cleanup.
        if (kind == "readonly") {
            QCOMPARE(
                QDir(desktop).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList());
            ::chmod(QFile::encodeName(desktop).constData(), 0700);
        }
        QCOMPARE(QFileInfo::exists("/Zelmora.desktop"), rootLinkBefore);
    }

    // Without a folder given, the user's XDG desktop folder is used.
    void xdgDesktopFolder() {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(".config"));
        QVERIFY(QDir(home.path()).mkpath("Рабочий стол"));
        QVERIFY(WriteFile(home.path() + "/.config/user-dirs.dirs",
                          "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"));
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; the restoring below relies on that difference.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));

        FormFixture fixture;
        fixture.services.desktopDirectory = nullptr;
        fixture.create();

        // Put back before the first check on the result, since a failing QVERIFY leaves the
        // function at once and later tests would inherit a home folder that is gone.
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);

        const QString link = home.path() + "/Рабочий стол/Zelmora.desktop";
        QVERIFY(QFileInfo::exists(link));
        QCOMPARE(modeOf(link), mode_t(0755));
        // Neither the home folder itself nor the fixture's desktop may receive the launcher. Only
        // plain, visible files are listed, so .config does not count.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(fixture.desktopDir()).entryList(QDir::Files), QStringList());
    }

    // Exec is escaped twice: first inside its double quotes, then as a string value, which doubles
    // each backslash. So a"b becomes a\"b and then a\\"b, and a single backslash ends up as four.
    // Path gets only the second pass, so its backslash becomes two and its quote stays bare. A
    // percent sign is doubled in Exec alone, where it would otherwise begin a field code. The C++
    // literals here add one more level of backslashes.
    void quoting_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("path");
        QTest::newRow("blank") << "/opt/Zel mora/zelmora"
                               << "/opt/Zel mora/"
                               << "Exec=\"/opt/Zel mora/zelmora\""
                               << "Path=/opt/Zel mora/";
        QTest::newRow("double quote") << "/opt/a\"b/zelmora"
                                      << "/opt/a\"b/"
                                      << "Exec=\"/opt/a\\\\\"b/zelmora\""
                                      << "Path=/opt/a\"b/";
        QTest::newRow("dollar and backquote") << "/opt/$HOME`id`/zelmora"
                                              << "/opt/$HOME`id`/"
                                              << "Exec=\"/opt/\\\\$HOME\\\\`id\\\\`/zelmora\""
                                              << "Path=/opt/$HOME`id`/";
        QTest::newRow("backslash") << "/opt/a\\b/zelmora"
                                   << "/opt/a\\b/"
                                   << "Exec=\"/opt/a\\\\\\\\b/zelmora\""
                                   << "Path=/opt/a\\\\b/";
        QTest::newRow("percent") << "/opt/100%u/zelmora"
                                 << "/opt/100%u/"
                                 << "Exec=\"/opt/100%%u/zelmora\""
                                 << "Path=/opt/100%u/";
        QTest::newRow("cyrillic") << "/opt/Почта России/zelmora"
                                  << "/opt/Почта России/"
                                  << "Exec=\"/opt/Почта России/zelmora\""
                                  << "Path=/opt/Почта России/";
        QTest::newRow("tab") << "/opt/a\tb/zelmora"
                             << "/opt/a\tb/"
                             << "Exec=\"/opt/a\\tb/zelmora\""
                             << "Path=/opt/a\\tb/";
    }

    void quoting() {
        QFETCH(QString, target);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, exec);
        QFETCH(QString, path);
        QTemporaryDir desktop;
        const QString link = desktop.filePath("Zelmora.desktop");
        QVERIFY(CreateShellLink(toPath(link), toPath(target), toPath(workingDirectory)));
        // Compared as whole lines, so a correct beginning with something extra after it does not
        // pass.
        const QStringList lines = QString::fromUtf8(readAll(link)).split('\n');
        QVERIFY2(lines.contains(exec), qPrintable(lines.join('|')));
        QVERIFY2(lines.contains(path), qPrintable(lines.join('|')));
        QCOMPARE(validatorComplaints(link), QString());

        // A second call for the same link must report failure and leave the first launcher's Exec
        // line in place.
        QVERIFY(!CreateShellLink(toPath(link), toPath("/elsewhere"), toPath("/")));
        QVERIFY(QString::fromUtf8(readAll(link)).split('\n').contains(exec));
    }
};

QTEST_MAIN(TestDesktopShortcut)
#include "test_desktopshortcut.moc"
