#include "testfiles.h"
#include "update/replacementscript.h"
#include "update/updatelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

// The programs record where they were started, and whether they were given
// the update lock's descriptor, then stay a moment like a real program.
const QByteArray kNewProgram = "#!/bin/sh\n[ -e /proc/$$/fd/9 ] && echo lock >held.txt\n"
                               "pwd >started.txt\nsleep 2\n";
const QByteArray kOldProgram = "#!/bin/sh\npwd >started-old.txt\n";
// What another download may have left under the download's own name.
const QByteArray kOtherDownload = "#!/bin/sh\necho half a download\n";

std::filesystem::path native(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A process the test owns and ends itself; left unreaped after it is killed,
// so it lingers as a zombie the way the ended program does until its parent
// collects it.
class DummyProcess {
public:
    DummyProcess() {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~DummyProcess() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }
    void killWithoutReaping() { kill(m_pid, SIGKILL); }

private:
    pid_t m_pid = -1;
};

} // namespace

class TestReplacementScript : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replacesAfterTheProcessHasEnded();
    void givesUpWhenTheProcessDoesNotEnd();
    void holdsTheLockUntilTheNewProgramIsInPlace();
    void failedRenameKeepsAndRestartsTheOldProgram();
    void failedStartIsReported();
    void quotesEveryPath();

private:
    QString appDir() const { return m_appDir; }
    ReplacementScript script(pid_t pid) const;
    QString verifiedPath() const { return m_appDir + "Temp/verified-Ab12/zelmora.tmp"; }
    // Writes the script and starts it with a lock of its own, which this
    // test process then lets go.
    bool start(const ReplacementScript& replacement);

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_appDir;
};

void TestReplacementScript::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Blanks, Cyrillic, a quote and shell specials: all must reach the commands unchanged.
    m_appDir = m_root->path() + QStringLiteral("/Мои программы/It's $HOME `id` Zel mora/");
    QVERIFY(QDir().mkpath(m_appDir + "Temp/sub"));
    QVERIFY(WriteFile(m_appDir + "zelmora", kOldProgram));
    QVERIFY(QDir().mkpath(m_appDir + "Temp/verified-Ab12"));
    QVERIFY(WriteFile(verifiedPath(), kNewProgram));
    QVERIFY(WriteFile(m_appDir + "Temp/zelmora.tmp", kOtherDownload));
    QVERIFY(WriteFile(m_appDir + "Temp/ftversion.txt", "1.0.0.14\r\n"));
    QVERIFY(WriteFile(m_appDir + "Temp/.hidden", "x"));
    QVERIFY(WriteFile(m_appDir + "Temp/sub/nested", "x"));
    QVERIFY(WriteFile(m_appDir + "help.txt", "stays"));
}

void TestReplacementScript::cleanup() {
    m_root.reset();
}

ReplacementScript TestReplacementScript::script(pid_t pid) const {
    ReplacementScript script;
    script.scriptPath = native(appDir() + "update.sh");
    script.applicationDirectory = native(appDir());
    script.executable = native(appDir() + "zelmora");
    script.verifiedExecutable = native(verifiedPath());
    script.downloadDirectory = native(appDir() + "Temp");
    script.installRecord = native(appDir() + "lastupdate.txt");
    script.version = "1.0.0.14";
    script.pid = pid;
    script.waitLimit = std::chrono::milliseconds(20000);
    script.pause = std::chrono::milliseconds(100);
    return script;
}

bool TestReplacementScript::start(const ReplacementScript& replacement) {
    if (!WriteFile(appDir() + "update.sh",
                   QByteArray::fromStdString(ReplacementScriptText(replacement))))
        return false;
    const std::optional<UpdateLock> lock = UpdateLock::TryTake(native(appDir() + "update.lock"));
    if (!lock)
        return false;
    const ScriptStart started = StartReplacementScript(replacement, *lock);
    return started.started && started.error.empty();
}

void TestReplacementScript::replacesAfterTheProcessHasEnded() {
    DummyProcess program;
    ReplacementScript replacement = script(program.pid());
    // The program may keep a box open far longer than the bound: the script
    // waits for as long as it lives.
    replacement.waitLimit = std::chrono::milliseconds(300);
    QVERIFY(start(replacement));

    // Nothing is replaced while the old process runs.
    QTest::qWait(1500);
    QCOMPARE(ReadFile(appDir() + "zelmora"), kOldProgram);
    QVERIFY(QFile::exists(appDir() + "update.sh"));
    QVERIFY(QFile::exists(verifiedPath()));

    program.killWithoutReaping(); // a zombie from now on, which counts as ended
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(appDir() + "started.txt") && !QFile::exists(appDir() + "update.sh"), 15000);

    // The verified bytes, not whatever lay under the download's name.
    QCOMPARE(ReadFile(appDir() + "zelmora"), kNewProgram);
    QVERIFY(QFileInfo(appDir() + "zelmora").isExecutable());
    QVERIFY(!QFile::exists(appDir() + "zelmora.new"));
    QCOMPARE(ReadFile(appDir() + "lastupdate.txt"),
             QByteArray("1.0.0.14\ninstalled\nattempts 1\n"));
    // The download directory stays, emptied before the new program started.
    QVERIFY(QFileInfo(appDir() + "Temp").isDir());
    QCOMPARE(
        QDir(appDir() + "Temp").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    // The new program ran in the application directory.
    QTRY_COMPARE(QString::fromUtf8(ReadFile(appDir() + "started.txt")).trimmed() + "/", appDir());
    QCOMPARE(ReadFile(appDir() + "help.txt"), QByteArray("stays"));
}

