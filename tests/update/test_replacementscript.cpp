#include "testfiles.h"
#include "update/replacementscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

// The new "program": records where it was started and that it ran.
const QByteArray kNewProgram = "#!/bin/sh\npwd > started.txt\n";
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";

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
    void quotesEveryPath();

private:
    QString appDir() const { return m_appDir; }
    ReplacementScript script(pid_t pid) const;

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
    QVERIFY(WriteFile(m_appDir + "Temp/zelmora.tmp", kNewProgram));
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
    script.newExecutable = native(appDir() + "Temp/zelmora.tmp");
    script.downloadDirectory = native(appDir() + "Temp");
    script.pid = pid;
    script.waitLimit = std::chrono::milliseconds(20000);
    script.pause = std::chrono::milliseconds(100);
    return script;
}

void TestReplacementScript::replacesAfterTheProcessHasEnded() {
    DummyProcess program;
    const ReplacementScript replacement = script(program.pid());
    QVERIFY(WriteFile(appDir() + "update.sh",
                      QByteArray::fromStdString(ReplacementScriptText(replacement))));
    QVERIFY(StartReplacementScript(replacement));

    // Nothing is replaced while the old process runs.
    QTest::qWait(700);
    QCOMPARE(ReadFile(appDir() + "zelmora"), kOldProgram);
    QVERIFY(QFile::exists(appDir() + "update.sh"));
    QVERIFY(QFile::exists(appDir() + "Temp/zelmora.tmp"));

    program.killWithoutReaping(); // a zombie from now on, which counts as ended
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(appDir() + "started.txt") && !QFile::exists(appDir() + "update.sh"), 15000);

    QCOMPARE(ReadFile(appDir() + "zelmora"), kNewProgram);
    QVERIFY(QFileInfo(appDir() + "zelmora").isExecutable());
    QVERIFY(!QFile::exists(appDir() + "zelmora.new"));
    // The download directory stays, emptied before the new program started.
    QVERIFY(QFileInfo(appDir() + "Temp").isDir());
    QCOMPARE(
        QDir(appDir() + "Temp").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    // The new program ran in the application directory.
    QTRY_COMPARE(QString::fromUtf8(ReadFile(appDir() + "started.txt")).trimmed() + "/", appDir());
    QCOMPARE(ReadFile(appDir() + "help.txt"), QByteArray("stays"));
}

void TestReplacementScript::givesUpWhenTheProcessDoesNotEnd() {
    DummyProcess program;
    ReplacementScript replacement = script(program.pid());
    replacement.waitLimit = std::chrono::milliseconds(600);
    QVERIFY(WriteFile(appDir() + "update.sh",
                      QByteArray::fromStdString(ReplacementScriptText(replacement))));
    QVERIFY(StartReplacementScript(replacement));

    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(appDir() + "update.sh"), 15000);
    QCOMPARE(ReadFile(appDir() + "zelmora"), kOldProgram);
    QCOMPARE(ReadFile(appDir() + "Temp/zelmora.tmp"), kNewProgram);
    QVERIFY(QFile::exists(appDir() + "Temp/sub/nested"));
    QVERIFY(!QFile::exists(appDir() + "started.txt"));
    QCOMPARE(kill(program.pid(), 0), 0);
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
