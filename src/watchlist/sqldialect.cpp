#include "watchlist/sqldialect.h"

namespace {

// SQLite: a write transaction takes the write lock at BEGIN (IMMEDIATE), so
// two writers queue on the busy timeout instead of one of them failing when
// it turns from reading to writing. WAL lets readers go on beside a writer;
// synchronous=NORMAL in WAL keeps every committed transaction through a
// killed process (only a power cut may lose the last ones).
SqlDialect sqliteDialect() {
    SqlDialect dialect;
    dialect.driver = QStringLiteral("QSQLITE");
    dialect.readOnlyOptions = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000");
    dialect.readWriteOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
    dialect.setup = {QStringLiteral("PRAGMA journal_mode=WAL"),
                     QStringLiteral("PRAGMA synchronous=NORMAL"),
                     QStringLiteral("PRAGMA foreign_keys=ON")};
    dialect.expectedJournal = QStringLiteral("wal");
    dialect.beginWrite = QStringLiteral("BEGIN IMMEDIATE");
    dialect.tableNames = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
    dialect.integrityCheck = QStringLiteral("PRAGMA quick_check");
    dialect.migrations = {
        // 1: the items and every operation reported for them. An operation is
        // the same one when the service sends the same time text, type,
        // attribute and place again; empty texts, not NULLs, so the key holds
        // for operations without an attribute too.
        {
            QStringLiteral("CREATE TABLE watch_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE watch_items ("
                           " number TEXT PRIMARY KEY,"
                           " name TEXT NOT NULL DEFAULT '',"
                           " added_at BIGINT NOT NULL,"
                           " archived_at BIGINT,"
                           " checked_at BIGINT,"
                           " check_error TEXT NOT NULL DEFAULT '')"),
            QStringLiteral("CREATE TABLE watch_events ("
                           " id INTEGER PRIMARY KEY,"
                           " number TEXT NOT NULL REFERENCES watch_items (number),"
                           " time_text TEXT NOT NULL,"
                           " time_utc BIGINT,"
                           " time_offset INTEGER,"
                           " type_id TEXT NOT NULL,"
                           " type_name TEXT NOT NULL,"
                           " attr_id TEXT NOT NULL,"
                           " attr_name TEXT NOT NULL,"
                           " place_index TEXT NOT NULL,"
                           " place_name TEXT NOT NULL,"
                           " UNIQUE (number, time_text, type_id, attr_id, place_index))"),
            QStringLiteral(
                "CREATE INDEX watch_events_by_time ON watch_events (number, time_utc, id)"),
        },
        // 2: the latest operation kept with its item (the list reads it for
        // every row), and the one the user last looked at. Items of a file
        // from before count as looked at.
        {
            QStringLiteral("ALTER TABLE watch_items ADD COLUMN last_event_id BIGINT"),
            QStringLiteral("ALTER TABLE watch_items ADD COLUMN seen_event_id BIGINT"),
            QStringLiteral("UPDATE watch_items SET last_event_id = (SELECT e.id FROM watch_events e"
                           " WHERE e.number = watch_items.number"
                           " ORDER BY e.time_utc DESC NULLS LAST, e.id DESC LIMIT 1)"),
            QStringLiteral("UPDATE watch_items SET seen_event_id = last_event_id"),
        },
        // 3: the requests each account has sent to the tracking service on
        // each day, shared by every copy of the program on the file.
        {
            QStringLiteral("CREATE TABLE watch_budget ("
                           " account TEXT NOT NULL,"
                           " day TEXT NOT NULL,"
                           " used INTEGER NOT NULL,"
                           " PRIMARY KEY (account, day))"),
        },
    };
    return dialect;
}

} // namespace

const SqlDialect& SqlDialectOf(SqlDatabaseKind kind) {
    static const SqlDialect sqlite = sqliteDialect();
    switch (kind) {
    case SqlDatabaseKind::Sqlite:
        return sqlite;
    }
    return sqlite;
}

int CurrentSchemaVersion() {
    return int(SqlDialectOf(SqlDatabaseKind::Sqlite).migrations.size());
}
