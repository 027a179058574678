#pragma once

#include "watchlist/desktopnotices.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

// Shows desktop notices through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus, as "Zelmora" with the
// program's icon. Without a bus, or with no notification service on it,
// nothing is shown and nothing is reported: a notice is a courtesy, never a
// failure of the refresh that caused it.
//
// send() never waits on the bus: each call has a short time limit of its own
// and runs while the caller's event loop does. A caller without one (the
// command line) calls waitForFinished() before it quits. After a refresh,
// when WatchSettings::notices is on:
//
//     sender.send(RefreshNotices(summary.changed, namesByNumber));
//     sender.waitForFinished(); // the command line only
//
// Used on the thread that created it.
class DesktopNoticeSender final : public QObject {
    Q_OBJECT

public:
    // Milliseconds any one call to the notification service may take.
    static constexpr int kCallTimeoutMs = 2000;
    // Milliseconds a notice stays on the screen (servers may keep it longer).
    static constexpr int kExpireTimeoutMs = 10000;

    // The session bus of this process (DBUS_SESSION_BUS_ADDRESS).
    explicit DesktopNoticeSender(QObject* parent = nullptr);
    DesktopNoticeSender(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopNoticeSender() override;

    // Shows the notices, in order; none: nothing. Returns at once.
    void send(const QList<DesktopNotice>& notices);
    // Runs an event loop until every notice sent is answered or has failed,
    // at most msecs. True when nothing is left waiting.
    bool waitForFinished(int msecs = 2 * kCallTimeoutMs + 500);
    bool busy() const { return !m_pending.empty(); }

signals:
    // Every notice of the sends so far was answered or failed; shown counts
    // those the service took since the previous finished.
    void finished(int shown);

private:
    using Answer = std::function<void(const QDBusPendingCall&)>;
    struct Pending {
        QDBusPendingCall call;
        Answer answer;
    };

    void notify(const QList<DesktopNotice>& notices, bool escapeMarkup);
    void expect(const QDBusPendingCall& call, Answer answer);
    void poll();

    QDBusConnection m_bus;
    QTimer m_poll;
    std::vector<Pending> m_pending;
    int m_shown = 0;
};
