#pragma once

#include <QSqlDatabase>
#include <QString>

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

private:
    QString m_name;
    QSqlDatabase m_database;
};
