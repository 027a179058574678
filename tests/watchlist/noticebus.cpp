/*
 * Runs a separate D-Bus session bus for tests and starts notification services on it, so that the
 * notices a test sends can be read back. PrivateBus launches dbus-daemon and keeps the address it
 * prints; the services receive that address through their environment, so the bus has to be
 * started before them. One service is a recorder that prints notices as JSON lines, the other is
 * dunst, which is asked for its history over the bus. Waiting is done by polling against a
 * deadline.
 */
#include "noticebus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>

namespace {

// A session bus without service folders, so that nothing is started on
// demand, and that lets everyone on it do anything.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A process that ignores the polite request is killed after 3 seconds. The second wait lets
// QProcess notice the exit before the object is destroyed.
void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

PrivateBus::PrivateBus() = default;

// Qt keeps a named connection open until it is disconnected by name, so the names recorded by
// connect() are closed here, while the daemon still runs.
PrivateBus::~PrivateBus() {
    for (const QString& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    Stop(m_daemon);
}

bool PrivateBus::start() {
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed (package dbus)");
        return false;
    }
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString::fromLatin1(kBusConfig).arg(m_folder.path()).toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // Closing writes out buffered text; the daemon must find the whole file when it starts.
    file.close();
    // Standard output must carry the address alone, so error text is kept in its own channel.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the bus stays this very child process, so the state checks below and Stop()
    // act on the bus itself.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config,
                            QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    // Waits for a complete line, so that half an address is not taken, in steps of up to 100 ms. A
    // daemon that exits early ends the loop before the 10 seconds are over.
    const QDeadlineTimer deadline(10000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired() &&
           m_daemon.state() != QProcess::NotRunning)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") +
                  QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return false;
    }
    return true;
}

// The fresh UUID makes each call open a new connection; connectToBus would hand back an existing
// one if the name were reused.
QDBusConnection PrivateBus::connect() {
    const QString name =
        QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

// Only the bus address is replaced; the other variables are inherited. Call it after start(),
// which sets m_address.
QProcessEnvironment PrivateBus::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

// Looks every 20 ms, because the name is claimed by another process at a time of its own. The
// connection opened here stays open until the bus object is destroyed. A limit of 0 gives false
// without looking.
bool PrivateBus::waitForName(const QString& name, int msecs) {
    QDBusConnection bus = connect();
    const QDeadlineTimer deadline(msecs);
    while (!deadline.hasExpired()) {
        if (bus.interface() && bus.interface()->isServiceRegistered(name))
            return true;
        QThread::msleep(20);
    }
    return false;
}

BusService::BusService(const PrivateBus& bus) : m_bus(bus) {
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Output is gathered here and also in the wait loops. Reading empties the process's buffer, so
    // no byte is added twice.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_output += m_process.readAllStandardOutput(); });
}

BusService::~BusService() {
    Stop(m_process);
}

// Compares whole lines, so "ready" does not match "already". The search covers all output
// collected so far, so a line printed before the call counts too.
bool BusService::waitForLine(const QByteArray& line, int msecs) {
    const QDeadlineTimer deadline(msecs);
    while (!m_output.split('\n').contains(line)) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // The sender under test answers in this thread's event loop.
        QCoreApplication::processEvents();
        // The short wait keeps the loop from spinning while events are still handled about every
        // 20 ms.
        m_process.waitForReadyRead(20);
        m_output += m_process.readAllStandardOutput();
    }
    return true;
}

bool RecordingNoticeService::start(const QStringList& arguments) {
    m_process.setProcessEnvironment(m_bus.environment());
    // QStringLiteral takes only a string literal, so the build must define this macro as a quoted
    // path.
    m_process.start(QStringLiteral(ZELMORA_NOTICE_RECORDER), arguments);
    return waitForLine("ready", 10000);
}

