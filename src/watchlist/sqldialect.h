#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The database systems the watch list can live in. The schema and every
// statement are the same on each; what a system spells its own way is one
// entry of its SqlDialect, so the store's code has a single path.
enum class SqlDatabaseKind { Sqlite, Postgresql };

struct SqlDialect {
    QString driver;           // the Qt SQL driver
    QString readOnlyOptions;  // connect options of the look before the first write
    QString readWriteOptions; // connect options of the store's own connection
    QStringList setup;        // run once on the read-write connection
    QString expectedJournal;  // the first setup statement's answer; empty: not checked
    QString beginWrite;       // starts a transaction that writes
    // Run first in a migration's transaction: only one connection at a time
    // reads the version and takes the steps. Empty when beginWrite already
    // takes the whole database.
    QString migrationLock;
    // The item's last and seen operation, its row kept from other writers
    // until the transaction ends.
    QString itemMarksForUpdate;
    QString tableNames;     // the names of every table in the database
    QString integrityCheck; // answers "ok" in its first row when the file is whole
    // A server's cluster and database, whatever address reached them; empty
    // for a file, which its path names.
    QString databaseIdentity;
    // migrations[i] takes the schema from version i to version i + 1.
    std::vector<QStringList> migrations;
};

const SqlDialect& SqlDialectOf(SqlDatabaseKind kind);

// The schema version this build writes: the number of migrations.
int CurrentSchemaVersion();
