// The service password given in ZELMORA_SERVICE_PASSWORD stays with the
// program: the real program runs a search typed into its window (xdotool,
// under Xvfb) against the service double, and no process it started, the
// report view's renderers among them, has the password in its environment,
// nor has the program's own environment as the system shows it.

#include "servicedouble.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <map>

namespace {

constexpr int kTimeoutMs = 60000;

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kTimeoutMs + 10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

struct Process {
    qint64 pid = 0;
    qint64 parent = 0;
};

// Every process below root, found by the parent ids in /proc.
QList<Process> descendantsOf(qint64 root) {
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields.at(1).toLongLong(), pid);
    }
    QList<Process> found;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeFirst();
        const auto [first, last] = children.equal_range(parent);
        for (auto child = first; child != last; ++child) {
            found.append({child->second, parent});
            pending.append(child->second);
        }
    }
    return found;
}

QByteArray commandOf(qint64 pid) {
    return ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
}

// A page's renderer: named so, or forked from WebEngine's zygote (a fork
// keeps the zygote's command line).
bool hasRenderer(qint64 root) {
    for (const Process& process : descendantsOf(root))
        if (commandOf(process.pid).contains("--type=renderer") ||
            commandOf(process.parent).contains("--type=zygote"))
            return true;
    return false;
}

} // namespace

class TestPasswordEnvironment : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noStartedProcessInheritsThePassword();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QProcess> m_program;
};

void TestPasswordEnvironment::init() {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") ||
        qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under xvfb-run)");
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void TestPasswordEnvironment::cleanup() {
    if (m_program && m_program->state() != QProcess::NotRunning) {
        m_program->terminate();
        if (!m_program->waitForFinished(10000))
            m_program->kill();
        m_program->waitForFinished(5000);
    }
    m_program.reset();
    m_root.reset();
}

void TestPasswordEnvironment::noStartedProcessInheritsThePassword() {
    ServiceDouble service;
    const QString appDir = m_root->path() + QStringLiteral("/app/");
    const QString home = m_root->path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(appDir));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QFile::copy(QStringLiteral(ZELMORA_PROGRAM), appDir + QStringLiteral("zelmora")));
    QVERIFY(QFile::copy(QStringLiteral(ZELMORA_MODULE),
                        appDir + QFileInfo(QStringLiteral(ZELMORA_MODULE)).fileName()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        if (name.startsWith(QStringLiteral("ZELMORA_")))
            environment.remove(name);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("ZELMORA_SERVICE_HOST"), service.host());
    environment.insert(QStringLiteral("ZELMORA_SERVICE_PASSWORD"),
                       QLatin1String(ServiceDouble::kPassword));
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment);
    m_program->setProcessChannelMode(QProcess::ForwardedChannels);
    m_program->start(appDir + QStringLiteral("zelmora"), {});
    QVERIFY(m_program->waitForStarted());
    const qint64 pid = m_program->processId();

    const QString window =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid)})
            .split(QLatin1Char('\n'))
            .first();
    QVERIFY2(!window.isEmpty(), "the program's window did not appear");
    // The number box lies at 27,21 and is 122 x 21 pixels.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("88"),
         QStringLiteral("31"), QStringLiteral("click"), QStringLiteral("1")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
         QLatin1String(ServiceDouble::kDomesticItem)});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});

    // The search used the password, and its report is on view.
    QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo("/servlet/track_post_item").size(), 1, kTimeoutMs);
    QVERIFY(service.requestsTo("/servlet/user")
                .first()
                .body.contains(QByteArray("password=") + ServiceDouble::kPassword));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appDir + QStringLiteral("temp.html")), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasRenderer(pid), kTimeoutMs);

    // Nor does the program itself show it to every process of the user once
    // it has read it.
    QVERIFY(
        !ReadFile(QStringLiteral("/proc/%1/environ").arg(pid)).contains(ServiceDouble::kPassword));

    const QList<Process> started = descendantsOf(pid);
    QVERIFY(!started.isEmpty());
    for (const Process& process : started) {
        const QByteArray environ = ReadFile(QStringLiteral("/proc/%1/environ").arg(process.pid));
        const QByteArray command = commandOf(process.pid);
        // A process that has ended since it was listed has nothing to show.
        if (command.isEmpty())
            continue;
        const QByteArray name = command.left(command.indexOf('\0'));
        QVERIFY2(!environ.contains("ZELMORA_SERVICE_PASSWORD"), name.constData());
        QVERIFY2(!environ.contains(ServiceDouble::kPassword), name.constData());
    }
}

QTEST_GUILESS_MAIN(TestPasswordEnvironment)
#include "test_passwordenvironment.moc"
