// The line-preserving editor of zelmora.ini: a key set changes its own line
// only, and whatever it writes QSettings reads back as the same value.

#include "gui/settings/initext.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Two layers are tested here: setValueTouchesOnlyItsLine works on IniText in memory and compares
// whole texts, while the other tests go through SaveIniChanges and real files in a temporary
// folder.
class TestIniText : public QObject {
    Q_OBJECT

private slots:
    void setValueTouchesOnlyItsLine_data();
    void setValueTouchesOnlyItsLine();
    void valuesReadBackThroughQSettings_data();
    void valuesReadBackThroughQSettings();
    void savingReplacesTheFileInOneStep();
    void savingFailsWithoutTouchingTheFile();
};

// A key is written as section/name, so service/host means the line host= under [service]. The
// after column is the whole expected text, so a changed blank line or comment fails the row too.
void TestIniText::setValueTouchesOnlyItsLine_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QByteArray commented = "; Zelmora settings\n"
                                 "[service]\n"
                                 "# the site we use\n"
                                 "host=old.example\n"
                                 "login=post\n"
                                 "\n"
                                 "; updates\n"
                                 "[update]\n"
                                 "site_url=https://u.example/\n";
    QTest::newRow("an existing key keeps comments and neighbours")
        << commented << "service/host"
        << "new.example"
        << QByteArray("; Zelmora settings\n[service]\n# the site we use\nhost=new.example\n"
                      "login=post\n\n; updates\n[update]\nsite_url=https://u.example/\n");
    // The new line has to land between login=post and the blank line. Putting it just before the
    // next header would place it under "; updates", which belongs to [update].
    QTest::newRow("a new key goes after its section's last key, not under the next comment")
        << commented << "service/api"
        << "tracking-api"
        << QByteArray("; Zelmora settings\n[service]\n# the site we use\nhost=old.example\n"
                      "login=post\napi=tracking-api\n\n; updates\n[update]\n"
                      "site_url=https://u.example/\n");
    QTest::newRow("a new section goes at the end") << commented << "watch/parallel"
                                                   << "4" << commented + "\n[watch]\nparallel=4\n";
    QTest::newRow("the same name in another section stays")
        << QByteArray("[update]\nhost=keep\n[service]\nhost=old\n") << "service/host"
        << "new" << QByteArray("[update]\nhost=keep\n[service]\nhost=new\n");
    // Only the changed line is normalised: its indentation and the blanks around the equals sign
    // go, while login=x keeps its bytes.
    QTest::newRow("spaces around the equals sign")
        << QByteArray("[service]\n  host = old  \nlogin=x\n") << "service/host"
        << "new" << QByteArray("[service]\nhost=new\nlogin=x\n");
    // Both lines change, so a reader gets 5 whichever of the two it takes.
    QTest::newRow("every line of a key written twice")
        << QByteArray("[watch]\nparallel=1\n[watch]\nparallel=3\n") << "watch/parallel"
        << "5" << QByteArray("[watch]\nparallel=5\n[watch]\nparallel=5\n");
    // The added line takes its line end from the file; a bare LF here would leave the file with
    // mixed ends.
    QTest::newRow("CR LF line ends stay CR LF")
        << QByteArray("[service]\r\nhost=old\r\n") << "service/login"
        << "me" << QByteArray("[service]\r\nhost=old\r\nlogin=me\r\n");
    QTest::newRow("no line end after the last line")
        << QByteArray("[service]\nhost=old") << "service/host"
        << "new" << QByteArray("[service]\nhost=new");
    // No blank line comes before the header here, unlike a section added after other text.
    QTest::newRow("an empty file") << QByteArray() << "service/host"
                                   << "h.example" << QByteArray("[service]\nhost=h.example\n");
    // With no live key in the section to follow, the new line goes directly under the header,
    // above the comment.
    QTest::newRow("a commented-out key is left as it is")
        << QByteArray("[service]\n;host=old\n") << "service/host"
        << "new" << QByteArray("[service]\nhost=new\n;host=old\n");
    QTest::newRow("a key of another section before it")
        << QByteArray("[update]\nsite_url=x\n") << "update/public_key"
        << "RWQ" << QByteArray("[update]\nsite_url=x\npublic_key=RWQ\n");
}

void TestIniText::setValueTouchesOnlyItsLine() {
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    IniText text(before);
    text.setValue(key, value);
    QCOMPARE(text.text(), after);
}

