/*
 * Opens, uses and removes one named Qt SQL connection. Each constructor registers it under a fresh
 * random name, open() connects it, and prepared() hands out queries kept in a map by their
 * statement text. fileMoved() and changesMade() go past Qt to SQLite's own handle and fall back to
 * false and 0 when there is none.
 */
#include "watchlist/sqlconnection.h"

#include <sqlite3.h>

#include <QSqlDriver>
#include <QUuid>
#include <QVariant>

namespace {

QString uniqueName() {
    return QStringLiteral("zelmora-watch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// m_name is declared before m_database, so it is already set when the registration reads it.
SqlConnection::SqlConnection(const QString& driver, const QString& path, const QString& options)
    : m_name(uniqueName()), m_database(QSqlDatabase::addDatabase(driver, m_name)) {
    m_database.setDatabaseName(path);
    m_database.setConnectOptions(options);
}

SqlConnection::SqlConnection(const QSqlDatabase& like)
    : m_name(uniqueName()), m_database(QSqlDatabase::cloneDatabase(like, m_name)) {}

SqlConnection::~SqlConnection() {
    // Members would be destroyed only after this body, too late for queries that still use the
    // connection.
    m_prepared.clear();
    m_database.close();
    // The registry refuses to drop a connection that a handle still refers to.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool SqlConnection::open() {
    return m_database.isValid() && m_database.open();
}

QSqlQuery* SqlConnection::prepared(const QString& statement, QSqlError& refusal) {
    if (const auto kept = m_prepared.find(statement); kept != m_prepared.end())
        return &kept->second;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // A refused statement is not kept, so the next call tries to prepare it again.
    if (!query.prepare(statement)) {
        refusal = query.lastError();
        return nullptr;
    }
    // Map nodes stay in place, so pointers handed out earlier survive later insertions.
    return &m_prepared.emplace(statement, std::move(query)).first->second;
}

namespace {

// The driver's own handle of an open SQLite connection, else null: Qt's
// SQLite driver and this program use the same system library.
sqlite3* sqliteHandle(const QSqlDatabase& database) {
    if (!database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant stores the pointer itself, so constData() gives its address.
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

bool SqlConnection::fileMoved() const {
    sqlite3* const database = sqliteHandle(m_database);
    int moved = 0;
    return database &&
           sqlite3_file_control(database, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

qint64 SqlConnection::changesMade() const {
    sqlite3* const database = sqliteHandle(m_database);
    return database ? sqlite3_total_changes64(database) : 0;
}
