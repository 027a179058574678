#pragma once

// A D-Bus session bus of the test's own, and the notification services the
// tests put on it, so no test reaches the session bus of the person running
// it. The bus has no service folders: nothing starts on it unless a test
// starts it.

#include <QDBusConnection>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    // Starts dbus-daemon; false with the reason in error() when it did not.
    bool start();
    const QString& error() const { return m_error; }
    const QString& address() const { return m_address; }
    QString folder() const { return m_folder.path(); }

    // A connection of this process to the bus; closed with the bus.
    QDBusConnection connect();
    // This process's environment with the bus as the session bus.
    QProcessEnvironment environment() const;
    // Waits up to msecs for a name to be owned on the bus.
    bool waitForName(const QString& name, int msecs);

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

// A process on the bus (started after the bus), killed with the object.
class BusService {
public:
    explicit BusService(const PrivateBus& bus);
    ~BusService();

    QProcess& process() { return m_process; }
    QString output() const { return QString::fromUtf8(m_output); }
    // Waits until the output holds line, at most msecs.
    bool waitForLine(const QByteArray& line, int msecs);

protected:
    const PrivateBus& m_bus;
    QProcess m_process;
    QByteArray m_output;
};

// The recording notification service of tests/watchlist/noticerecorder.cpp.
class RecordingNoticeService : public BusService {
public:
    using BusService::BusService;

    bool start(const QStringList& arguments = {});
    // Every Notify received so far, in order.
    QList<QJsonObject> notices() const;
    // Waits until count notices have come, at most msecs.
    bool waitForNotices(int count, int msecs);
};

// dunst, the notification server from Debian, on the bus and the X display
// of the test.
class DunstService : public BusService {
public:
    using BusService::BusService;

    bool start(QString* error);
    // The notices dunst took, oldest first, as {summary, body, appname}.
    QList<QJsonObject> received(QDBusConnection& connection);
};

// A bus of the test's own with dunst owning the notification service's name
// on it, for the tests that need a real server.
struct DunstDesktop {
    // False with the reason in error when the bus or dunst did not start.
    bool start(QString* error);

    PrivateBus bus;
    DunstService dunst{bus};
};
