#pragma once

#include <QProcessEnvironment>
#include <QString>

// The password of the shared list's login given in the environment:
// ZELMORA_WATCH_DATABASE_PASSWORD, else PGPASSWORD. Empty when neither is
// set (libpq then reads PGPASSFILE). Never read from zelmora.ini.
QString WatchDatabasePasswordFromEnvironment(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
