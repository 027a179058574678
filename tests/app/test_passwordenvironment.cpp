// The service password given in ZELMORA_SERVICE_PASSWORD, and the token of
// the token service given in ZELMORA_SERVICE_TOKEN, stay with the program:
// the real program runs a search typed into its window (xdotool, under Xvfb)
// against the service's double, and no process it started, the report
// view's renderers among them, has the secret in its environment or its
// command line, nor has the program's own environment as the system shows
// it; the token is in no file the program wrote either.

#include "servicedouble.h"
#include "testfiles.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "trackingapisamples.h"

#include <QDir>
#include <QDirIterator>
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
    void noStartedProcessInheritsTheToken();

private:
    // Starts the program in a home of its own with environment (ZELMORA_*
    // variables of the test's own environment left out), types number into
    // its window and presses Enter. Returns the program's process id.
    qint64 startAndSearch(const QList<QPair<QString, QString>>& variables, const char* number);
    // Neither the program nor any process it started shows secret, or the
    // variable that carried it, in its environment or its command line.
    void verifyNoProcessShows(qint64 pid, const QByteArray& variable, const QByteArray& secret);
    QString appDir() const { return m_root->path() + QStringLiteral("/app/"); }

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

qint64 TestPasswordEnvironment::startAndSearch(const QList<QPair<QString, QString>>& variables,
                                               const char* number) {
    const QString home = m_root->path() + QStringLiteral("/home");
    if (!QDir().mkpath(appDir()) || !QDir().mkpath(home) ||
        !QFile::copy(QStringLiteral(ZELMORA_PROGRAM), appDir() + QStringLiteral("zelmora")) ||
        !QFile::copy(QStringLiteral(ZELMORA_MODULE),
                     appDir() + QFileInfo(QStringLiteral(ZELMORA_MODULE)).fileName()))
        return 0;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        if (name.startsWith(QStringLiteral("ZELMORA_")))
            environment.remove(name);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment);
    m_program->setProcessChannelMode(QProcess::ForwardedChannels);
    m_program->start(appDir() + QStringLiteral("zelmora"), {});
    if (!m_program->waitForStarted())
        return 0;
    const qint64 pid = m_program->processId();

    const QString window =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid)})
            .split(QLatin1Char('\n'))
            .first();
    if (window.isEmpty())
        return 0;
    // The number box lies at 27,21 and is 122 x 21 pixels.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("88"),
         QStringLiteral("31"), QStringLiteral("click"), QStringLiteral("1")});
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                    QStringLiteral("40"), QLatin1String(number)});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    return pid;
}

void TestPasswordEnvironment::verifyNoProcessShows(qint64 pid, const QByteArray& variable,
                                                   const QByteArray& secret) {
    // Nor does the program itself show it to every process of the user once
    // it has read it.
    QVERIFY(!ReadFile(QStringLiteral("/proc/%1/environ").arg(pid)).contains(secret));
    QVERIFY(!commandOf(pid).contains(secret));

    const QList<Process> started = descendantsOf(pid);
    QVERIFY(!started.isEmpty());
    for (const Process& process : started) {
        const QByteArray environ = ReadFile(QStringLiteral("/proc/%1/environ").arg(process.pid));
        const QByteArray command = commandOf(process.pid);
        // A process that has ended since it was listed has nothing to show.
        if (command.isEmpty())
            continue;
        const QByteArray name = command.left(command.indexOf('\0'));
        // The name with its '=': ZELMORA_SERVICE_TOKEN_URL may be passed on.
        QVERIFY2(!environ.contains(variable + '='), name.constData());
        QVERIFY2(!environ.contains(secret), name.constData());
        QVERIFY2(!command.contains(secret), name.constData());
    }
}

void TestPasswordEnvironment::noStartedProcessInheritsThePassword() {
    ServiceDouble service;
    const qint64 pid = startAndSearch(
        {{QStringLiteral("ZELMORA_SERVICE_HOST"), service.host()},
         {QStringLiteral("ZELMORA_SERVICE_PASSWORD"), QLatin1String(ServiceDouble::kPassword)}},
        ServiceDouble::kDomesticItem);
    QVERIFY2(pid != 0, "the program's window did not appear");

    // The search used the password, and its report is on view.
    QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo("/servlet/track_post_item").size(), 1, kTimeoutMs);
    QVERIFY(service.requestsTo("/servlet/user")
                .first()
                .body.contains(QByteArray("password=") + ServiceDouble::kPassword));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appDir() + QStringLiteral("temp.html")), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasRenderer(pid), kTimeoutMs);
    verifyNoProcessShows(pid, "ZELMORA_SERVICE_PASSWORD", ServiceDouble::kPassword);
}

void TestPasswordEnvironment::noStartedProcessInheritsTheToken() {
    TokenApiDouble service;
    const QByteArray token = TokenApiSamples::SampleToken();
    const qint64 pid =
        startAndSearch({{QStringLiteral("ZELMORA_SERVICE_API"), QStringLiteral("tracking-token")},
                        {QStringLiteral("ZELMORA_SERVICE_TOKEN_URL"), service.url()},
                        {QStringLiteral("ZELMORA_SERVICE_TOKEN"), QString::fromLatin1(token)}},
                       TrackingApiSamples::kInternationalItem);
    QVERIFY2(pid != 0, "the program's window did not appear");

    // The search sent the token, and its report is on view.
    QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, kTimeoutMs);
    QCOMPARE(service.requests().first().header("Authorization"), "ApiKey " + token);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appDir() + QStringLiteral("temp.html")), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasRenderer(pid), kTimeoutMs);
    verifyNoProcessShows(pid, "ZELMORA_SERVICE_TOKEN", token);

    // The settings, the history and the report hold no trace of it.
    QDirIterator files(m_root->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QStringLiteral("/zelmora")) || path.endsWith(QStringLiteral(".so")))
            continue;
        ++checked;
        QVERIFY2(!ReadFile(path).contains(token.mid(200, 60)), qPrintable(path));
    }
    QVERIFY(checked > 0);
}

QTEST_GUILESS_MAIN(TestPasswordEnvironment)
#include "test_passwordenvironment.moc"