// Bounded only for a program on its way out (it made the quit marker) that
// then hangs.
void TestReplacementScript::givesUpWhenTheProcessDoesNotEnd() {
    DummyProcess program;
    ReplacementScript replacement = script(program.pid());
    replacement.waitLimit = std::chrono::milliseconds(600);
    replacement.quitMarker = native(appDir() + "update.quitting");
    QVERIFY(start(replacement));

    QTest::qWait(1500);
    QVERIFY(QFile::exists(appDir() + "update.sh"));
    QVERIFY(WriteFile(appDir() + "update.quitting", ""));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(appDir() + "update.sh"), 15000);
    QVERIFY(!QFile::exists(appDir() + "update.quitting"));
    QCOMPARE(ReadFile(appDir() + "zelmora"), kOldProgram);
    QCOMPARE(ReadFile(verifiedPath()), kNewProgram);
    QVERIFY(QFile::exists(appDir() + "Temp/sub/nested"));
    QVERIFY(!QFile::exists(appDir() + "started.txt"));
    QVERIFY(!QFile::exists(appDir() + "lastupdate.txt"));
    QCOMPARE(kill(program.pid(), 0), 0);
    // The lock went with the script.
    QTRY_VERIFY(UpdateLock::TryTake(native(appDir() + "update.lock")).has_value());
}

// A second copy of the program must find the lock taken from the moment the
// first one checks until the new program is in place, also after the first
// has ended; the new program itself must not inherit it.
void TestReplacementScript::holdsTheLockUntilTheNewProgramIsInPlace() {
    DummyProcess program;
    QVERIFY(start(script(program.pid())));
    const std::filesystem::path lockFile = native(appDir() + "update.lock");
    QVERIFY(!UpdateLock::TryTake(lockFile));
    QTest::qWait(500);
    QVERIFY(!UpdateLock::TryTake(lockFile));

    program.killWithoutReaping();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appDir() + "started.txt"), 15000);
    // The new program runs for two seconds more; the lock is free already.
    QVERIFY(UpdateLock::TryTake(lockFile).has_value());
    QCOMPARE(ReadFile(appDir() + "zelmora"), kNewProgram);
    QVERIFY(!QFile::exists(appDir() + "held.txt"));
    QVERIFY(QFile::exists(appDir() + "update.lock"));
}

// Simulated by a directory where the copy is written: the copy lands inside
// it and the rename fails.
void TestReplacementScript::failedRenameKeepsAndRestartsTheOldProgram() {
    QVERIFY(QFile::setPermissions(appDir() + "zelmora",
                                  QFile::permissions(appDir() + "zelmora") | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(appDir() + "zelmora.new/in the way"));
    DummyProcess program;
    QVERIFY(start(script(program.pid())));
    program.killWithoutReaping();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appDir() + "started-old.txt"), 15000);
    QTRY_VERIFY(!QFile::exists(appDir() + "update.sh"));
    QCOMPARE(ReadFile(appDir() + "zelmora"), kOldProgram);
    QCOMPARE(ReadFile(appDir() + "lastupdate.txt"), QByteArray("1.0.0.14\nfailed\nattempts 1\n"));
    QCOMPARE(QString::fromUtf8(ReadFile(appDir() + "started-old.txt")).trimmed() + "/", appDir());
    QVERIFY(UpdateLock::TryTake(native(appDir() + "update.lock")).has_value());
}

void TestReplacementScript::failedStartIsReported() {
    ReplacementScript replacement = script(getpid());
    replacement.applicationDirectory = native(appDir() + "gone");
    const std::optional<UpdateLock> lock = UpdateLock::TryTake(native(appDir() + "update.lock"));
    QVERIFY(lock);
    const ScriptStart started = StartReplacementScript(replacement, *lock);
    QVERIFY(!started.started);
    QVERIFY2(started.error.find("No such file") != std::string::npos, started.error.c_str());
}

void TestReplacementScript::quotesEveryPath() {
    const std::string text = ReplacementScriptText(script(77));
    // Each path stands once, in single quotes, its quote written as '\''.
    const std::string exe =
        "exe='" + QFile::encodeName(appDir()).replace("'", "'\\''").toStdString() + "zelmora'";
    QVERIFY2(text.find(exe) != std::string::npos, text.c_str());
    QVERIFY(text.find("pid=77\n") != std::string::npos);
    // The shell reads the script as written: no CR at line ends.
    QVERIFY(text.find('\r') == std::string::npos);
}

QTEST_GUILESS_MAIN(TestReplacementScript)
#include "test_replacementscript.moc"
