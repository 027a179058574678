/*
 * Runs the self-update step against a local site double and checks what it leaves on disk, what it
 * asks of the site and which replacement scripts it hands over. For each test or data row a fresh
 * application directory, site, key pair and context are built, so a test only changes what makes
 * its case. Files are published with signatures, then the update is run or the site is merely
 * checked. The start of the script is replaced by a recorder, so the old executable stays as it
 * was. Publishing the program rewrites the version file, so tests that list additional files set
 * it afterwards.
 */
#include "common/error.h"
#include "minisigntestkey.h"
#include "ordinaryuser.h"
#include "testclock.h"
#include "testfiles.h"
#include "update/replacementscript.h"
#include "update/updatecheck.h"
#include "update/updatecontext.h"
#include "update/updatelock.h"
#include "updatesitedouble.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// The literal is split after \x7f because the E that follows is a hex digit and would be taken
// into the escape. The explicit length of 17 counts that byte and the 16 characters after it.
// Repeated 500 times it makes 8500 bytes, the size that the slow-transfer tests reckon with.
const QByteArray kNewProgram = QByteArray("\x7f"
                                          "ELF new program ",
                                          17)
                                   .repeated(500);
// Differs from the new program in both text and length (17 * 400 = 6800 bytes), so a comparison
// with it fails if even a part of the new program got into the executable.
const QByteArray kOldProgram = QByteArray("\x7f"
                                          "ELF old program ",
                                          17)
                                   .repeated(400);

