/*
 * Runs the release script with bash on a temporary site directory and judges it by exit code,
 * output and the files it leaves there. For each case init creates a new key pair, a help file and
 * an empty site; the case then writes a small shell script as the program, and usually a module,
 * before it publishes. One case serves the published files to RunSelfUpdate, so that the updating
 * side itself checks signature and version. The others expect a nonzero exit and a site that is
 * exactly as it was before.
 */
#include "testfiles.h"
#include "update/replacementscript.h"
#include "update/updatecheck.h"
#include "update/updatecontext.h"
#include "updatesitedouble.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A stand-in for the program: answers --version with the given text, and is
// long enough to be fetched in several pieces.
QByteArray fakeProgram(const QString& version) {
    // The filler is one shell comment of 24000 characters (3000 times "release "). It stands after
    // the exit, so it adds size and changes nothing in what the script does. Called without
    // --version, the program exits with 1.
    return "#!/bin/sh\n[ \"$1\" = --version ] && { echo '" + version.toUtf8() +
           "'; exit 0; }\nexit 1\n# " + QByteArray("release ").repeated(3000) + "\n";
}

bool writeProgram(const QString& path, const QString& version) {
    // The execute bit is added to the permissions the file already has; without it the program
    // could not be run and asked for its version.
    return WriteFile(path, fakeProgram(version)) &&
           QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

} // namespace

// The publishing script signs with the real minisign tool; what it publishes
// must pass the program's own checks, and it must refuse what the program
// would not take as newer.
class TestPublishRelease : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void publishedReleaseIsInstalled();
    void refusesVersionsThatAreNotNewer_data();
    void refusesVersionsThatAreNotNewer();
    void refusesAnExecutableOfAnotherVersion_data();
    void refusesAnExecutableOfAnotherVersion();
    void refusesAReleaseWithoutItsModule_data();
    void refusesAReleaseWithoutItsModule();

private:
    // Publishes a program that reports the version it is published as.
    // Publishes with the release's module among the additional files.
    int publish(const QString& version, const QStringList& additional = {});
    // Writes the release's module; returns its name.
    QString releaseModule(const QString& version);
    // Publishes the file "program" as it is.
    int publishAsItIs(const QString& version, const QStringList& additional = {});
    QString site() const { return m_dir->path() + QStringLiteral("/site"); }

    // Holds everything a case makes: keys, program, modules, site and application directory.
    // Removing it in cleanup removes them all.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Standard output and error output of the script, merged, for checks on its messages and for
    // failure texts.
    QString m_output;
};

void TestPublishRelease::init() {
    // Checked before anything is created. On a skip m_dir stays empty, which cleanup copes with.
    if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty())
        QSKIP("the minisign tool is not installed");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(site()));
    QVERIFY(WriteFile(m_dir->filePath(QStringLiteral("Справка по программе.txt")), "help"));

    QProcess minisign;
    // -G generates the pair and -W leaves the secret key without a password; otherwise the tool
    // would ask for one and wait.
    minisign.start(QStringLiteral("minisign"),
                   {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                    m_dir->filePath(QStringLiteral("key.pub")), QStringLiteral("-s"),
                    m_dir->filePath(QStringLiteral("key.sec"))});
    // Also false when the tool could not be started, so the exit code below is read only from a
    // run that ended.
    QVERIFY(minisign.waitForFinished(30000));
    QCOMPARE(minisign.exitCode(), 0);
}

void TestPublishRelease::cleanup() {
    m_dir.reset();
}

int TestPublishRelease::publish(const QString& version, const QStringList& additional) {
    if (!writeProgram(m_dir->filePath(QStringLiteral("program")), version))
        return -1;
    // The module goes first and is always passed, so callers name only the files they want in
    // addition.
    return publishAsItIs(version, QStringList{releaseModule(version)} + additional);
}

QString TestPublishRelease::releaseModule(const QString& version) {
    // The version is part of the file name, as in zelmora-report-1.0.0.14.so, and the script looks
    // for exactly that name. The content repeats the version, so a test can tell one module from
    // another.
    const QString name = QStringLiteral("zelmora-report-%1.so").arg(version);
    return WriteFile(m_dir->filePath(name), "module " + version.toUtf8()) ? name : QString();
}

