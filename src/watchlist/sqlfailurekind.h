#pragma once

#include "common/result.h"

#include <QString>

class QSqlError;

// The kind of a database's error, decided here and nowhere else: by its code
// where the driver gives one (SQLite's result code, PostgreSQL's SQLSTATE).
// A connection a server turned away brings no code, only libpq's text (or
// the server's, in its language), which the two readers below know.
FailureKind SqlFailureKind(const QSqlError& error);

// The server turned the login away for its password: one is wanted, or the
// one given was wrong.
inline bool IsLoginRefusal(FailureKind kind) {
    return kind == FailureKind::NoPassword || kind == FailureKind::RefusedPassword;
}

// Why a server turned the login away, read from libpq's message.
enum class WatchLoginRefusal {
    Other,        // anything else: no server, no database, a TLS fault, ...
    NoPassword,   // the server asks for a password and none was given
    WrongPassword // the password given was refused
};
WatchLoginRefusal WatchLoginRefusalOf(const QString& failure);

// Whether a failure to open a shared list says the server could not be
// reached at all (down, restarting, no route, no answer in time), so trying
// again later may succeed; false for a refused login, a missing database, a
// TLS fault and the like, which wait for someone to act.
bool WatchServerUnreachable(const QString& failure);