QByteArray versionFile(const QStringList& lines) {
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// What is wrong with a published file. The program's test and the additional files' test share the
// values, but the latter handles five of them and fails on the rest, so a new row there needs its
// own case.
enum class Tamper {
    None,
    Unsigned,
    DataChanged,
    OtherKey,
    OtherFile,
    OtherVersion,
    Legacy,
    NoKey,
    BadKey,
    NoLength
};

// The limit that a row of boundsOfTheStep runs into. MostNamesAllowed is the counterpart that
// stays just within its limit and has to succeed.
enum class Bound {
    VersionFileOverBound,
    VersionFileAnnouncedHuge,
    VersionFileEndless,
    SignatureOverBound,
    ProgramAnnouncedHuge,
    ProgramOverBound,
    ProgramTricklesPastTheDeadline,
    TooManyNames,
    ThousandNames,
    MostNamesAllowed,
};

// Goes through Qt's file name encoding, so the Cyrillic part of the path gives std::filesystem the
// same bytes that QFile uses. Otherwise a lock taken by the test could lie at another path than
// the one the update uses.
std::filesystem::path native(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

// Data tables carry their cells as meta types, which is why the enums used as columns are declared
// here. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Tamper)
Q_DECLARE_METATYPE(Bound)
Q_DECLARE_METATYPE(UpdateSiteDouble::Fault)

// Each test runs in an application directory whose path holds blanks and
// Cyrillic letters, against the update-site double and a key of its own.
class TestUpdateCheck : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init and cleanup around each test and also around each row of a data table, so
    // no row sees files, requests or started scripts of the row before.
    void init();
    void cleanup();

    void newerSignedProgramStartsTheScript();
    void newProgramNotAuthentic_data();
    void newProgramNotAuthentic();
    void siteNotNewer_data();
    void siteNotNewer();
    void noSiteOrKeyMeansNoCheck_data();
    void noSiteOrKeyMeansNoCheck();

    void missingAdditionalFilesAreInstalled();
    void unreadableOwnVersionStillInstallsAdditionalFiles();
    void additionalFileNotAuthentic_data();
    void additionalFileNotAuthentic();
    void presentAdditionalFileWithoutCopyStays();
    void earlierCopyReplacesPresentFile();
    void earlierCopyWithoutValidSignatureIsNotPutInPlace();
    void unfetchableAdditionalFileLeavesNoEmptyFile();
    void namesThatLeaveTheDirectoryAreSkipped_data();
    void namesThatLeaveTheDirectoryAreSkipped();
    void newProgramWaitsForItsModule_data();
    void newProgramWaitsForItsModule();
    void modulesOfOlderVersionsAreRemoved_data();
    void modulesOfOlderVersionsAreRemoved();

    void anotherCopyHoldsTheLock();
    void lockLeftByEndedCopyIsTakenOver();
    void boundsOfTheStep_data();
    void boundsOfTheStep();
    void skipEndsTheStep();
    void sameVersionIsNotInstalledTwice_data();
    void sameVersionIsNotInstalledTwice();
    void scriptThatCannotStartIsReported();
    void folderThatCannotRunTheScript_data();
    void folderThatCannotRunTheScript();
    void failedInstallIsTriedAgainLater_data();
    void failedInstallIsTriedAgainLater();
    void lockFileOfAnotherUser_data();
    void lockFileOfAnotherUser();
    void downloadFolderOfAnotherUser_data();
    void downloadFolderOfAnotherUser();
    void halfCopiedExecutableIsRemoved();
    void replacedCopyLeavesTheUpdateAlone();
    void replacedWhileWaitingForTheLock();

private:
    // Ends with a slash, as init sets it, so file names are appended without one. The download
    // directory has no slash at its end, which is why downloaded() adds it.
    QString appDir() const { return m_context.applicationDirectory; }
    // Whether CheckForUpdate finds the site's version newer; nullopt when it fails.
    std::optional<bool> newerOnSite() const {
        // The check is more than a question: it also fetches and installs the additional files
        // that the version file lists. Each call of this helper can therefore change the
        // application directory and the site's request log.
        const Result<SiteVersion> site = CheckForUpdate(m_context);
        if (!site)
            return std::nullopt;
        return site->newer;
    }
    // Path of a file under the name it has while being downloaded. A checked program no longer
    // lies here but in a verified-* folder below the same directory.
    QString downloaded(const QString& name) const {
        return m_context.downloadDirectory() + '/' + name;
    }
    void publishProgram(const QString& version, const QByteArray& program);
    void publishAdditional(const QString& name, const QByteArray& content);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<UpdateSiteDouble> m_site;
    std::unique_ptr<MinisignTestKey> m_key;
    UpdateContext m_context;
    // Scripts that the update asked to start, in order. Nothing in the list was really run; an
    // empty list means that the update never got as far as replacing the program.
    QList<ReplacementScript> m_started;
};

void TestUpdateCheck::init() {
    // The directory is new for every row and is removed with its contents when the object is
    // destroyed. The application lies two levels below it, so a file that escapes upwards still
    // lands inside the temporary tree, where a test can look for it.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const QString dir = m_root->path() + QStringLiteral("/Мои программы/Zel mora");
    QVERIFY(QDir().mkpath(dir));
    m_site = std::make_unique<UpdateSiteDouble>();
    m_key = std::make_unique<MinisignTestKey>();
    m_started.clear();

    // Starts from a default context, which also drops callbacks and the clock pointer set by an
    // earlier test. Some of them refer to local variables of that test and must not be used again.
    m_context = UpdateContext();
    m_context.applicationDirectory = dir + '/';
    m_context.siteUrl = m_site->url();
    m_context.publicKey = m_key->publicKeyLine();
    // One second for connecting and for measuring speed keeps the rows short in which the site
    // does not answer or sends too slowly.
    m_context.limits.connectTimeout = std::chrono::milliseconds(1000);
    m_context.limits.speedWindow = std::chrono::seconds(1);
    m_context.ownVersion = QStringLiteral("1.0.0.13");
    m_context.executablePath = appDir() + QStringLiteral("zelmora");
    // An arbitrary process number. It only has to come back unchanged in the script's data, since
    // no script waits for it.
    m_context.pid = 4242;
    // A release's program module has its own test.
    m_context.releaseNeedsModule = false;
    // Stands in for starting the shell script: it keeps the script's data and reports success.
    // Because nothing runs, the executable must still hold the old bytes after a successful
    // update, and the tests can check that.
    m_context.startScript = [this](const ReplacementScript& script, const UpdateLock&) {
        m_started.append(script);
        return ScriptStart{true, {}};
    };
    // The executable has to exist before the update runs, as the tests compare it afterwards to
    // show that the update step itself did not write to it.
    QVERIFY(WriteFile(m_context.executablePath, kOldProgram));
}

void TestUpdateCheck::cleanup() {
    m_site.reset();
    m_root.reset();
}

void TestUpdateCheck::publishProgram(const QString& version, const QByteArray& program) {
    // Writes the two-line form, which lists no additional files. A test that needs such files must
    // set the version file after this call, or its list is lost.
    m_site->setFile("ftversion.txt", versionFile({version, QString()}));
    m_site->setFile("zelmora.tmp", program);
    m_site->setFile("zelmora.tmp.minisig",
                    m_key->sign(program, "file:zelmora.tmp version:" + version));
}

void TestUpdateCheck::publishAdditional(const QString& name, const QByteArray& content) {
    m_site->setFile(name, content);
    // The comment of an additional file names the file but no version. Such files are not tied to
    // a release, except that a module carries the version in its own name.
    m_site->setFile(name + ".minisig", m_key->sign(content, "file:" + name));
}

void TestUpdateCheck::newerSignedProgramStartsTheScript() {
    publishProgram("1.0.0.14", kNewProgram);
    // Blanks around the version line are trimmed before the comment is compared.
    m_site->setFile("ftversion.txt", versionFile({" 1.0.0.14\t", "anything"}));

    // True means that a script was started and the program is to end so that it can be replaced.
    // All checks below look at the state between that moment and the run of the script.
    QVERIFY(RunSelfUpdate(m_context));

    const QString scriptPath = appDir() + QStringLiteral("update.sh");
    QVERIFY(QFile::exists(scriptPath));
    QCOMPARE(m_started.size(), 1);
    const ReplacementScript& started = m_started.first();
    QCOMPARE(QString::fromStdString(started.scriptPath.native()), scriptPath);
    QCOMPARE(QString::fromStdString(started.executable.native()), m_context.executablePath);
    // The checked bytes, moved where no download reaches them.
    const QString verified = QString::fromStdString(started.verifiedExecutable.native());
    QVERIFY(verified.startsWith(m_context.downloadDirectory() + "/verified-"));
    QVERIFY(verified.endsWith("/zelmora.tmp"));
    // The program was moved, not copied: nothing is left under the download's name that a later
    // start could take for a finished download.
    QVERIFY(!QFile::exists(downloaded("zelmora.tmp")));
    QCOMPARE(QString::fromStdString(started.downloadDirectory.native()),
             m_context.downloadDirectory());
    QCOMPARE(started.pid, 4242LL);
    // The script on disk is the one for these paths, and the program is untouched until it runs.
    QCOMPARE(ReadFile(scriptPath), QByteArray::fromStdString(ReplacementScriptText(started)));
    QCOMPARE(ReadFile(verified), kNewProgram);
    QCOMPARE(ReadFile(m_context.executablePath), kOldProgram);
    // A later download under the download's own name cannot touch it.
    QVERIFY(WriteFile(downloaded("zelmora.tmp"), "half of another download"));
    QCOMPARE(ReadFile(verified), kNewProgram);
    // The record lies beside the executable and not in the download directory. The script gets its
    // path and the version, and later starts read it to tell whether that version was already
    // tried.
    QCOMPARE(QString::fromStdString(started.installRecord.native()), appDir() + "lastupdate.txt");
    QCOMPARE(started.version, std::string("1.0.0.14"));
}

void TestUpdateCheck::newProgramNotAuthentic_data() {
    // Each row takes a release that would be installed and spoils one thing, so a row that passes
    // shows that this one check works without help from the others.
    QTest::addColumn<Tamper>("tamper");
    QTest::newRow("unsigned") << Tamper::Unsigned;
    QTest::newRow("program changed after signing") << Tamper::DataChanged;
    QTest::newRow("signed by another key") << Tamper::OtherKey;
    QTest::newRow("comment names another file") << Tamper::OtherFile;
    QTest::newRow("comment names another version") << Tamper::OtherVersion;
    QTest::newRow("legacy unhashed signature") << Tamper::Legacy;
    QTest::newRow("no trusted key") << Tamper::NoKey;
    QTest::newRow("trusted key malformed") << Tamper::BadKey;
    QTest::newRow("program served without Content-Length") << Tamper::NoLength;
}

void TestUpdateCheck::newProgramNotAuthentic() {
    QFETCH(Tamper, tamper);
    publishProgram("1.0.0.14", kNewProgram);
    // A second key pair whose signatures are well formed but do not belong to the key in the
    // context.
    const MinisignTestKey other;
    // The replacement text is as long as the original, so the changed program still has 8500
    // bytes. A check of the length alone would let it through; only the signature over the
    // contents tells them apart.
    const QByteArray tampered = QByteArray(kNewProgram).replace("new program", "bad program");
    switch (tamper) {
    case Tamper::None:
        break;
    case Tamper::Unsigned:
        m_site->removeFile("zelmora.tmp.minisig");
        break;
    case Tamper::DataChanged:
        m_site->setFile("zelmora.tmp", tampered);
        break;
    case Tamper::OtherKey:
        m_site->setFile("zelmora.tmp.minisig",
                        other.sign(kNewProgram, "file:zelmora.tmp version:1.0.0.14"));
        break;
    case Tamper::OtherFile:
        // The signature matches the bytes and the key here. Only the comment, which names help.txt
        // and no version, stands against the file.
        m_site->setFile("zelmora.tmp.minisig", m_key->sign(kNewProgram, "file:help.txt"));
        break;
    case Tamper::OtherVersion:
        // An old signed build replayed under a newer version file.
        m_site->setFile("zelmora.tmp.minisig",
                        m_key->sign(kNewProgram, "file:zelmora.tmp version:1.0.0.12"));
        break;
    case Tamper::Legacy:
        // The last argument asks for the older signature form, made over the data itself instead
        // of its hash. Key, bytes and comment are right, so the form alone has to be refused.
        m_site->setFile("zelmora.tmp.minisig",
                        m_key->sign(kNewProgram, "file:zelmora.tmp version:1.0.0.14", true));
        break;
    case Tamper::NoKey:
        m_context.publicKey.clear();
        break;
    case Tamper::BadKey:
        m_context.publicKey = QStringLiteral("RWQnot a key");
        break;
    case Tamper::NoLength:
        // Bytes and signature are good in this row as well. A program whose length is not
        // announced is refused whatever it contains.
        m_site->setFault("zelmora.tmp", UpdateSiteDouble::Fault::NoContentLength);
        break;
    }

    // A program that is not authentic makes the step return false and does not throw. The
    // application then simply starts, with no script on disk and its executable untouched.
    QVERIFY(!RunSelfUpdate(m_context));
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("update.sh")));
    QVERIFY(m_started.isEmpty());
    QCOMPARE(ReadFile(m_context.executablePath), kOldProgram);
}

void TestUpdateCheck::siteNotNewer_data() {
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<bool>("served"); // when not, the check fails
    QTest::newRow("equal") << versionFile({"1.0.0.13", ""}) << true;
    QTest::newRow("older by the number") << versionFile({"1.0.1.0", ""}) << true;
    QTest::newRow("empty version file") << QByteArray() << true;
    // An unreadable or empty version is still a successful check with the answer "not newer". Only
    // a version file that cannot be fetched makes the check fail.
    QTest::newRow("not a version") << versionFile({"abc"}) << true;
    QTest::newRow("version file missing") << QByteArray() << false;
}