int TestPublishRelease::publishAsItIs(const QString& version, const QStringList& additional) {
    QStringList arguments{QStringLiteral(ZELMORA_SOURCE_DIR "/scripts/publish-release.sh"),
                          QStringLiteral("-s"),
                          m_dir->filePath(QStringLiteral("key.sec")),
                          QStringLiteral("-p"),
                          m_dir->filePath(QStringLiteral("key.pub")),
                          QStringLiteral("-v"),
                          version,
                          QStringLiteral("-e"),
                          m_dir->filePath(QStringLiteral("program")),
                          QStringLiteral("-d"),
                          site()};
    // Every additional file gets its own -a, with a full path, so the script does not depend on
    // the directory it is started in.
    for (const QString& file : additional)
        arguments << QStringLiteral("-a") << m_dir->filePath(file);
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    // Started through bash, so the script file itself needs no execute bit.
    script.start(QStringLiteral("bash"), arguments);
    if (!script.waitForFinished(60000))
        return -1;
    m_output = QString::fromUtf8(script.readAll());
    // An exit code means something only after a normal exit; a crash becomes -1, which no script
    // can return as its own code.
    return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
}

void TestPublishRelease::publishedReleaseIsInstalled() {
    const QString help = QStringLiteral("Справка по программе.txt");
    QVERIFY2(publish(QStringLiteral("1.0.0.14"), {help}) == 0, qPrintable(m_output));

    UpdateSiteDouble double_;
    // Serves every file the script left in the site directory under its own name, so nothing is
    // published by the test's own doing.
    for (const QString& name : QDir(site()).entryList(QDir::Files))
        double_.setFile(name, ReadFile(site() + '/' + name));

    const QString appDir = m_dir->filePath(QStringLiteral("app/"));
    QVERIFY(QDir().mkpath(appDir));
    UpdateContext context;
    context.applicationDirectory = appDir;
    context.siteUrl = double_.url();
    // The ".pub" file as the tool writes it, both lines.
    context.publicKey = QString::fromUtf8(ReadFile(m_dir->filePath(QStringLiteral("key.pub"))));
    context.ownVersion = QStringLiteral("1.0.0.13");
    context.executablePath = appDir + QStringLiteral("zelmora");
    context.limits.speedWindow = std::chrono::seconds(2);
    int started = 0;
    QString verified;
    // Takes the place of starting the replacement script: it notes the call and the path of the
    // checked program and reports success, so no program is really replaced or restarted.
    context.startScript = [&](const ReplacementScript& script, const UpdateLock&) {
        ++started;
        verified = QString::fromStdString(script.verifiedExecutable.native());
        return ScriptStart{true, {}};
    };

    QVERIFY(RunSelfUpdate(context));
    // Exactly one start: the update must neither stop before the replacement nor ask for it twice.
    QCOMPARE(started, 1);
    // The additional files are already in the application directory when RunSelfUpdate returns.
    // The program is not: it waits, checked, at the path handed to the script, where its bytes are
    // compared below.
    QCOMPARE(ReadFile(appDir + help), QByteArray("help"));
    QCOMPARE(ReadFile(appDir + QStringLiteral("zelmora-report-1.0.0.14.so")),
             QByteArray("module 1.0.0.14"));
    QCOMPARE(ReadFile(verified), ReadFile(m_dir->filePath(QStringLiteral("program"))));
}

void TestPublishRelease::refusesVersionsThatAreNotNewer_data() {
    QTest::addColumn<QString>("next");
    QTest::newRow("higher third field, smaller number") << QStringLiteral("1.0.1.0");
    QTest::newRow("equal") << QStringLiteral("1.0.0.13");
    // Without its dots this is 1000000014, a larger number than 10013, so it has to be refused for
    // its ten digits and not for its order.
    QTest::newRow("ten digits") << QStringLiteral("1.0.0.0.0.0.0.0.14");
    QTest::newRow("not a version") << QStringLiteral("1.0.0.14a");
    QTest::newRow("signed") << QStringLiteral("+1.0.0.14");
}

