#include "watchlist/sqlconnection.h"

#include <QUuid>

namespace {

QString uniqueName() {
    return QStringLiteral("zelmora-watch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

SqlConnection::SqlConnection(const QString& driver, const QString& path, const QString& options)
    : m_name(uniqueName()), m_database(QSqlDatabase::addDatabase(driver, m_name)) {
    m_database.setDatabaseName(path);
    m_database.setConnectOptions(options);
}

SqlConnection::SqlConnection(const QSqlDatabase& like)
    : m_name(uniqueName()), m_database(QSqlDatabase::cloneDatabase(like, m_name)) {}

SqlConnection::~SqlConnection() {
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
    if (!query.prepare(statement)) {
        refusal = query.lastError();
        return nullptr;
    }
    return &m_prepared.emplace(statement, std::move(query)).first->second;
}