void TestUpdateCheck::siteNotNewer() {
    // From here on the name means the row's bytes and hides the helper function of the same name,
    // which the data table used to build them.
    QFETCH(QByteArray, versionFile);
    QFETCH(bool, served);
    publishProgram("1.0.0.13", kNewProgram);
    if (served)
        m_site->setFile("ftversion.txt", versionFile);
    else
        m_site->removeFile("ftversion.txt");

    const Result<SiteVersion> site = CheckForUpdate(m_context);
    // The result has to be tested before its value is read: a failed check carries an error text
    // and no version.
    QCOMPARE(site.ok(), served);
    if (served)
        QVERIFY(!site->newer);
    else
        QCOMPARE(site.error(),
                 QStringLiteral("Не удалось загрузить файл \"ftversion.txt\" с сайта обновлений."));
    // The failed check is silent at this level: the step returns false for a missing version file
    // just as it does for an equal version, so being offline does not bother the user.
    QVERIFY(!RunSelfUpdate(m_context));
    QVERIFY(m_started.isEmpty());
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("update.sh")));
    // The new program is not even fetched.
    QVERIFY(m_site->requestsFor("zelmora.tmp").isEmpty());
}

void TestUpdateCheck::noSiteOrKeyMeansNoCheck_data() {
    QTest::addColumn<bool>("site");
    QTest::addColumn<QString>("key");
    // "trusted" is only a marker for keeping the key that init made. The real key cannot stand in
    // the table, because the table is filled before init runs for the row.
    QTest::newRow("no site") << false << "trusted";
    // A developer's build: nothing fetched could ever be installed.
    QTest::newRow("no key") << true << "";
    QTest::newRow("key malformed") << true << "RWQnot a key";
}

void TestUpdateCheck::noSiteOrKeyMeansNoCheck() {
    QFETCH(bool, site);
    QFETCH(QString, key);
    publishProgram("1.0.0.14", kNewProgram);
    publishAdditional("help.txt", "help text");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.14", "", "help.txt"}));
    if (!site)
        m_context.siteUrl.clear();
    if (key != "trusted")
        m_context.publicKey = key;
    // The site address and the key are each reported with a text of their own. In every row just
    // one of the two is unusable, so the expected text follows from the site column.
    QCOMPARE(CheckForUpdate(m_context).error(),
             site ? QStringLiteral("Открытый ключ издателя обновлений не задан.")
                  : QStringLiteral("Адрес сайта обновлений не задан."));
    QVERIFY(!RunSelfUpdate(m_context));
    // The settings are judged before anything is touched: no request goes out, and neither the
    // download directory nor the lock file is created.
    QCOMPARE(m_site->requests().size(), 0);
    QVERIFY(!QFile::exists(m_context.downloadDirectory()));
    QVERIFY(!QFile::exists(appDir() + "update.lock"));
}

void TestUpdateCheck::missingAdditionalFilesAreInstalled() {
    // A name with blanks and Cyrillic letters has to survive the version file, the request, the
    // signed comment and the file system alike.
    const QString help = QStringLiteral("Справка по программе.txt");
    publishAdditional(help, "help text");
    publishAdditional("readme.txt", "readme");
    // Equal version: no replacement, the additional files all the same.
    m_site->setFile("ftversion.txt",
                    versionFile({"1.0.0.13", "second line is not read", help, "readme.txt"}));

    // No program is published in this test. With an equal version it is not needed, and the
    // additional files are installed by the check itself.
    QCOMPARE(newerOnSite(), std::optional(false));
    QCOMPARE(ReadFile(appDir() + help), QByteArray("help text"));
    QCOMPARE(ReadFile(appDir() + "readme.txt"), QByteArray("readme"));
    // Nothing is left beside the installed files by the atomic install; the
    // update lock stays for good.
    QCOMPARE(QDir(appDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"readme.txt", "update.lock", "zelmora", help}));

    // The two-line version file lists no additional files.
    m_site->clearRequests();
    // Removed so that it is missing again. If the second line were read as a name, the file would
    // come back and the check below would fail.
    QVERIFY(QFile::remove(appDir() + "readme.txt"));
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.13", "readme.txt"}));
    QCOMPARE(newerOnSite(), std::optional(false));
    QVERIFY(!QFile::exists(appDir() + "readme.txt"));
    // Fetching one file shows up as two requests, here those for the version file. Had readme.txt
    // been taken from the second line, requests for it would be added.
    QCOMPARE(m_site->requests().size(), 2);
}

void TestUpdateCheck::unreadableOwnVersionStillInstallsAdditionalFiles() {
    publishProgram("1.0.0.14", kNewProgram);
    publishAdditional("help.txt", "help text");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.14", "", "help.txt"}));
    m_context.ownVersion.clear();

    QVERIFY(!RunSelfUpdate(m_context));
    QVERIFY(m_started.isEmpty());
    QCOMPARE(ReadFile(appDir() + "help.txt"), QByteArray("help text"));
}

void TestUpdateCheck::additionalFileNotAuthentic_data() {
    QTest::addColumn<Tamper>("tamper");
    QTest::newRow("unsigned") << Tamper::Unsigned;
    QTest::newRow("changed after signing") << Tamper::DataChanged;
    QTest::newRow("signed by another key") << Tamper::OtherKey;
    QTest::newRow("comment names another file") << Tamper::OtherFile;
    QTest::newRow("no trusted key") << Tamper::NoKey;
}

void TestUpdateCheck::additionalFileNotAuthentic() {
    QFETCH(Tamper, tamper);
    const MinisignTestKey other;
    publishAdditional("help.txt", "help text");
    // The newer version makes the expected answer true, which shows that a bad additional file
    // neither fails the check nor changes its verdict. The program itself is not asked for by the
    // check and so is not published.
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.14", "", "help.txt"}));
    switch (tamper) {
    case Tamper::Unsigned:
        m_site->removeFile("help.txt.minisig");
        break;
    case Tamper::DataChanged:
        m_site->setFile("help.txt", "evil text");
        break;
    case Tamper::OtherKey:
        m_site->setFile("help.txt.minisig", other.sign("help text", "file:help.txt"));
        break;
    case Tamper::OtherFile:
        // A signed file served under another name.
        m_site->setFile("help.txt.minisig", m_key->sign("help text", "file:readme.txt"));
        break;
    case Tamper::NoKey:
        m_context.publicKey.clear();
        break;
    // The table and this switch have to be extended together. A row without a case would otherwise
    // run on with a good file and fail in a misleading place.
    default:
        QFAIL("no such row");
    }

    // Without a key there is no check at all (nothing fetched could be installed).
    QCOMPARE(newerOnSite(), tamper == Tamper::NoKey ? std::nullopt : std::optional(true));
    QVERIFY(!QFile::exists(appDir() + "help.txt"));
    // Hidden files are listed too, so a temporary file left by a refused install would be seen.
    // Without a key even the lock file is missing, as the check ends before taking it.
    QCOMPARE(QDir(appDir()).entryList(QDir::Files | QDir::Hidden),
             tamper == Tamper::NoKey ? QStringList({"zelmora"})
                                     : QStringList({"update.lock", "zelmora"}));
}

void TestUpdateCheck::presentAdditionalFileWithoutCopyStays() {
    // A file that is already there is left alone even if the site has other contents under its
    // name. Additional files are filled in when missing, not kept up to date, unless a copy waits
    // in the download directory.
    QVERIFY(WriteFile(appDir() + "help.txt", "installed earlier"));
    publishAdditional("help.txt", "newer help");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.13", "", "help.txt"}));

    QCOMPARE(newerOnSite(), std::optional(false));
    QCOMPARE(ReadFile(appDir() + "help.txt"), QByteArray("installed earlier"));
    QVERIFY(m_site->requestsFor("help.txt").isEmpty());
}

void TestUpdateCheck::earlierCopyReplacesPresentFile() {
    QVERIFY(WriteFile(appDir() + "help.txt", "installed earlier"));
    QVERIFY(QDir().mkpath(m_context.downloadDirectory()));
    QVERIFY(WriteFile(downloaded("help.txt"), "downloaded copy"));
    // Only the signature is on the site, not the file. The copy in the download directory is
    // enough, provided that the published signature fits it.
    m_site->setFile("help.txt.minisig", m_key->sign("downloaded copy", "file:help.txt"));
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.13", "", "help.txt"}));

    // Put in place again at every start while the copy is there.
    for (int start = 0; start < 2; ++start) {
        QCOMPARE(newerOnSite(), std::optional(false));
        QCOMPARE(ReadFile(appDir() + "help.txt"), QByteArray("downloaded copy"));
        // Spoils the installed file before the second round. Without this the second round would
        // find the right contents and pass even if nothing had been installed again.
        QVERIFY(WriteFile(appDir() + "help.txt", "changed locally"));
    }
    QVERIFY(m_site->requestsFor("help.txt").isEmpty());
    // Two starts with two requests for one fetch make four. The signature is thus fetched anew at
    // each start and is not kept from the first.
    QCOMPARE(m_site->requestsFor("help.txt.minisig").size(), 4);
}

