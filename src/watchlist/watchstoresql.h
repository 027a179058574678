#pragma once

// The store's SQL runner: statements run with bound values, kept statements,
// write transactions. A refused statement throws SqlFailure, which the store
// turns into a Failure naming the list at its edge (WatchStore::guarded).

#include "common/result.h"
#include "watchlist/sqlconnection.h"
#include "watchlist/sqldialect.h"
#include "watchlist/watchrecords.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace WatchStoreParts {

// A statement the database refused; turned into a Failure naming the file at
// the store's edge, so it never leaves the store's sources.
struct SqlFailure {
    QSqlError error;
};

// A refusal with its whole message.
struct Refusal {
    QString message;
    FailureKind kind = FailureKind::Other;
};

inline QString sql(const char* text) {
    return QString::fromLatin1(text);
}

using Bindings = std::initializer_list<std::pair<const char*, QVariant>>;

inline QSqlQuery run(QSqlDatabase& database, const QString& statement, Bindings bindings = {}) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // Without values the text goes as it is: PostgreSQL prepares no BEGIN
    // or COMMIT.
    if (bindings.size() == 0) {
        if (!query.exec(statement))
            throw SqlFailure{query.lastError()};
        return query;
    }
    if (!query.prepare(statement))
        throw SqlFailure{query.lastError()};
    for (const auto& [name, value] : bindings)
        query.bindValue(QLatin1String(name), value);
    if (!query.exec())
        throw SqlFailure{query.lastError()};
    return query;
}

inline QVariant scalar(QSqlDatabase& database, const QString& statement, Bindings bindings = {}) {
    QSqlQuery query = run(database, statement, bindings);
    return query.next() ? query.value(0) : QVariant();
}

// A run of one of the connection's kept statements, for those a refresh
// runs for every item. Its rows are let go when it ends: a kept SELECT left
// open would hold SQLite's read of the file, and the driver's result, until
// its next run.
class KeptRun {
public:
    KeptRun(SqlConnection& connection, const QString& statement, Bindings bindings = {})
        : m_query(prepared(connection, statement)) {
        for (const auto& [name, value] : bindings)
            m_query.bindValue(QLatin1String(name), value);
        exec();
    }
    // Values bound by position, for a statement made for their number.
    KeptRun(SqlConnection& connection, const QString& statement, const QVariantList& values)
        : m_query(prepared(connection, statement)) {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(int(i), values.at(i));
        exec();
    }
    // numbers bound as :n0, :n1, ..., which the statement was made for.
    KeptRun(SqlConnection& connection, const QString& statement, const QStringList& numbers,
            Bindings bindings)
        : m_query(prepared(connection, statement)) {
        for (qsizetype i = 0; i < numbers.size(); ++i)
            m_query.bindValue(QStringLiteral(":n%1").arg(i), WatchNumber(numbers.at(i)));
        for (const auto& [name, value] : bindings)
            m_query.bindValue(QLatin1String(name), value);
        exec();
    }
    ~KeptRun() { m_query.finish(); }
    KeptRun(const KeptRun&) = delete;
    KeptRun& operator=(const KeptRun&) = delete;

    QSqlQuery& operator*() { return m_query; }
    QSqlQuery* operator->() { return &m_query; }

private:
    static QSqlQuery& prepared(SqlConnection& connection, const QString& statement) {
        QSqlError refusal;
        QSqlQuery* const query = connection.prepared(statement, refusal);
        if (!query)
            throw SqlFailure{refusal};
        return *query;
    }
    void exec() {
        if (!m_query.exec()) {
            const QSqlError error = m_query.lastError();
            m_query.finish();
            throw SqlFailure{error};
        }
    }

    QSqlQuery& m_query;
};

inline QVariant keptScalar(SqlConnection& connection, const QString& statement, Bindings bindings) {
    KeptRun query(connection, statement, bindings);
    return query->next() ? query->value(0) : QVariant();
}

// A transaction that writes: committed by commit(), rolled back when left
// any other way.
class WriteTransaction {
public:
    WriteTransaction(QSqlDatabase& database, const SqlDialect& dialect) : m_database(database) {
        run(m_database, dialect.beginWrite);
    }
    ~WriteTransaction() {
        if (!m_done)
            QSqlQuery(m_database).exec(QStringLiteral("ROLLBACK"));
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit() {
        run(m_database, QStringLiteral("COMMIT"));
        m_done = true;
    }

private:
    QSqlDatabase& m_database;
    bool m_done = false;
};

// A statement prepared once and run for many items.
inline QSqlQuery prepared(QSqlDatabase& database, const QString& statement) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw SqlFailure{query.lastError()};
    return query;
}

inline QSqlQuery& runPrepared(QSqlQuery& query, Bindings bindings) {
    for (const auto& [name, value] : bindings)
        query.bindValue(QLatin1String(name), value);
    if (!query.exec())
        throw SqlFailure{query.lastError()};
    return query;
}

inline QVariant scalarPrepared(QSqlQuery& query, Bindings bindings) {
    runPrepared(query, bindings);
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

// Numbers go into a statement as values: one placeholder each, :n0, :n1, ...
inline QString numberPlaceholders(qsizetype count) {
    QStringList names;
    for (qsizetype i = 0; i < count; ++i)
        names.append(QStringLiteral(":n%1").arg(i));
    return names.join(QLatin1Char(','));
}

// The same as rows of a number and its place in the list: (:n0, 0), ...
inline QString numberRows(qsizetype count) {
    QStringList rows;
    for (qsizetype i = 0; i < count; ++i)
        rows.append(QStringLiteral("(:n%1, %1)").arg(i));
    return rows.join(QLatin1Char(','));
}

// statement with numbers in place of %1, as placeholders (or rows).
inline QSqlQuery runWithNumbers(QSqlDatabase& database, const QString& statement,
                                const QStringList& numbers, Bindings bindings, bool rows = false) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    const qsizetype count = numbers.size();
    if (!query.prepare(statement.arg(rows ? numberRows(count) : numberPlaceholders(count))))
        throw SqlFailure{query.lastError()};
    for (qsizetype i = 0; i < numbers.size(); ++i)
        query.bindValue(QStringLiteral(":n%1").arg(i), WatchNumber(numbers.at(i)));
    for (const auto& [name, value] : bindings)
        query.bindValue(QLatin1String(name), value);
    if (!query.exec())
        throw SqlFailure{query.lastError()};
    return query;
}

} // namespace WatchStoreParts
