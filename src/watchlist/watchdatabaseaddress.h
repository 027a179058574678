#pragma once

#include "common/result.h"
#include "watchlist/sqldialect.h"

#include <QString>

// Where the watch list lives: a SQLite file, or a database on a PostgreSQL
// server shared by several computers. Never holds a password: that comes
// from the keyring or the environment and is handed to the store apart.
struct WatchDatabaseAddress {
    SqlDatabaseKind kind = SqlDatabaseKind::Sqlite;
    QString path; // SQLite: the file
    QString user; // PostgreSQL: the login
    QString host; // a name, an address or a Unix socket folder (starts with '/')
    int port = 5432;
    QString database;
    QString sslMode; // libpq's sslmode

    // The server is this computer: loopback or a Unix socket.
    bool isLocal() const;
    // The keyring entry of the password: user@host.
    QString keyringEntry() const;
    // For messages: the file, or postgresql://user@host:port/database.
    QString shown() const;
    // The setting's text again, sslmode included; Parse reads it back.
    QString text() const;
};

// Reads watch/database: a postgresql://user@host[:port]/dbname address
// (?sslmode=... may follow) or a file path, a relative one taken from
// dataFolder. sslMode is watch/database_sslmode; empty gives verify-full for
// another computer and libpq's own choice for this one. An address with a
// password, an unknown sslmode or plain TCP to another computer is refused
// here, before anything is sent.
Result<WatchDatabaseAddress> ParseWatchDatabaseAddress(const QString& setting,
                                                       const QString& dataFolder = {},
                                                       const QString& sslMode = {});

// True when opening the list at location (a setting's text) makes nothing
// new: a database on a server, which its administrator made, or a file that
// is there. Asks no server.
bool WatchListIsThere(const QString& location);
