#include "programwindows.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The real program, started the way a user starts it, when start-up fails
// before there is a window.
class TestStartupFailure : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void errorWithoutWindowEndsTheProgram_data();
    void errorWithoutWindowEndsTheProgram();
    void executableReplacedBeforeStartIsAnError();
    void startsWithoutProc_data();
    void startsWithoutProc();

private:
    QString appDir() const { return m_root->path() + QStringLiteral("/Программа/"); }
    QString program() const { return appDir() + QStringLiteral("zelmora"); }

    std::unique_ptr<QTemporaryDir> m_root;
};

namespace {

// Ends the program if a test left it running (it would wait for ever).
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ~ChildProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The exit code once the process has ended by itself within the time;
    // -1 when it has not.
    int waitForExit(int milliseconds) {
        for (int waited = 0; waited <= milliseconds; waited += 50) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            QTest::qWait(50);
        }
        return -1;
    }

private:
    pid_t m_pid;
};

std::vector<std::string> environmentWithout(const QStringList& removed, const QStringList& added) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        if (!removed.contains(text.section(QLatin1Char('='), 0, 0)))
            environment.push_back(*entry);
    }
    for (const QString& entry : added)
        environment.push_back(entry.toLocal8Bit().toStdString());
    return environment;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// What the child exits with when it cannot hide /proc from the program.
constexpr int kCannotHideProc = 125;

// Starts path with the environment. With stopAtStart, the child stops right
// after the exec, before any of the program's own code has run, and goes on
// when beforeRun has been called. With hideProc, the program runs in a mount
// namespace of its own where /proc is an empty folder. argv[0] is the path
// unless command is given.
pid_t startProgram(const QString& path, std::vector<std::string> environment, bool stopAtStart,
                   const std::function<void()>& beforeRun = {}, bool hideProc = false,
                   const QString& command = {}) {
    const QByteArray file = QFile::encodeName(path);
    std::vector<std::string> arguments{
        command.isEmpty() ? file.toStdString() : QFile::encodeName(command).toStdString()};
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);
    const pid_t pid = fork();
    if (pid == 0) {
        // Private first, so the empty /proc never reaches the machine's own.
        if (hideProc && (unshare(CLONE_NEWNS) != 0 ||
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                         mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
            _exit(kCannotHideProc);
        if (stopAtStart && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(126);
        execve(file.constData(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0 && stopAtStart) {
        int status = 0;
        // A traced child stops with SIGTRAP once the exec has replaced it.
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
            kill(pid, SIGKILL);
            return -1;
        }
        if (beforeRun)
            beforeRun();
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    }
    return pid;
}

} // namespace

void TestStartupFailure::init() {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") ||
        qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under xvfb-run)");
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(appDir()));
    QVERIFY(QFile::copy(QStringLiteral(ZELMORA_PROGRAM), program()));
    QVERIFY(QDir().mkpath(m_root->path() + QStringLiteral("/home")));
}

void TestStartupFailure::cleanup() {
    m_root.reset();
}

void TestStartupFailure::errorWithoutWindowEndsTheProgram_data() {
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");
    QTest::newRow("HOME unset") << QStringList{"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                               "XDG_CONFIG_HOME"}
                                << QStringList{};
    QTest::newRow("HOME relative")
        << QStringList{"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}
        << QStringList{"HOME=home"};
    QTest::newRow("XDG_DATA_HOME relative")
        << QStringList{"HOME", "XDG_DATA_HOME"}
        << QStringList{"HOME={home}", "XDG_DATA_HOME=.local/share"};
}

// Installed, the program needs the user's folders before its window exists.
// Without them its box is the only thing it shows: once that is closed, the
// program ends, with exit code 1.
void TestStartupFailure::errorWithoutWindowEndsTheProgram() {
    QFETCH(QStringList, removed);
    QFETCH(QStringList, added);
    added.replaceInStrings(QStringLiteral("{home}"), m_root->path() + QStringLiteral("/home"));
    QVERIFY(WriteFile(appDir() + QStringLiteral("zelmora.installed"), ""));
    ChildProcess child(startProgram(program(), environmentWithout(removed, added), false));
    QVERIFY(child.pid() > 0);

    const QString box = VisibleWindowOf(child.pid());
    QVERIFY2(!box.isEmpty(), "no box shown");
    QCOMPARE(WindowTitle(box), QStringLiteral("zelmora")); // the executable's name
    PressEnterIn(box);
    QCOMPARE(child.waitForExit(15000), 1);
}

// Another copy's update may rename a new program over this one's file before
// it runs a line of its own. It cannot tell where its files are then: it
// says so and ends, instead of taking "/" or the current folder for its own.
void TestStartupFailure::executableReplacedBeforeStartIsAnError() {
    const QString replacement = appDir() + QStringLiteral("zelmora.new");
    QVERIFY(QFile::copy(program(), replacement));
    const QString workingDirectory = m_root->path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(workingDirectory));
    QVERIFY(QDir::setCurrent(workingDirectory));
    const auto restoreDirectory = qScopeGuard([] { QDir::setCurrent(QDir::tempPath()); });

    bool replaced = false;
    ChildProcess child(startProgram(
        program(),
        environmentWithout({"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"},
                           {"HOME=" + m_root->path() + "/home"}),
        true, [&] {
            replaced = std::rename(QFile::encodeName(replacement).constData(),
                                   QFile::encodeName(program()).constData()) == 0;
        }));
    QVERIFY(child.pid() > 0);
    QVERIFY(replaced);

    const QString box = VisibleWindowOf(child.pid());
    QVERIFY2(!box.isEmpty(), "no box shown");
    QCOMPARE(WindowTitle(box), QStringLiteral("zelmora")); // the executable's name
    PressEnterIn(box);
    QCOMPARE(child.waitForExit(15000), 1);
    // Nothing of the program landed anywhere.
    QCOMPARE(QDir(workingDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(QDir(appDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("zelmora")});
}

void TestStartupFailure::startsWithoutProc_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("full path") << QString();
    QTest::newRow("relative to the working folder") << QStringLiteral("./zelmora");
    QTest::newRow("found in PATH") << QStringLiteral("zelmora");
}

// A container or chroot may have no /proc: the program then knows its file
// from the command that started it, and starts as usual.
void TestStartupFailure::startsWithoutProc() {
    QFETCH(QString, command);
    QVERIFY(QDir::setCurrent(command.startsWith(QLatin1Char('.')) ? appDir() : m_root->path()));
    const auto restoreDirectory = qScopeGuard([] { QDir::setCurrent(QDir::tempPath()); });
    ChildProcess child(startProgram(
        program(),
        environmentWithout({"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "PATH"},
                           {"HOME=" + m_root->path() + "/home", "PATH=/usr/bin:/bin:" + appDir()}),
        false, {}, true, command));
    QVERIFY(child.pid() > 0);
    if (child.waitForExit(500) == kCannotHideProc)
        QSKIP("cannot hide /proc here (needs root and mount namespaces)");

    const QString window = VisibleWindowOf(child.pid());
    QVERIFY2(!window.isEmpty(), "no window shown");
    const QString title = WindowTitle(window);
    QVERIFY2(title.startsWith(QStringLiteral("ZELMORA")), qPrintable(title));
}

QTEST_GUILESS_MAIN(TestStartupFailure)
#include "test_startupfailure.moc"
