#include "watchlist/watchchangelistener.h"

#include "watchlist/sqlconnection.h"
#include "watchlist/watchstore.h"

#include <QSqlError>

namespace {

// The driver takes a broken connection's end from the socket at once; this
// is how soon it is noticed.
constexpr std::chrono::milliseconds kCheckInterval{250};

} // namespace

Result<std::unique_ptr<WatchChangeListener>> WatchChangeListener::Open(const WatchStore& store,
                                                                       ChangeOrigin own) {
    const QString channel = store.dialect().changeChannel;
    if (channel.isEmpty())
        return std::unique_ptr<WatchChangeListener>();
    std::unique_ptr<SqlConnection> connection = store.OpenTwin();
    if (!connection)
        return Failure{QStringLiteral("Не удается подключиться к списку отслеживания \"%1\".")
                           .arg(store.path())};
    QSqlDriver* driver = connection->database().driver();
    if (!driver->subscribeToNotification(channel))
        return Failure{QStringLiteral("Не удается подписаться на изменения списка "
                                      "отслеживания \"%1\": %2.")
                           .arg(store.path(), driver->lastError().text())};
    return std::make_unique<WatchChangeListener>(Token{}, std::move(connection), channel,
                                                 std::move(own));
}

WatchChangeListener::WatchChangeListener(Token, std::unique_ptr<SqlConnection> connection,
                                         QString channel, ChangeOrigin own)
    : m_connection(std::move(connection)), m_channel(std::move(channel)), m_own(std::move(own)) {
    connect(m_connection->database().driver(),
            qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
                &QSqlDriver::notification),
            this, &WatchChangeListener::received);
    connect(&m_check, &QTimer::timeout, this, &WatchChangeListener::checkConnection);
    m_check.start(kCheckInterval);
}

// Defined here, where SqlConnection is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
WatchChangeListener::~WatchChangeListener() = default;

void WatchChangeListener::received(const QString& channel, QSqlDriver::NotificationSource,
                                   const QVariant& payload) {
    if (channel != m_channel)
        return;
    const std::optional<WatchChange> change = ParseChangePayload(payload.toString());
    if (change && change->sender.program != m_own.program)
        emit changed(*change);
}

void WatchChangeListener::checkConnection() {
    if (m_lost || m_connection->database().isOpen())
        return;
    // Set before the signal goes out, so a slot that runs its own event loop cannot bring a second
    // lost().
    m_lost = true;
    m_check.stop();
    emit lost();
}
