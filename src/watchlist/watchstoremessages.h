#pragma once

// The store's messages, in one place: what a person is told when a list
// cannot be opened or written.

#include <QString>

class QSqlError;

namespace WatchStoreParts {

// What a message names: the file, or the database and its server.
struct Place {
    QString shown;
    bool server = false;
};

QString reasonOf(const QSqlError& error);

QString operationFailure(const Place& place, const QSqlError& error);

// A damaged file's check lists every fault it found, up to a hundred lines:
// the first says enough, and the message box stays on the screen.
QString firstFault(const QString& reason);

QString damagedFile(const Place& place, const QString& reason);

QString foreignFile(const Place& place);

QString newerFile(const Place& place, int version);

QString noList(const Place& place, bool missing);

QString unopenable(const Place& place, const QString& reason);

// The list's file was replaced by another one, or deleted, while open.
QString fileReplaced(const Place& place, bool reopened);
QString fileDeleted(const Place& place);

} // namespace WatchStoreParts
