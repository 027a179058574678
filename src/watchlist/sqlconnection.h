#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <map>

// One Qt SQL connection under a name of its own, removed again when this
// object goes. Qt keeps connections in a process-wide registry by name: two
// stores on one file, or a store and a look before it, must never share
// one. Used on the thread that made it, as Qt SQL requires; every query on it
// ends before it does.
class SqlConnection {
public:
    SqlConnection(const QString& driver, const QString& path, const QString& options);
    // The same database, login and options as like, not yet open.
    explicit SqlConnection(const QSqlDatabase& like);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // False when the driver is missing or the file cannot be opened.
    bool open();
    QSqlDatabase& database() { return m_database; }

    // The statement, prepared on this connection the first time and kept
    // until the connection goes: a server then parses it once, where Qt's
    // driver would prepare and drop it around every run (three round trips
    // instead of one). None, with the database's reason in refusal, when it
    // cannot be prepared. The caller binds every value each time and
    // finishes the query when done with its rows.
    QSqlQuery* prepared(const QString& statement, QSqlError& refusal);

    // An SQLite file that was renamed over or deleted since this connection
    // opened it: its path names another file now, or none. False for a
    // server, and where the system cannot tell.
    bool fileMoved() const;
    // Rows an SQLite connection has changed since it opened (to tell whether
    // a call wrote); 0 for a server.
    qint64 changesMade() const;

private:
    QString m_name;
    QSqlDatabase m_database;
    std::map<QString, QSqlQuery> m_prepared; // gone before the database closes
};
