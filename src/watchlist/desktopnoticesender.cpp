#include "watchlist/desktopnoticesender.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage Call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNoticeSender::DesktopNoticeSender(QObject* parent)
    : DesktopNoticeSender(QDBusConnection::sessionBus(), parent) {}

DesktopNoticeSender::DesktopNoticeSender(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

DesktopNoticeSender::~DesktopNoticeSender() = default;

void DesktopNoticeSender::send(const QList<DesktopNotice>& notices) {
    if (notices.isEmpty() || !m_bus.isConnected())
        return;
    // A server that reads markup in the body would take a place named
    // "<Почтомат & Co>" for tags; one that does not would show escapes, so
    // ask first.
    ++m_waiting;
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(Call(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notices](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *call;
                // No service answered (none on the bus, or it hangs): no notice.
                if (!capabilities.isError())
                    notify(notices, capabilities.value().contains(QStringLiteral("body-markup")));
                done();
            });
}

void DesktopNoticeSender::notify(const QList<DesktopNotice>& notices, bool escapeMarkup) {
    for (const DesktopNotice& notice : notices) {
        QDBusMessage message = Call(QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zelmora"));
        message << QStringLiteral("Zelmora") << 0U << QStringLiteral("zelmora") << notice.summary
                << (escapeMarkup ? notice.body.toHtmlEscaped() : notice.body) << QStringList()
                << hints << kExpireTimeoutMs;
        ++m_waiting;
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    if (!call->isError())
                        ++m_shown;
                    done();
                });
    }
}

void DesktopNoticeSender::done() {
    if (--m_waiting > 0)
        return;
    const int shown = m_shown;
    m_shown = 0;
    emit finished(shown);
}

bool DesktopNoticeSender::waitForFinished(int msecs) {
    if (!busy())
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &DesktopNoticeSender::finished, &loop, &QEventLoop::quit);
    limit.start(msecs);
    loop.exec();
    return !busy();
}
