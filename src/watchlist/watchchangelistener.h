#pragma once

#include "common/result.h"
#include "watchlist/watchchange.h"

#include <QObject>
#include <QSqlDriver>
#include <QString>
#include <QTimer>

#include <memory>

class SqlConnection;
class WatchStore;

// Hears of the changes other programs commit to a shared list, through the
// server's own messages (SqlDialect::changeChannel) on a connection of its
// own that does nothing else, so a message is taken as soon as it comes,
// with no asking in turn. Lives on the thread that opened it, which must run
// an event loop: the messages arrive through it.
//
// When the connection breaks (the server went away) it says lost() once and
// hears nothing more; whoever owns it opens a new one when the server is
// back, which subscribes anew.
class WatchChangeListener final : public QObject {
    Q_OBJECT
    struct Token {};

public:
    // Listens to the database of store, with its login. None, and no failure,
    // where the system sends no such messages (a SQLite file). Changes whose
    // sender is the program of own are this program's own and are not
    // reported.
    static Result<std::unique_ptr<WatchChangeListener>> Open(const WatchStore& store,
                                                             ChangeOrigin own = ChangeSender());

    WatchChangeListener(Token, std::unique_ptr<SqlConnection> connection, QString channel,
                        ChangeOrigin own);
    ~WatchChangeListener() override;

signals:
    // Another program committed a change.
    void changed(const WatchChange& change);
    // The connection broke; nothing more comes.
    void lost();

private:
    void received(const QString& channel, QSqlDriver::NotificationSource source,
                  const QVariant& payload);
    void checkConnection();

    std::unique_ptr<SqlConnection> m_connection;
    const QString m_channel;
    const ChangeOrigin m_own;
    // Looks at the connection's state as the driver last saw it: no
    // statement, nothing sent to the server.
    QTimer m_check;
    bool m_lost = false;
};