void TestUpdateCheck::earlierCopyWithoutValidSignatureIsNotPutInPlace() {
    QVERIFY(WriteFile(appDir() + "help.txt", "installed earlier"));
    QVERIFY(QDir().mkpath(m_context.downloadDirectory()));
    QVERIFY(WriteFile(downloaded("help.txt"), "planted copy"));
    // A signature lying beside the copy does not count: it is fetched from the site.
    QVERIFY(
        WriteFile(downloaded("help.txt.minisig"), m_key->sign("planted copy", "file:help.txt")));
    // This signature is genuine but belongs to other contents. The planted copy would pass only
    // against the signature beside it, so the installed text shows which of the two was used.
    m_site->setFile("help.txt.minisig", m_key->sign("published help", "file:help.txt"));
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.13", "", "help.txt"}));

    QCOMPARE(newerOnSite(), std::optional(false));
    QCOMPARE(ReadFile(appDir() + "help.txt"), QByteArray("installed earlier"));
}

void TestUpdateCheck::unfetchableAdditionalFileLeavesNoEmptyFile() {
    publishAdditional("help.txt", "help text");
    // The file is listed and its signature is served, but fetching the file itself fails. The
    // target must not be created before the contents have arrived.
    m_site->setFault("help.txt", UpdateSiteDouble::Fault::NotFoundOnGet);
    publishAdditional("readme.txt", "readme");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.13", "", "help.txt", "readme.txt"}));

    QCOMPARE(newerOnSite(), std::optional(false));
    QVERIFY(!QFile::exists(appDir() + "help.txt"));
    // The later name is still handled.
    QCOMPARE(ReadFile(appDir() + "readme.txt"), QByteArray("readme"));
}

void TestUpdateCheck::namesThatLeaveTheDirectoryAreSkipped_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent directory") << QStringLiteral("../escaped.txt");
    QTest::newRow("slash") << QStringLiteral("Temp/escaped.txt");
    QTest::newRow("backslash") << QStringLiteral("..\\escaped.txt");
    // The temporary directory does not exist yet when the table is filled, so its path is put in
    // for the marker at the start of the test.
    QTest::newRow("absolute") << QStringLiteral("{root}/escaped.txt");
    // Here and in the backslash row the name would be an ordinary file name on Unix. It is refused
    // on every platform, so one version file is treated alike everywhere.
    QTest::newRow("drive letter") << QStringLiteral("C:escaped.txt");
    QTest::newRow("dot dot") << QStringLiteral("..");
}

void TestUpdateCheck::namesThatLeaveTheDirectoryAreSkipped() {
    QFETCH(QString, name);
    name.replace(QStringLiteral("{root}"), m_root->path());
    // Each name is published with a valid signature. The name alone is the reason to refuse it,
    // and the signature must not make up for that.
    publishAdditional(name, "escaped");
    publishAdditional("readme.txt", "readme");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.13", "", name, "readme.txt"}));

    QCOMPARE(newerOnSite(), std::optional(false));
    // The name is judged before the network is used, so neither the file nor its signature is
    // requested. The good name after it is still handled, as the last check shows.
    QVERIFY(m_site->requestsFor(name).isEmpty());
    QVERIFY(m_site->requestsFor(name + ".minisig").isEmpty());
    QVERIFY(!QFile::exists(m_root->path() + "/escaped.txt"));
    // This is where "../escaped.txt" would lead from the application directory. The check before
    // it covers the absolute name, which points to the top of the temporary tree.
    QVERIFY(!QFile::exists(m_root->path() + "/Мои программы/escaped.txt"));
    QCOMPARE(ReadFile(appDir() + "readme.txt"), QByteArray("readme"));
}

void TestUpdateCheck::newProgramWaitsForItsModule_data() {
    QTest::addColumn<bool>("listed");                   // in the version file
    QTest::addColumn<UpdateSiteDouble::Fault>("fault"); // on the module
    QTest::addColumn<bool>("signedByPublisher");
    // Whether the first run starts the replacement. That is so only when the module is listed,
    // arrives whole and is signed with the right key.
    QTest::addColumn<bool>("replaced");
    using F = UpdateSiteDouble::Fault;
    QTest::newRow("module arrives") << true << F::None << true << true;
    QTest::newRow("module not found") << true << F::NotFoundOnGet << true << false;
    QTest::newRow("module of another length") << true << F::WrongLength << true << false;
    QTest::newRow("module not signed by the publisher") << true << F::None << false << false;
    QTest::newRow("module not listed") << false << F::None << true << false;
}

// The new program is put in place only once the module of its release is
// there, else it could show no report. The next start tries again.
void TestUpdateCheck::newProgramWaitsForItsModule() {
    QFETCH(bool, listed);
    QFETCH(UpdateSiteDouble::Fault, fault);
    QFETCH(bool, signedByPublisher);
    QFETCH(bool, replaced);
    m_context.releaseNeedsModule = true;
    // The module carries the version of the announced release, not that of the running program, so
    // it is one the directory cannot hold yet.
    const QString module = QStringLiteral("zelmora-report-1.0.0.14.so");
    publishProgram("1.0.0.14", kNewProgram);
    if (listed)
        m_site->setFile("ftversion.txt", versionFile({"1.0.0.14", "", module}));
    publishAdditional(module, "the release's module");
    m_site->setFault(module, fault);
    // A key made on the spot signs the module. The signature is well formed, yet it does not
    // belong to the key in the context.
    if (!signedByPublisher)
        m_site->setFile(module + ".minisig",
                        MinisignTestKey().sign("the release's module", "file:" + module));

    // The module decides before the program is downloaded: a refused run leaves no script, no
    // module and no request for zelmora.tmp.
    QCOMPARE(RunSelfUpdate(m_context), replaced);
    QCOMPARE(m_started.size(), replaced ? 1 : 0);
    QCOMPARE(QFile::exists(appDir() + module), replaced);
    // No program fetched for nothing.
    QCOMPARE(m_site->requestsFor("zelmora.tmp").isEmpty(), !replaced);
    if (replaced)
        return;

    // Once the site serves it, the next start installs both.
    m_site->setFault(module, UpdateSiteDouble::Fault::None);
    // Publishing again also puts back the right signature, which the row with the foreign key had
    // overwritten. Together with the full version file this makes the second run the same for all
    // failing rows.
    publishAdditional(module, "the release's module");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.14", "", module}));
    QVERIFY(RunSelfUpdate(m_context));
    QCOMPARE(ReadFile(appDir() + module), QByteArray("the release's module"));
    // Exactly one script in both runs together, so the first run did not start one unnoticed.
    QCOMPARE(m_started.size(), 1);
}

void TestUpdateCheck::modulesOfOlderVersionsAreRemoved_data() {
    QTest::addColumn<bool>("siteReachable");
    QTest::newRow("site answers") << true;
    QTest::newRow("site down") << false;
}

