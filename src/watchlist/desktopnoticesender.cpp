#include "watchlist/desktopnoticesender.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// How often the calls under way are looked at. A QDBusPendingCallWatcher
// would tell at once, but through signals that Qt's bus thread queues to
// this one with their arguments, and a program that quits right after its
// notices (the command line) races Qt's own teardown with them.
constexpr int kPollMs = 20;

QDBusMessage Call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNoticeSender::DesktopNoticeSender(QObject* parent)
    : DesktopNoticeSender(QDBusConnection::sessionBus(), parent) {}

DesktopNoticeSender::DesktopNoticeSender(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &DesktopNoticeSender::poll);
}

DesktopNoticeSender::~DesktopNoticeSender() = default;

void DesktopNoticeSender::send(const QList<DesktopNotice>& notices) {
    if (notices.isEmpty() || !m_bus.isConnected())
        return;
    // A server that reads markup in the body would take a place named
    // "<Почтомат & Co>" for tags; one that does not would show escapes, so
    // ask first.
    expect(m_bus.asyncCall(Call(QStringLiteral("GetCapabilities")), kCallTimeoutMs),
           [this, notices](const QDBusPendingCall& call) {
               const QDBusPendingReply<QStringList> capabilities = call;
               // No service answered (none on the bus, or it hangs): no notice.
               if (!capabilities.isError())
                   notify(notices, capabilities.value().contains(QStringLiteral("body-markup")));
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
        expect(m_bus.asyncCall(message, kCallTimeoutMs), [this](const QDBusPendingCall& call) {
            if (!call.isError())
                ++m_shown;
        });
    }
}

void DesktopNoticeSender::expect(const QDBusPendingCall& call, Answer answer) {
    m_pending.push_back({call, std::move(answer)});
    if (!m_poll.isActive())
        m_poll.start();
}

void DesktopNoticeSender::poll() {
    // An answer may send more calls: take the finished ones out first.
    std::vector<Pending> answered;
    for (auto pending = m_pending.begin(); pending != m_pending.end();) {
        if (pending->call.isFinished()) {
            answered.push_back(std::move(*pending));
            pending = m_pending.erase(pending);
        } else {
            ++pending;
        }
    }
    for (const Pending& pending : answered)
        pending.answer(pending.call);
    if (!m_pending.empty() || answered.empty())
        return;
    m_poll.stop();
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