void TestPublishRelease::refusesVersionsThatAreNotNewer() {
    QFETCH(QString, next);
    // The first release must succeed, as it is what the second is measured against.
    QVERIFY2(publish(QStringLiteral("1.0.0.13")) == 0, qPrintable(m_output));
    const QByteArray published = ReadFile(site() + QStringLiteral("/ftversion.txt"));
    // The version stands alone on the first line: eight characters and a CRLF make the ten
    // compared.
    QCOMPARE(published.left(10), QByteArray("1.0.0.13\r\n"));
    const QByteArray signature = ReadFile(site() + QStringLiteral("/zelmora.tmp.minisig"));

    // The program written here reports the refused version too, so a mismatch between program and
    // release cannot be the cause.
    QVERIFY(publish(next) != 0);
    QVERIFY(!m_output.isEmpty());
    // Version file and signature must be byte for byte the same, so the script has to refuse
    // before it replaces either of them.
    QCOMPARE(ReadFile(site() + QStringLiteral("/ftversion.txt")), published);
    QCOMPARE(ReadFile(site() + QStringLiteral("/zelmora.tmp.minisig")), signature);
}

void TestPublishRelease::refusesAnExecutableOfAnotherVersion_data() {
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<bool>("executable");
    QTest::newRow("reports the old version") << fakeProgram("1.0.0.13") << true;
    QTest::newRow("reports a longer version") << fakeProgram("1.0.0.140") << true;
    QTest::newRow("reports nothing") << QByteArray("#!/bin/sh\nexit 0\n") << true;
    // Prints the right version but exits with 3: the exit code has to count as well as the text.
    QTest::newRow("fails") << QByteArray("#!/bin/sh\necho 1.0.0.14; exit 3\n") << true;
    // Would give the right answer if it could be run; only the missing execute bit is wrong.
    QTest::newRow("not executable") << fakeProgram("1.0.0.14") << false;
}

void TestPublishRelease::refusesAnExecutableOfAnotherVersion() {
    QFETCH(QByteArray, program);
    QFETCH(bool, executable);
    const QString path = m_dir->filePath(QStringLiteral("program"));
    QVERIFY(WriteFile(path, program));
    if (executable)
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));

    // publish would write its own matching program over this one. The right module is passed
    // along, so the program is the only thing left to object to.
    QVERIFY(publishAsItIs(QStringLiteral("1.0.0.14"),
                          {releaseModule(QStringLiteral("1.0.0.14"))}) != 0);
    // The message has to name the file at fault, which is called "program" here.
    QVERIFY2(m_output.contains(QStringLiteral("program")), qPrintable(m_output));
    // Nothing was published before, so even one file here would be part of a refused release.
    QVERIFY(QDir(site()).isEmpty());
}

void TestPublishRelease::refusesAReleaseWithoutItsModule_data() {
    QTest::addColumn<QStringList>("modules");
    QTest::newRow("none") << QStringList();
    // A module is present but belongs to another version, so checking that there is some module
    // would not be enough.
    QTest::newRow("another version's") << QStringList{QStringLiteral("1.0.0.13")};
}

void TestPublishRelease::refusesAReleaseWithoutItsModule() {
    QFETCH(QStringList, modules);
    // Program and help file are in order, which leaves the module as the only reason to refuse.
    QVERIFY(writeProgram(m_dir->filePath(QStringLiteral("program")), QStringLiteral("1.0.0.14")));
    QStringList additional{QStringLiteral("Справка по программе.txt")};
    for (const QString& version : modules)
        additional << releaseModule(version);

    QVERIFY(publishAsItIs(QStringLiteral("1.0.0.14"), additional) != 0);
    // The message must give the full name of the module that is expected, also when another
    // version's was passed.
    QVERIFY2(m_output.contains(QStringLiteral("zelmora-report-1.0.0.14.so")), qPrintable(m_output));
    QVERIFY(QDir(site()).isEmpty());
}

QTEST_GUILESS_MAIN(TestPublishRelease)
#include "test_publishrelease.moc"