// Most rows hold a character the INI format of QSettings gives a meaning: a comma splits a list, a
// semicolon starts a comment, a backslash escapes, a leading @ marks a typed value, and outer
// blanks are dropped unless quoted.
void TestIniText::valuesReadBackThroughQSettings_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("https://tracking.example/rtm34");
    QTest::newRow("Cyrillic path") << QStringLiteral("/home/анна/Мои списки/watch.sqlite");
    QTest::newRow("blanks around") << QStringLiteral("  padded  ");
    QTest::newRow("comma") << QStringLiteral("a,b");
    QTest::newRow("semicolon") << QStringLiteral("a;b");
    QTest::newRow("hash") << QStringLiteral("a#b");
    QTest::newRow("equals") << QStringLiteral("a=b");
    QTest::newRow("quotes") << QStringLiteral("say \"hi\"");
    QTest::newRow("backslash") << QStringLiteral("C:\\Users\\x");
    QTest::newRow("at sign first") << QStringLiteral("@ByteArray(x)");
    QTest::newRow("tab") << QStringLiteral("a\tb");
    QTest::newRow("empty") << QString();
}

void TestIniText::valuesReadBackThroughQSettings() {
    QFETCH(QString, value);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zelmora.ini"));
    QVERIFY(WriteFile(path, "; mine\n[service]\nlogin=post\n"));
    // One call covers both ways of adding a line: service/host joins a section the file has,
    // watch/database needs a new one.
    const Result<void> saved = SaveIniChanges(
        path, {{QStringLiteral("service/host"), value}, {QStringLiteral("watch/database"), value}});
    QVERIFY2(saved.ok(), qPrintable(saved.error()));
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    // An unquoted a,b would come back as a list of two, whose toString() is empty, so this
    // comparison catches missing quotes.
    QCOMPARE(settings.value(QStringLiteral("service/host")).toString(), value);
    QCOMPARE(settings.value(QStringLiteral("watch/database")).toString(), value);
    QCOMPARE(settings.value(QStringLiteral("service/login")).toString(), QStringLiteral("post"));
    QVERIFY(ReadFile(path).startsWith("; mine\n"));
}

void TestIniText::savingReplacesTheFileInOneStep() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zelmora.ini"));
    const QByteArray old = "[service]\nhost=old\n";
    QVERIFY(WriteFile(path, old));
    // A second name of the old file: a reader that opened it before the save.
    const QString reader = folder.filePath(QStringLiteral("reader.ini"));
    // A hard link shares the inode. If the save wrote into the old file, reader.ini would change
    // with it; the link also keeps the old inode in use, so its number cannot go to the new file.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(reader).constData()), 0);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    QVERIFY(SaveIniChanges(path, {{QStringLiteral("service/host"), QStringLiteral("new")}}).ok());

    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // A new file took the name; the old one was never written into.
    QVERIFY(before.st_ino != after.st_ino);
    QCOMPARE(ReadFile(path), QByteArray("[service]\nhost=new\n"));
    QCOMPARE(ReadFile(reader), old);
    // No temporary file is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);

    // A folder that is not there yet is made (the installed mode's first save).
    const QString fresh = folder.filePath(QStringLiteral("config/Zelmora/zelmora.ini"));
    // Two folder levels, config and Zelmora, are missing here, and so is the file, so the text
    // starts with the section header.
    QVERIFY(
        SaveIniChanges(fresh, {{QStringLiteral("watch/notices"), QStringLiteral("false")}}).ok());
    QCOMPARE(ReadFile(fresh), QByteArray("[watch]\nnotices=false\n"));
}

void TestIniText::savingFailsWithoutTouchingTheFile() {
    QTemporaryDir folder;
    // The folder the file should go into is a file: nothing can be written.
    const QString blocker = folder.filePath(QStringLiteral("Zelmora"));
    QVERIFY(WriteFile(blocker, "not a folder"));
    const QString path = blocker + QStringLiteral("/zelmora.ini");
    const Result<void> saved =
        SaveIniChanges(path, {{QStringLiteral("service/host"), QStringLiteral("x")}});
    QVERIFY(!saved.ok());
    // The message must name the file, since the caller has nothing else to show the user about
    // where the save failed.
    QVERIFY2(saved.error().contains(path), qPrintable(saved.error()));
    QCOMPARE(ReadFile(blocker), QByteArray("not a folder"));
}

// No widgets are needed, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(TestIniText)
#include "test_initext.moc"