// Parses the collected output anew on each call, in order of arrival. Lines without a leading
// brace, such as "ready", are skipped.
QList<QJsonObject> RecordingNoticeService::notices() const {
    QList<QJsonObject> notices;
    for (const QByteArray& line : m_output.split('\n')) {
        if (line.startsWith('{'))
            notices << QJsonDocument::fromJson(line).object();
    }
    return notices;
}

// Succeeds with count notices or more, so a test that wants an exact number must also check the
// size of notices().
bool RecordingNoticeService::waitForNotices(int count, int msecs) {
    const QDeadlineTimer deadline(msecs);
    while (notices().size() < count) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // The sender under test answers in this thread's event loop.
        QCoreApplication::processEvents();
        m_process.waitForReadyRead(20);
        m_output += m_process.readAllStandardOutput();
    }
    return true;
}

bool DunstService::start(QString* error) {
    const QString dunst = QStandardPaths::findExecutable(QStringLiteral("dunst"));
    if (dunst.isEmpty()) {
        *error = QStringLiteral("dunst is not installed");
        return false;
    }
    // dunst's own defaults, none of the user's, except that two equal
    // notices stay two: a test counts them.
    const QString config = m_bus.folder() + QStringLiteral("/dunstrc");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("[global]\nstack_duplicates = false\n") < 0) {
        *error = QStringLiteral("cannot write dunst's configuration");
        return false;
    }
    file.close();
    m_process.setProcessEnvironment(m_bus.environment());
    m_process.start(dunst, {QStringLiteral("-config"), config});
    // Success here means only that the process runs; it may not own its bus name yet, which is why
    // DunstDesktop waits for that name afterwards.
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("dunst did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

// Reading changes the desktop, since open notices get closed. Both calls block until answered, so
// the closing is handled before the history is requested.
QList<QJsonObject> DunstService::received(QDBusConnection& connection) {
    // dunst keeps a notice in its history once it is closed; close what is
    // on the screen and read the history.
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    const QString dunstInterface = QStringLiteral("org.dunstproject.cmd0");
    connection.call(QDBusMessage::createMethodCall(service, path, dunstInterface,
                                                   QStringLiteral("NotificationCloseAll")));
    const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
        service, path, dunstInterface, QStringLiteral("NotificationListHistory")));
    QList<QJsonObject> received;
    // A failed call gives an empty list, which the caller cannot tell from an empty history.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return received;
    // QtDBus leaves nested types such as a list of maps packed in a QDBusArgument, so they are
    // unpacked by hand with >>.
    const QDBusArgument history = reply.arguments().first().value<QDBusArgument>();
    QList<QVariantMap> entries;
    history >> entries;
    for (const QVariantMap& entry : entries) {
        received << QJsonObject{
            {QStringLiteral("summary"), entry.value(QStringLiteral("summary")).toString()},
            {QStringLiteral("body"), entry.value(QStringLiteral("body")).toString()},
            {QStringLiteral("appname"), entry.value(QStringLiteral("appname")).toString()},
            {QStringLiteral("id"), entry.value(QStringLiteral("id")).toInt()}};
    }
    // The history lists the newest first.
    std::sort(received.begin(), received.end(), [](const QJsonObject& a, const QJsonObject& b) {
        // Ids are compared as numbers, so 9 comes before 10; a history of 3, 2, 1 is returned as
        // 1, 2, 3.
        return a.value(QStringLiteral("id")).toInt() < b.value(QStringLiteral("id")).toInt();
    });
    return received;
}

// The order matters: dunst's environment needs the address of a running bus, and the name can
// appear only once dunst is up. As the bus starts no service on demand, a notice sent before that
// would find no receiver.
bool DunstDesktop::start(QString* error) {
    if (!bus.start()) {
        *error = bus.error();
        return false;
    }
    if (!dunst.start(error))
        return false;
    // On a timeout the error is whatever dunst wrote to its error channel, which may be nothing.
    if (!bus.waitForName(QStringLiteral("org.freedesktop.Notifications"), 10000)) {
        *error = QString::fromLocal8Bit(dunst.process().readAllStandardError());
        return false;
    }
    return true;
}