// A release brings its module under its own name; an update leaves the
// modules of earlier releases behind, which the newer program removes.
void TestUpdateCheck::modulesOfOlderVersionsAreRemoved() {
    QFETCH(bool, siteReachable);
    QVERIFY(QDir(appDir()).mkdir("lib"));
    const QStringList older = {"zelmora-report-1.0.0.9.so", "lib/zelmora-report-1.0.0.11.so"};
    // The previous version's module stays until the next update: a copy of
    // it started before this one's update may not have loaded it yet.
    const QStringList kept = {"zelmora-report-1.0.0.12.so", "zelmora-report-1.0.0.13.so",
                              "zelmora-report-1.0.0.14.so", "zelmora-report-.so",
                              "zelmora-report-x.so",        "zelmora-report-1.0.0.12.so.bak",
                              "help-1.0.0.12.so",           "lib/zelmora-report-1.0.0.13.so"};
    // The kept names also cover lookalikes: no version, a version that is no number, a further
    // ending and another prefix. The removal may only take names that fit the pattern from start
    // to end.
    for (const QString& name : older + kept)
        QVERIFY(WriteFile(appDir() + name, "module"));
    if (siteReachable)
        publishProgram("1.0.0.13", kNewProgram);
    else
        m_context.siteUrl = QStringLiteral("http://127.0.0.1:1/");

    // False in both rows, once for an equal version and once for a site that does not answer. The
    // clearing of old modules must not hang on the outcome of the check.
    QVERIFY(!RunSelfUpdate(m_context));
    for (const QString& name : older)
        QVERIFY2(!QFile::exists(appDir() + name), qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(QFile::exists(appDir() + name), qPrintable(name));
}

void TestUpdateCheck::anotherCopyHoldsTheLock() {
    publishProgram("1.0.0.14", kNewProgram);
    publishAdditional("help.txt", "help text");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.14", "", "help.txt"}));
    // Held until the end of the test, as the other copy would hold it. It is taken within the same
    // process, so the lock has to exclude a second taker there as well.
    const std::optional<UpdateLock> other = UpdateLock::TryTake(native(appDir() + "update.lock"));
    QVERIFY(other);
    QVERIFY(QDir().mkpath(downloaded("verified-Ab12")));
    QVERIFY(WriteFile(downloaded("verified-Ab12/zelmora.tmp"), kNewProgram));
    QVERIFY(WriteFile(appDir() + "update.sh", "the other copy's script"));

    // The clean-up needs the lock too. Without that it would delete the script and the checked
    // program which the other copy is about to use.
    RemoveLeftoverUpdateFiles(appDir());
    QVERIFY(!RunSelfUpdate(m_context));
    // The step only returns false when another copy is at work; the check gives the reason as
    // text, which a caller can show.
    QCOMPARE(CheckForUpdate(m_context).error(),
             QStringLiteral("Программу уже обновляет другая её копия."));

    QVERIFY(m_site->requests().isEmpty());
    QVERIFY(m_started.isEmpty());
    QCOMPARE(ReadFile(appDir() + "update.sh"), QByteArray("the other copy's script"));
    QCOMPARE(ReadFile(downloaded("verified-Ab12/zelmora.tmp")), kNewProgram);
    QVERIFY(!QFile::exists(appDir() + "help.txt"));
}

// The lock file of an update whose program and script have both ended
// (killed, or crashed) holds nobody: the next start takes it and clears
// what that update left.
void TestUpdateCheck::lockLeftByEndedCopyIsTakenOver() {
    publishProgram("1.0.0.14", kNewProgram);
    // The file exists and even names a process, but nobody holds a lock on it. What counts is the
    // held lock, neither the file's existence nor its contents.
    QVERIFY(WriteFile(appDir() + "update.lock", "4242\n"));
    QVERIFY(QDir().mkpath(downloaded("verified-Old1")));
    QVERIFY(WriteFile(downloaded("verified-Old1/zelmora.tmp"), "an older verified download"));
    QVERIFY(WriteFile(appDir() + "update.sh", "a script that never ran"));

    // Both leftovers have to be gone before the step runs: a script that never ran could otherwise
    // still install the older download.
    RemoveLeftoverUpdateFiles(appDir());
    QVERIFY(!QFile::exists(appDir() + "update.sh"));
    QVERIFY(!QFile::exists(downloaded("verified-Old1")));

    QVERIFY(RunSelfUpdate(m_context));
    QCOMPARE(m_started.size(), 1);
    // The script gets the program of this run. The text of the old download would show up here if
    // its folder had been used again.
    QCOMPARE(ReadFile(QString::fromStdString(m_started.first().verifiedExecutable.native())),
             kNewProgram);
}

void TestUpdateCheck::boundsOfTheStep_data() {
    QTest::addColumn<Bound>("bound");
    QTest::addColumn<bool>("started");
    QTest::newRow("version file over 64 KiB") << Bound::VersionFileOverBound << false;
    QTest::newRow("version file announces 10^12 bytes") << Bound::VersionFileAnnouncedHuge << false;
    QTest::newRow("version file without end or length") << Bound::VersionFileEndless << false;
    QTest::newRow("signature over 4 KiB") << Bound::SignatureOverBound << false;
    QTest::newRow("program announces 10^12 bytes") << Bound::ProgramAnnouncedHuge << false;
    QTest::newRow("program over the file bound") << Bound::ProgramOverBound << false;
    QTest::newRow("program trickles past the step's deadline")
        << Bound::ProgramTricklesPastTheDeadline << false;
    QTest::newRow("33 additional names") << Bound::TooManyNames << false;
    QTest::newRow("1000 additional names") << Bound::ThousandNames << false;
    QTest::newRow("32 additional names") << Bound::MostNamesAllowed << true;
}

void TestUpdateCheck::boundsOfTheStep() {
    QFETCH(Bound, bound);
    QFETCH(bool, started);
    publishProgram("1.0.0.14", kNewProgram);
    publishAdditional("extra-1.dat", "extra");
    // One MiB is far above the 8500 bytes of the program, so this bound matters only in the row
    // that publishes a larger one.
    m_context.limits.fileMaxBytes = 1024 * 1024;
    // Declared outside the switch because the context keeps its address and the progress callback
    // a reference. It has to live until the update has run.
    TestClock clock;
    switch (bound) {
    // 65536 filling characters with the version, the name and the line ends make 65561 bytes, 25
    // above the 64 KiB limit. The version and the name are correct, so only the size can be the
    // reason to refuse.
    case Bound::VersionFileOverBound:
        // Padding on the line that is not read.
        m_site->setFile("ftversion.txt",
                        versionFile({"1.0.0.14", QString(64 * 1024, 'x'), "extra-1.dat"}));
        break;
    case Bound::VersionFileAnnouncedHuge:
        m_site->setFault("ftversion.txt", UpdateSiteDouble::Fault::HugeLength);
        break;
    case Bound::VersionFileEndless:
        // With neither a length nor an end, the limit can only be kept by counting the bytes as
        // they arrive. Waiting for the whole file would never finish.
        m_site->setFault("ftversion.txt", UpdateSiteDouble::Fault::ChunkedEndless);
        break;
    case Bound::SignatureOverBound:
        // The signature itself is valid and only padded with line ends. The 4096 added bytes alone
        // fill the 4 KiB limit, so the signature's own text pushes it over.
        m_site->setFile("zelmora.tmp.minisig",
                        m_key->sign(kNewProgram, "file:zelmora.tmp version:1.0.0.14") +
                            QByteArray(4096, '\n'));
        break;
    case Bound::ProgramAnnouncedHuge:
        m_site->setFault("zelmora.tmp", UpdateSiteDouble::Fault::HugeLength);
        break;
    case Bound::ProgramOverBound: {
        // 1048577 bytes, a single byte above the limit, and properly signed. The size is the only
        // thing wrong with it.
        const QByteArray big(1024 * 1024 + 1, 'b');
        m_site->setFile("zelmora.tmp", big);
        m_site->setFile("zelmora.tmp.minisig",
                        m_key->sign(big, "file:zelmora.tmp version:1.0.0.14"));
        break;
    }
    case Bound::ProgramTricklesPastTheDeadline:
        // The step's clock moves on 5 s at each report of the program, so
        // the deadline passes while it still comes.
        m_context.clock = &clock;
        // With a lowest speed of 0 the slow transfer cannot be ended for being slow, which leaves
        // the deadline as the only way to end it.
        m_context.limits.minBytesPerSecond = 0;
        // At 5 s for each report the sixth brings the clock to 30 s and the seventh to 35 s, while
        // hardly any real time passes.
        m_context.limits.stepTimeout = std::chrono::seconds(30);
        m_context.progress = [&clock](const UpdateProgress& progress) {
            if (progress.name == "zelmora.tmp")
                clock.advance(std::chrono::seconds(5));
            return true;
        };
        m_site->setFault("zelmora.tmp", UpdateSiteDouble::Fault::Trickle);
        m_site->setTrickleRate(4 * 1024); // the whole program would take 2 s
        break;
    case Bound::TooManyNames:
        m_site->setFile("ftversion.txt", UpdateSiteDouble::VersionFileWithNames("1.0.0.14", 33));
        break;
    case Bound::ThousandNames:
        m_site->setFile("ftversion.txt", UpdateSiteDouble::VersionFileWithNames("1.0.0.14", 1000));
        break;
    case Bound::MostNamesAllowed:
        // Exactly at the limit. Of the listed names this test publishes only extra-1.dat, which
        // must be installed; names that cannot be fetched do not hold up the program.
        m_site->setFile("ftversion.txt", UpdateSiteDouble::VersionFileWithNames("1.0.0.14", 32));
        break;
    }

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(RunSelfUpdate(m_context), started);
    // Measured in real time, which the test clock does not move. A row that waits for an endless
    // or a huge answer is caught here even if it fails properly in the end.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_started.size(), started ? 1 : 0);
    QCOMPARE(QFile::exists(appDir() + "update.sh"), started);
    QCOMPARE(ReadFile(m_context.executablePath), kOldProgram);
    // No file of a failed step waits in the download directory to be installed later.
    if (!started) {
        QVERIFY(!QFile::exists(downloaded("zelmora.tmp")));
        QCOMPARE(QDir(m_context.downloadDirectory())
                     .entryList({"verified-*"}, QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList());
    }
    // Too many names: not one of them is fetched or installed.
    const bool namesRefused = bound == Bound::TooManyNames || bound == Bound::ThousandNames;
    // The step returned a plain false above, so the check is run once more to see the text. The
    // request log is emptied first, so that only this second run is judged.
    if (namesRefused) {
        m_site->clearRequests();
        QCOMPARE(CheckForUpdate(m_context).error(),
                 QStringLiteral("Файл \"ftversion.txt\" называет %1 дополнительных файлов, а "
                                "допускается не больше 32.")
                     .arg(bound == Bound::TooManyNames ? 33 : 1000));
        QVERIFY(m_site->requestsFor("extra-1.dat").isEmpty());
        QVERIFY(m_site->requestsFor("zelmora.tmp").isEmpty());
    }
    QCOMPARE(QFile::exists(appDir() + "extra-1.dat"), bound == Bound::MostNamesAllowed);
}

void TestUpdateCheck::skipEndsTheStep() {
    publishProgram("1.0.0.14", kNewProgram);
    m_site->setFault("zelmora.tmp", UpdateSiteDouble::Fault::Trickle);
    // The whole program would take about 0.4 s at this rate, slow enough to be reported in pieces.
    // The lowest speed set below is far under it, so only the callback ends the transfer.
    m_site->setTrickleRate(20000);
    m_context.limits.minBytesPerSecond = 100;
    int reports = 0;
    m_context.progress = [&reports](const UpdateProgress& progress) {
        // The first four reports on the program return true and the fifth returns false, which
        // ends the step. Reports on other files are let through without being counted, so the skip
        // is sure to fall into the program's download.
        return progress.name != "zelmora.tmp" || ++reports < 5;
    };
    QVERIFY(!RunSelfUpdate(m_context));
    QVERIFY(m_started.isEmpty());
    QVERIFY(!QFile::exists(appDir() + "update.sh"));
    QVERIFY(!QFile::exists(downloaded("zelmora.tmp")));
    // The signature is fetched after the program. That it was never asked for shows that the step
    // ended at once and did not go on to the next file.
    QVERIFY(m_site->requestsFor("zelmora.tmp.minisig").isEmpty());
    QCOMPARE(ReadFile(m_context.executablePath), kOldProgram);
}

void TestUpdateCheck::sameVersionIsNotInstalledTwice_data() {
    // The record has the version on its first line and the outcome on the second. It holds up an
    // install only if that version is the one announced now.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("message");
    QTest::newRow("installed, reports another version")
        << QByteArray("1.0.0.14\ninstalled\n")
        << QStringLiteral("Обновление до версии 1.0.0.14 установлено, но программа сообщает "
                          "версию 1.0.0.13.");
    QTest::newRow("replacement failed")
        << QByteArray("1.0.0.14\nfailed\n")
        << QStringLiteral("Обновление до версии 1.0.0.14 не установлено: не удалось заменить "
                          "файл программы.");
    QTest::newRow("another version last") << QByteArray("1.0.0.12\ninstalled\n") << QString();
}

// A release whose program reports an older version than announced would
// otherwise be installed at every start.
void TestUpdateCheck::sameVersionIsNotInstalledTwice() {
    QFETCH(QByteArray, record);
    QFETCH(QString, message);
    publishProgram("1.0.0.14", kNewProgram);
    publishAdditional("help.txt", "help text");
    m_site->setFile("ftversion.txt", versionFile({"1.0.0.14", "", "help.txt"}));
    QVERIFY(WriteFile(appDir() + "lastupdate.txt", record));

    if (message.isEmpty()) {
        QVERIFY(RunSelfUpdate(m_context));
        QCOMPARE(m_started.size(), 1);
        return;
    }
    // Told once, in the error box the caller shows.
    try {
        // The first start after the outcome throws, the one way the step has to speak to the user.
        // QFAIL returns from the test without throwing, so the handler below cannot swallow it.
        RunSelfUpdate(m_context);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(error.message(), message);
    }
    // The second and third starts are silent and still do not install. Telling the user and
    // holding back the version are separate: the first ends after one time, the second does not.
    QVERIFY(!RunSelfUpdate(m_context));
    QVERIFY(!RunSelfUpdate(m_context));
    QVERIFY(m_started.isEmpty());
    QVERIFY(m_site->requestsFor("zelmora.tmp").isEmpty());
    QVERIFY(!QFile::exists(appDir() + "update.sh"));
    // The additional files are still looked after.
    QCOMPARE(ReadFile(appDir() + "help.txt"), QByteArray("help text"));

    // A newer announcement is installed as usual.
    publishProgram("1.0.0.15", kNewProgram);
    QVERIFY(RunSelfUpdate(m_context));
    QCOMPARE(m_started.size(), 1);
}

void TestUpdateCheck::folderThatCannotRunTheScript_data() {
    QTest::addColumn<QString>("later"); // how the program runs at the next starts
    QTest::newRow("still in the network folder") << "network";
    QTest::newRow("moved to a local folder") << "local";
}

// A folder the script cannot run from (a network path on Windows): said once
// for the announced version, and the program is never downloaded there. Once
// the program runs where the script can, the version is installed, though
// the record came along with the folder.
void TestUpdateCheck::folderThatCannotRunTheScript() {
    QFETCH(QString, later);
    const std::string reason = "the folder is on the network";
    // Captured by reference below, so changing it later makes the same callback answer
    // differently, as if the program had been moved.
    bool refused = true;
    m_context.scriptProblem = [&](const std::filesystem::path& directory) {
        // QCOMPARE leaves its function with a bare return when it fails, which a lambda that
        // returns a string cannot contain. The inner lambda returns nothing and so can hold it.
        [&] {
            QCOMPARE(QString::fromStdString(directory.string()),
                     QDir::toNativeSeparators(appDir()));
        }();
        return refused ? reason : std::string();
    };
    publishProgram("1.0.0.14", kNewProgram);
    try {
        RunSelfUpdate(m_context);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QStringLiteral("Обновление до версии 1.0.0.14 не установлено: "
                                                 "the folder is on the network"));
    }
    QVERIFY(!RunSelfUpdate(m_context)); // silent the next time
    QVERIFY(m_started.isEmpty());
    // The folder is judged before the download, so a program that could not be put in place costs
    // no traffic, neither at the first start nor at the silent one.
    QVERIFY(m_site->requestsFor("zelmora.tmp").isEmpty());

    refused = later == "network";
    // In the local row this third run installs the very version that was refused twice. A refused
    // folder must therefore not be recorded like a failed replacement, which would have to wait.
    QCOMPARE(RunSelfUpdate(m_context), !refused);
    QCOMPARE(m_started.size(), refused ? 0 : 1);
    QCOMPARE(m_site->requestsFor("zelmora.tmp").isEmpty(), refused);
}

void TestUpdateCheck::scriptThatCannotStartIsReported() {
    publishProgram("1.0.0.14", kNewProgram);
    // Takes the place of the recorder from init: everything was fetched, checked and written, and
    // only the very last step fails.
    m_context.startScript = [](const ReplacementScript&, const UpdateLock&) {
        return ScriptStart{false, "Resource temporarily unavailable"};
    };
    try {
        RunSelfUpdate(m_context);
        QFAIL("no error");
    } catch (const Error& error) {
        // The text has to name the script and carry the system's reason, since the user can do
        // nothing with just one of them.
        QVERIFY2(error.message().contains("update.sh") &&
                     error.message().contains("Resource temporarily unavailable"),
                 qPrintable(error.message()));
    }
    // Nothing is left that a later start or a late script could install.
    QVERIFY(!QFile::exists(appDir() + "update.sh"));
    QCOMPARE(QDir(m_context.downloadDirectory())
                 .entryList({"verified-*"}, QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());
    // Without a record the next start tries again at once. A failed start is no failed
    // replacement, so it neither counts as an attempt nor begins the day's wait.
    QVERIFY(!QFile::exists(appDir() + "lastupdate.txt"));
    QCOMPARE(ReadFile(m_context.executablePath), kOldProgram);
    // The lock is free again for the next start.
    QVERIFY(UpdateLock::TryTake(native(appDir() + "update.lock")).has_value());
}

void TestUpdateCheck::failedInstallIsTriedAgainLater_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("hoursAgo"); // when the record was written
    QTest::addColumn<int>("attempt");  // of the install started; 0: none
    // The times are worked out when the table is filled. 25 hours and 1 hour lie well on either
    // side of the one-day limit, so the time the tests take does not matter.
    const QByteArray sinceDay =
        "since " + QByteArray::number(QDateTime::currentSecsSinceEpoch() - 25 * 3600) + "\n";
    const QByteArray sinceHour =
        "since " + QByteArray::number(QDateTime::currentSecsSinceEpoch() - 3600) + "\n";
    // The attempts line counts the installs already tried. The next one gets the number after it,
    // so 1 leads to 2 and 2 to 3, while a record with 3 ends the series.
    QTest::newRow("failed once, a day ago")
        << "1.0.0.14\nfailed\nreported\nattempts 1\n" + sinceDay << 25 << 2;
    QTest::newRow("failed twice, a day ago")
        << "1.0.0.14\nfailed\nreported\nattempts 2\n" + sinceDay << 25 << 3;
    QTest::newRow("failed three times")
        << "1.0.0.14\nfailed\nreported\nattempts 3\n" + sinceDay << 25 << 0;
    QTest::newRow("failed an hour ago")
        << "1.0.0.14\nfailed\nreported\nattempts 1\n" + sinceHour << 1 << 0;
    // As an older program left it: counted from the time the file was written.
    QTest::newRow("older record, a day old")
        << QByteArray("1.0.0.14\nfailed\nreported\n") << 25 << 2;
    QTest::newRow("older record, an hour old")
        << QByteArray("1.0.0.14\nfailed\nreported\n") << 1 << 0;
    // Installed but reporting another version: trying again changes nothing.
    QTest::newRow("installed, a day ago")
        << "1.0.0.14\ninstalled\nreported\nattempts 1\n" + sinceDay << 25 << 0;
}

// A failed replacement may have had a passing cause, a full disk: it is tried
// again a day later, three times at most, never at every start.
void TestUpdateCheck::failedInstallIsTriedAgainLater() {
    QFETCH(QByteArray, record);
    QFETCH(int, hoursAgo);
    QFETCH(int, attempt);
    publishProgram("1.0.0.14", kNewProgram);
    const QString recordPath = appDir() + "lastupdate.txt";
    QVERIFY(WriteFile(recordPath, record));
    // Writing the record stamps it with the present time, so the stamp is set back afterwards. It
    // decides only for records without a since line; in the other rows it agrees with that line.
    std::filesystem::last_write_time(native(recordPath),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(hoursAgo));

    QCOMPARE(RunSelfUpdate(m_context), attempt > 0);
    QCOMPARE(m_started.size(), attempt > 0 ? 1 : 0);
    QCOMPARE(m_site->requestsFor("zelmora.tmp").isEmpty(), attempt == 0);
    if (attempt > 0) {
        // The number goes along with the script, so that the record of this install can carry the
        // count on.
        QCOMPARE(m_started.first().attempt, attempt);
        return;
    }
    // Nothing is said either: the failure was told when it happened.
    QVERIFY(!RunSelfUpdate(m_context));
}

void TestUpdateCheck::lockFileOfAnotherUser_data() {
    QTest::addColumn<int>("mode");
    // Whether the update goes ahead. Being able to read the lock file is enough for that, although
    // the user may not write to it.
    QTest::addColumn<bool>("updates");
    QTest::newRow("readable, 0644") << 0644 << true;
    QTest::newRow("unreadable, 0600") << 0600 << false;
}

// A run as root in the user's folder leaves update.lock owned by root. The
// lock needs no write access; a file the user cannot open at all is said
// once, and the program starts without updating.
void TestUpdateCheck::lockFileOfAnotherUser() {
    QFETCH(int, mode);
    QFETCH(bool, updates);
    if (geteuid() != 0)
        QSKIP("needs root to make a file of another user");
    publishProgram("1.0.0.14", kNewProgram);
    const QString lockFile = appDir() + "update.lock";
    QVERIFY(WriteFile(lockFile, ""));
    // The mode is set explicitly, since the one given at creation depends on the umask. The file
    // stays root's, so the ordinary user gets only the last digit: read for 0644, nothing for
    // 0600.
    QVERIFY(chmod(QFile::encodeName(lockFile).constData(), mode_t(mode)) == 0);
    // The folders on the way are the user's to pass, the application's to write.
    for (const QString& dir : {m_root->path(), m_root->path() + "/Мои программы"})
        QVERIFY(chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    // The ordinary user must be able to create and remove files here. Removing root's leftover
    // script depends on the rights to this folder, not on those to the file.
    QVERIFY(chmod(QFile::encodeName(appDir()).constData(), 0777) == 0);
    QVERIFY(WriteFile(appDir() + "update.sh", "a leftover script"));

    // From here on the process acts as an ordinary user, so all that needs root's rights has to be
    // done above this line.
    const OrdinaryUser user;
    if (!user.ordinary())
        QSKIP("cannot switch to an ordinary user");
    // The leftovers stay silently; the update step says it.
    RemoveLeftoverUpdateFiles(appDir(), "zelmora");
    if (updates) {
        QVERIFY(RunSelfUpdate(m_context));
        QCOMPARE(m_started.size(), 1);
        return;
    }
    // Nothing may be cleared without the lock, as its holder might still need the script. A lock
    // file that cannot be opened is treated the same way, so the leftover stays.
    QCOMPARE(ReadFile(appDir() + "update.sh"), QByteArray("a leftover script"));
    try {
        RunSelfUpdate(m_context);
        QFAIL("no error");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(lockFile)) &&
                     error.message().contains("Permission denied"),
                 qPrintable(error.message()));
    }
    QVERIFY(m_started.isEmpty());
    // The lock comes before any traffic: with a lock file that cannot be opened the site is not
    // even asked for its version.
    QCOMPARE(m_site->requests().size(), 0);
}

