// A notification service for the tests: owns org.freedesktop.Notifications
// on the session bus that DBUS_SESSION_BUS_ADDRESS names and writes every
// Notify it gets to standard output, one JSON object a line, with the
// arguments exactly as they came. "ready" on a line of its own once the name
// is owned.
//
//   noticerecorder [--capabilities a,b,...] [--silent]
//
// --silent takes each Notify and never answers it: a service that hangs.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

// Turns D-Bus calls into lines on standard output that a test process can read. main reads the
// options, exports the object, claims the service name and enters the event loop, from which
// QtDBus calls the public slots. The object is exported before the name is claimed, so a client
// that sees the name owned already finds the object behind it.
class NoticeRecorder : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NoticeRecorder(QStringList capabilities, bool silent)
        : m_capabilities(std::move(capabilities)), m_silent(silent) {}

public slots:
    QStringList GetCapabilities() { return m_capabilities; }

    // QtDBus derives the method's D-Bus signature from these parameter types, so changing a type
    // or their order changes which calls reach the slot.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        QJsonObject hintObject;
        for (auto hint = hints.cbegin(); hint != hints.cend(); ++hint)
            hintObject.insert(hint.key(), QJsonValue::fromVariant(hint.value()));
        // QJsonValue has no constructor for uint; qint64 removes the ambiguity and keeps ids above
        // the range of int positive.
        const QJsonObject record{{QStringLiteral("app_name"), appName},
                                 {QStringLiteral("replaces_id"), qint64(replacesId)},
                                 {QStringLiteral("app_icon"), appIcon},
                                 {QStringLiteral("summary"), summary},
                                 {QStringLiteral("body"), body},
                                 {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
                                 {QStringLiteral("hints"), hintObject},
                                 {QStringLiteral("expire_timeout"), expireTimeout}};
        // Compact JSON has no line breaks of its own and escapes those inside strings, so a body
        // of two lines still makes one output line.
        std::fputs(QJsonDocument(record).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        // Standard output to a pipe is buffered in blocks; without the flush a waiting test would
        // not see the notice while this process runs.
        std::fflush(stdout);
        // The record is already written here, so a test sees the notice arrive even when no answer
        // follows. A delayed reply makes QtDBus drop the returned id.
        if (m_silent)
            setDelayedReply(true);
        // Counts up before returning, so the first id is 1; 0 is what replaces_id uses for no
        // earlier notice.
        return ++m_lastId;
    }

    void CloseNotification(uint) {}

    // The return value and then the three references become the reply's four output arguments, in
    // this order.
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("Zelmora tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("noticerecorder");
    }

private:
    const QStringList m_capabilities;
    const bool m_silent;
    uint m_lastId = 0;
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList capabilities{QStringLiteral("body")};
    bool silent = false;
    const QStringList arguments = application.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The option takes the next argument as its value, and "a,,b" gives a and b. As the last
        // argument it has no value and ends in exit code 2.
        if (arguments[i] == QLatin1String("--capabilities") && i + 1 < arguments.size())
            capabilities = arguments[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (arguments[i] == QLatin1String("--silent"))
            silent = true;
        else
            return 2;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    NoticeRecorder recorder(capabilities, silent);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "noticerecorder: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return application.exec();
}

#include "noticerecorder.moc"
