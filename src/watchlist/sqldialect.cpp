#include "watchlist/sqldialect.h"

namespace {

// The schema, the same on every system but for the key of the operations:
// SQLite numbers rows by itself, PostgreSQL from an identity column.
std::vector<QStringList> migrationsWith(const QString& eventKey) {
    return {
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
                           " id %1,"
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
                           " UNIQUE (number, time_text, type_id, attr_id, place_index))")
                .arg(eventKey),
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
        // 4: the refresh that holds an item while it checks it, and until
        // when: a program that dies holding items gives them up when the
        // time is over.
        {
            QStringLiteral("ALTER TABLE watch_items ADD COLUMN claimed_by TEXT"),
            QStringLiteral("ALTER TABLE watch_items ADD COLUMN claim_until BIGINT"),
        },
    };
}

// The items a refresh may claim, in the order the refresh gave them (%1:
// its candidates as rows of number and position); rowLock is what keeps the
// rows chosen from another claim running at the same time.
QString claimCandidates(const QString& rowLock) {
    return QStringLiteral(
               "WITH c (number, pos) AS (VALUES %1) SELECT w.number FROM watch_items w"
               " JOIN c ON c.number = w.number WHERE w.archived_at IS NULL"
               " AND (w.checked_at IS NULL OR w.checked_at <= :since OR w.checked_at > :now)"
               " AND (w.claim_until IS NULL OR w.claim_until <= :free)"
               " ORDER BY c.pos LIMIT :count") +
           rowLock;
}

constexpr char kItemMarks[] =
    "SELECT i.last_event_id, i.seen_event_id, e.time_text, e.time_utc, e.time_offset, e.type_id,"
    " e.type_name, e.attr_id, e.attr_name, e.place_index, e.place_name FROM watch_items i"
    " LEFT JOIN watch_events e ON e.id = i.last_event_id WHERE i.number = :number";
constexpr char kClaimSet[] = "UPDATE watch_items SET claimed_by = :claimant, claim_until = :until";
constexpr char kBudgetUsed[] =
    "SELECT used FROM watch_budget WHERE account = :account AND day = :day";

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
    // A connection of the list window lives on: the log the last one would
    // otherwise remove at its close stays with the file's pages in it. A
    // file put back under that name would be read through it.
    dialect.settle = QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)");
    dialect.beginWrite = QStringLiteral("BEGIN IMMEDIATE");
    dialect.itemMarksForUpdate = QString::fromLatin1(kItemMarks);
    // BEGIN IMMEDIATE already keeps every other writer out.
    dialect.claimItems = QString::fromLatin1(kClaimSet) + QStringLiteral(" WHERE number IN (") +
                         claimCandidates({}) + QStringLiteral(") RETURNING number");
    dialect.budgetUsedForUpdate = QString::fromLatin1(kBudgetUsed);
    dialect.tableNames = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
    dialect.integrityCheck = QStringLiteral("PRAGMA quick_check");
    dialect.migrations = migrationsWith(QStringLiteral("INTEGER PRIMARY KEY"));
    return dialect;
}

// PostgreSQL: a server several computers share. Writers of one row queue on
// its row lock (SELECT ... FOR UPDATE); the schema's steps are taken under a
// transaction-level advisory lock, so two programs starting together on an
// empty database do not both create the tables. The connection gives up
// after ten seconds instead of hanging on a server that does not answer.
// libpq's connection options; Qt's driver turns each ";" into a space.
constexpr char kServerConnectOptions[] =
    "connect_timeout=10;keepalives=1;keepalives_idle=15;keepalives_interval=5;"
    "keepalives_count=3;tcp_user_timeout=30000;"
    "options='-c lock_timeout=30s -c idle_in_transaction_session_timeout=60s'";

SqlDialect postgresqlDialect() {
    SqlDialect dialect;
    dialect.driver = QStringLiteral("QPSQL");
    // Every wait on the server is bounded: a server or desk gone without a
    // word (power, cable, VPN) would otherwise hold a query, a closing
    // program or another desk's lock on the budget for hours.
    dialect.readOnlyOptions = QString::fromLatin1(kServerConnectOptions);
    dialect.readWriteOptions = QString::fromLatin1(kServerConnectOptions);
    dialect.beginWrite = QStringLiteral("BEGIN");
    // The key is the program's own: "ZELMORA" in ASCII, read as a number.
    dialect.migrationLock = QStringLiteral("SELECT pg_advisory_xact_lock(25408941920834113)");
    // Only the item's row: the operation's is not written here.
    dialect.itemMarksForUpdate =
        QString::fromLatin1(kItemMarks) + QStringLiteral(" FOR UPDATE OF i");
    // Rows another claim holds are passed over, not waited for; the list is
    // made once (ARRAY), before any row is changed.
    dialect.claimItems = QString::fromLatin1(kClaimSet) +
                         QStringLiteral(" WHERE number = ANY(ARRAY(") +
                         claimCandidates(QStringLiteral(" FOR UPDATE OF w SKIP LOCKED")) +
                         QStringLiteral(")) RETURNING number");
    dialect.budgetUsedForUpdate = QString::fromLatin1(kBudgetUsed) + QStringLiteral(" FOR UPDATE");
    dialect.tableNames = QStringLiteral("SELECT table_name FROM information_schema.tables"
                                        " WHERE table_schema = current_schema()");
    // A server keeps its own pages whole; being able to read is enough.
    dialect.integrityCheck = QStringLiteral("SELECT 'ok'");
    dialect.databaseIdentity = QStringLiteral(
        "SELECT system_identifier::text || '/' || current_database() FROM pg_control_system()");
    dialect.migrations =
        migrationsWith(QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    // clock_timestamp(), not now(): the time of the question, not of the
    // transaction's start.
    dialect.serverTime =
        QStringLiteral("SELECT floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint");
    dialect.changeChannel = QStringLiteral("zelmora_watch_changes");
    dialect.notifyChange = QStringLiteral("SELECT pg_notify('zelmora_watch_changes', :payload)");
    dialect.notifyWithUpdate =
        QStringLiteral("WITH changed AS (%1 RETURNING number)"
                       " SELECT pg_notify('zelmora_watch_changes', :payload) FROM changed");
    return dialect;
}

} // namespace

const SqlDialect& SqlDialectOf(SqlDatabaseKind kind) {
    static const SqlDialect sqlite = sqliteDialect();
    static const SqlDialect postgresql = postgresqlDialect();
    switch (kind) {
    case SqlDatabaseKind::Sqlite:
        return sqlite;
    case SqlDatabaseKind::Postgresql:
        return postgresql;
    }
    return sqlite;
}

int CurrentSchemaVersion() {
    return int(SqlDialectOf(SqlDatabaseKind::Sqlite).migrations.size());
}