void TestUpdateCheck::downloadFolderOfAnotherUser_data() {
    // Values above 0 are the mode of a real folder, while 0 and -1 choose other things that can
    // lie at that path. The second column tells who owns the application folder and so whether
    // anything can be moved out of the way.
    QTest::addColumn<int>("folderMode"); // 0: a file named Temp, -1: a link to root's folder
    QTest::addColumn<bool>("usersFolder");
    QTest::newRow("folder 0755 with the version file") << 0755 << true;
    QTest::newRow("open folder, version file 0644") << 0777 << true;
    QTest::newRow("a file named Temp") << 0 << true;
    QTest::newRow("application folder not the user's") << 0755 << false;
    // The user's own link is never cleared away: it is reported instead.
    QTest::newRow("a link the user made") << -1 << true;
}

// A run as root in the user's folder also leaves Temp and the files it
// fetched owned by root. They are put out of the way and the update goes on;
// when even that is not possible, it is said once and nothing is fetched.
void TestUpdateCheck::downloadFolderOfAnotherUser() {
    QFETCH(int, folderMode);
    QFETCH(bool, usersFolder);
    if (geteuid() != 0)
        QSKIP("needs root to make files of another user");
    publishProgram("1.0.0.14", kNewProgram);
    const QString temp = m_context.downloadDirectory();
    const QString linked = m_root->path() + "/root's folder";
    if (folderMode == 0) {
        QVERIFY(WriteFile(temp, "root's"));
    } else if (folderMode < 0) {
        QVERIFY(QDir().mkdir(linked));
        QVERIFY(QFile::link(linked, temp));
    } else {
        QVERIFY(QDir().mkdir(temp));
        QVERIFY(WriteFile(downloaded("ftversion.txt"), "1.0.0.12\r\n"));
        QVERIFY(chmod(QFile::encodeName(downloaded("ftversion.txt")).constData(), 0644) == 0);
        QVERIFY(chmod(QFile::encodeName(temp).constData(), mode_t(folderMode)) == 0);
    }
    for (const QString& dir : {m_root->path(), m_root->path() + "/Мои программы"})
        QVERIFY(chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    if (usersFolder) {
        // As owner of the application folder the user may rename entries in it even if they belong
        // to root. That is what makes putting Temp out of the way possible.
        QVERIFY(chown(QFile::encodeName(appDir()).constData(), OrdinaryUser::kNobody,
                      OrdinaryUser::kNobody) == 0);
    } else {
        // The user cannot create files in this folder, so the lock file is made beforehand.
        // Without it the run would already end at the lock and never come to the download folder,
        // which this row is about.
        QVERIFY(WriteFile(appDir() + "update.lock", ""));
        QVERIFY(chmod(QFile::encodeName(appDir()).constData(), 0755) == 0);
    }

    const OrdinaryUser user;
    if (!user.ordinary())
        QSKIP("cannot switch to an ordinary user");
    // Root's folder or file gives way to a new one and the update goes on. The link and the folder
    // that is not the user's take the other path below.
    if (usersFolder && folderMode >= 0) {
        QVERIFY(RunSelfUpdate(m_context));
        QCOMPARE(m_started.size(), 1);
        // The file now holds the 12 bytes that the site serves, so it was really fetched anew and
        // is not the one root had left.
        QCOMPARE(ReadFile(downloaded("ftversion.txt")), versionFile({"1.0.0.14", QString()}));
        return;
    }
    try {
        RunSelfUpdate(m_context);
        QFAIL("no error");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(temp)),
                 qPrintable(error.message()));
    }
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_site->requests().size(), 0);
    // The link still leads to the same place: it was neither removed nor renamed nor replaced by a
    // folder.
    if (folderMode < 0)
        QCOMPARE(QFileInfo(temp).symLinkTarget(), linked);
}

