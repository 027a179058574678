#include "watchlist/watchdatabasepassword.h"

QString WatchDatabasePasswordFromEnvironment(const QProcessEnvironment& environment) {
    const QString own = environment.value(QStringLiteral("ZELMORA_WATCH_DATABASE_PASSWORD"));
    return own.isEmpty() ? environment.value(QStringLiteral("PGPASSWORD")) : own;
}
