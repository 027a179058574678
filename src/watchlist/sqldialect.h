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
    // The item's last and seen operation (their ids), then the last one's
    // columns as the store reads an operation; its row kept from other
    // writers until the transaction ends.
    QString itemMarksForUpdate;
    // Claims up to :count of the listed candidates ((:n0, 0), (:n1, 1), ... in
    // place of %1), first come first, for a refresh: active, not checked
    // after :since (or checked "later"
    // than :now, under a clock set back since), and not claimed by a lease
    // still running at :free. One
    // statement, so two programs never both win an item; answers the numbers
    // claimed.
    QString claimItems;
    // The account's requests today, its row kept from other claims until
    // the transaction ends.
    QString budgetUsedForUpdate;
    QString tableNames;     // the names of every table in the database
    QString integrityCheck; // answers "ok" in its first row when the file is whole
    // A server's cluster and database, whatever address reached them; empty
    // for a file, which its path names.
    QString databaseIdentity;
    // migrations[i] takes the schema from version i to version i + 1.
    std::vector<QStringList> migrations;
    // The channel on which the programs sharing the list hear of each other's
    // committed changes, and the statement that tells them (binds :payload;
    // in a transaction it goes out at the commit, and never on a rollback).
    // Empty where the system has no such messages: each program then reads
    // only its own changes, as on a file of one computer.
    QString changeChannel;
    QString notifyChange;
    // notifyChange sent by the statement in place of %1, an UPDATE of one
    // item, in the same round trip: answers a row for each item updated.
    // Empty where notifyChange is.
    QString notifyWithUpdate;
    // Answers while the connection still reaches the database.
    QString aliveCheck = QStringLiteral("SELECT 1");
    // Empties the write-ahead log into the file, so no log of this file lies
    // beside its path when the store lets go of it; empty: nothing to do.
    QString settle;
    // The server's clock, in whole milliseconds since 1970 UTC; empty for a
    // file, whose clock is this computer's.
    QString serverTime;
};

const SqlDialect& SqlDialectOf(SqlDatabaseKind kind);

// The schema version this build writes: the number of migrations.
int CurrentSchemaVersion();