// A script killed between its copy and its rename leaves "<exe>.new"; the
// next start removes it, but only while no other copy's update is pending.
void TestUpdateCheck::halfCopiedExecutableIsRemoved() {
    const QString half = m_context.executablePath + ".new";
    QVERIFY(WriteFile(half, kNewProgram.left(100)));
    {
        // The block gives this lock its lifetime: both clean-ups inside it meet a held lock, and
        // the ones after it find the lock free.
        const std::optional<UpdateLock> other =
            UpdateLock::TryTake(native(appDir() + "update.lock"));
        QVERIFY(other);
        RemoveLeftoverUpdateFiles(appDir(), "zelmora");
        // Nothing is published yet, but the step does not get that far: the held lock ends it, and
        // the half copy may still belong to the other copy's script.
        QVERIFY(!RunSelfUpdate(m_context));
        QVERIFY(QFile::exists(half));
    }
    RemoveLeftoverUpdateFiles(appDir(), "zelmora");
    QVERIFY(!QFile::exists(half));
    // Put there again to test the second way: the update step has to clear it as well when the
    // separate clean-up was not called.
    QVERIFY(WriteFile(half, kNewProgram.left(100)));
    // An equal version, so no replacement begins. The half copy goes even though there is nothing
    // to install.
    publishProgram("1.0.0.13", kNewProgram);
    QVERIFY(!RunSelfUpdate(m_context));
    QVERIFY(!QFile::exists(half));
    QCOMPARE(ReadFile(m_context.executablePath), kOldProgram);
}

