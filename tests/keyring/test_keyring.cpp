// The keyring store against a real Secret Service: gnome-keyring-daemon on a
// private session bus, with its keyrings in a temporary home. The daemon is
// stopped while a call waits, so its answer comes after the call has given
// up, as when a person takes long over the desktop's unlock prompt. The late
// answer must find the job it belongs to still alive (the sanitizer build
// reports a use after free otherwise).

#include "keyring/keyringpasswordstore.h"
#include "testclock.h"
#include "tracking/passwordstore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>

using namespace std::chrono_literals;

namespace {

constexpr char kSecretServiceName[] = "org.freedesktop.secrets";

// A session bus of its own (no service activation, so nothing but the daemon
// below can answer for the keyring) and gnome-keyring-daemon on it, its login
// keyring created and unlocked at start.
class PrivateKeyring {
public:
    ~PrivateKeyring() {
        resume();
        for (QProcess* process : {&m_keyring, &m_bus}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    // Empty when both run and the keyring is on the bus; otherwise why not.
    QString start() {
        // Should this test crash, the daemons go with it.
        for (QProcess* process : {&m_bus, &m_keyring})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QString daemon =
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral(
                "gnome-keyring-daemon is not installed (scripts/install-deps.sh)");
        const QString runtime = m_home.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QString config = m_home.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
            QFile::encodeName(runtime) +
            "/bus</listen><policy context=\"default\">"
            // The session bus's own policy: everyone may send, receive and own names.
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();

        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000))
            return QStringLiteral("dbus-daemon does not start");
        QDeadlineTimer deadline(10s);
        while (!m_bus.canReadLine() && !deadline.hasExpired())
            m_bus.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        if (m_address.isEmpty())
            return QStringLiteral("dbus-daemon printed no address");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_keyring.setProcessEnvironment(environment);
        m_keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon does not start");
        // The login keyring's password, read from standard input.
        m_keyring.write("zelmora-test");
        m_keyring.closeWriteChannel();

        bool ready = hasKeyringOnBus();
        while (!ready && !deadline.hasExpired()) {
            QTest::qWait(100);
            ready = hasKeyringOnBus();
        }
        if (!ready)
            return QStringLiteral("the keyring never appeared on the bus: ") +
                   QString::fromLocal8Bit(m_keyring.readAllStandardError());
        return {};
    }

    QString address() const { return m_address; }

    bool hasKeyringOnBus() const {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:") + QLatin1String(kSecretServiceName)});
        return ask.waitForFinished(5000) && ask.exitCode() == 0 &&
               ask.readAllStandardOutput().contains("boolean true");
    }

    // The daemon takes no message while paused; the bus queues them.
    void pause() {
        if (m_keyring.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(m_keyring.processId()), SIGSTOP);
    }
    void resume() {
        if (m_keyring.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(m_keyring.processId()), SIGCONT);
    }

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void answersInTime();
    void lateAnswer_data();
    void lateAnswer();
    void cleanup();
    void cleanupTestCase();

private:
    // The program's keyring store, as the program takes it.
    std::shared_ptr<PasswordStore> keyring(std::chrono::milliseconds timeLimit,
                                           const Clock& clock = SystemClock::instance()) {
        return MakeKeyringStore(timeLimit, clock);
    }

    std::unique_ptr<PrivateKeyring> m_keyring;
};

void TestKeyring::initTestCase() {
    m_keyring = std::make_unique<PrivateKeyring>();
    const QString failure = m_keyring->start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Before the first keyring call of this process: the bus is chosen once,
    // and a desktop hint could pick another backend than the Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_keyring->address().toUtf8());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
}

void TestKeyring::answersInTime() {
    const std::shared_ptr<PasswordStore> keyringStore = keyring(10s);
    PasswordStore& store = *keyringStore;
    const QString entry = QStringLiteral("post@in-time.test");
    QCOMPARE(store.read(entry), std::nullopt);
    store.write(entry, QStringLiteral("Abc12345"));
    QCOMPARE(store.read(entry), QStringLiteral("Abc12345"));
    store.remove(entry);
    QCOMPARE(store.read(entry), std::nullopt);
}

void TestKeyring::lateAnswer_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("afterwards"); // what the keyring holds once it has answered
    // A late read is dropped; a late write or removal still happens, in order.
    QTest::newRow("read") << "read"
                          << "Abc12345";
    QTest::newRow("write") << "write"
                           << "New12345";
    QTest::newRow("remove") << "remove"
                            << "";
}

void TestKeyring::lateAnswer() {
    QFETCH(QString, call);
    QFETCH(QString, afterwards);
    const QString entry = QStringLiteral("post@late-%1.test").arg(call);
    const std::shared_ptr<PasswordStore> patientStore = keyring(10s);
    PasswordStore& patient = *patientStore;
    patient.write(entry, QStringLiteral("Abc12345"));
    QCOMPARE(patient.read(entry), QStringLiteral("Abc12345"));

    // The wait is counted on a clock this test moves: its limit passes only
    // once the call waits, whatever real time the call takes.
    TestClock clock;
    constexpr auto limit = 60s;
    const std::shared_ptr<PasswordStore> hastyStore = keyring(limit, clock);
    PasswordStore& hasty = *hastyStore;
    m_keyring->pause();
    QTimer::singleShot(0, [&clock, limit] {
        clock.advance(limit - 1ms);
        QCOMPARE(clock.pending(), 1); // still waiting
        clock.advance(1ms);
    });
    QElapsedTimer timer;
    timer.start();
    if (call == QLatin1String("read"))
        QCOMPARE(hasty.read(entry), std::nullopt);
    else if (call == QLatin1String("write"))
        hasty.write(entry, QStringLiteral("New12345"));
    else
        hasty.remove(entry);
    QCOMPARE(clock.pending(), 0);
    // Ends at the clock's limit, far before the limit in real time.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    // The program goes on with its events while the keyring is still silent.
    QTest::qWait(200);
    m_keyring->resume();

    // Calls run one after the other, so this one is answered after the late one.
    const std::optional<QString> held = patient.read(entry);
    QCOMPARE(held.value_or(QString()), afterwards);
}

void TestKeyring::cleanup() {
    // Lets finished jobs delete themselves.
    QTest::qWait(50);
}

void TestKeyring::cleanupTestCase() {
    m_keyring.reset();
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