// Two copies started together: the other one's update replaced this copy's
// executable before this one reached its check. What this copy would say,
// record or remove belongs to the new program.
void TestUpdateCheck::replacedCopyLeavesTheUpdateAlone() {
    publishProgram("1.0.0.14", kNewProgram);
    const QByteArray record = "1.0.0.14\ninstalled\nattempts 1\n";
    QVERIFY(WriteFile(appDir() + "lastupdate.txt", record));
    QVERIFY(WriteFile(appDir() + "zelmora-report-1.0.0.12.so", "module"));
    // Version 11 would be cleared away in a normal start of 1.0.0.13. That it stays shows that the
    // replaced copy leaves out this clean-up too, and not only the download.
    QVERIFY(WriteFile(appDir() + "zelmora-report-1.0.0.11.so", "module"));
    // Says that the file on disk is no longer the program now running. From then on the version
    // this copy knows as its own tells nothing about the installed one.
    m_context.executableReplaced = [] { return true; };

    QVERIFY(!RunSelfUpdate(m_context));
    QCOMPARE(m_site->requests().size(), 0);
    QVERIFY(m_started.isEmpty());
    QCOMPARE(ReadFile(appDir() + "lastupdate.txt"), record);
    QVERIFY(QFile::exists(appDir() + "zelmora-report-1.0.0.12.so"));
    QVERIFY(QFile::exists(appDir() + "zelmora-report-1.0.0.11.so"));
}

// The other copy's script holds the lock until the new executable is in
// place: a copy that looked before the script ended and took the lock after
// it is the replaced one all the same.
void TestUpdateCheck::replacedWhileWaitingForTheLock() {
    publishProgram("1.0.0.14", kNewProgram);
    const QByteArray record = "1.0.0.14\ninstalled\nattempts 1\n";
    QVERIFY(WriteFile(appDir() + "lastupdate.txt", record));
    QVERIFY(WriteFile(appDir() + "zelmora-report-1.0.0.11.so", "module"));
    QVERIFY(WriteFile(appDir() + "zelmora-report-1.0.0.12.so", "module"));
    // Counts how often the update asks. The callback needs a reference to it, so that the count
    // outlives each call.
    int looks = 0;
    // Replaced from the second look on: the script ended while the lock was sought.
    m_context.executableReplaced = [&looks] { return ++looks > 1; };

    QVERIFY(!RunSelfUpdate(m_context));
    // One look before the lock is not enough, since it would have answered no. The second one,
    // made once the lock is held, is what finds the replacement.
    QVERIFY(looks >= 2);
    QCOMPARE(m_site->requests().size(), 0);
    QVERIFY(m_started.isEmpty());
    // Unchanged bytes mean that this copy did not note a report or an attempt of its own in the
    // record that belongs to the new program.
    QCOMPARE(ReadFile(appDir() + "lastupdate.txt"), record);
    QVERIFY(QFile::exists(appDir() + "zelmora-report-1.0.0.11.so"));
}

// Gives the test a main function with an event loop but no graphical interface, so it also runs
// where there is no display. The moc file is included after it because the class is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "test_updatecheck.moc"
