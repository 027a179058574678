/*
 * Turns the text of a setting into a checked address, SQLite file or PostgreSQL server, and turns
 * such an address back into text. ParseWatchDatabaseAddress first decides between the two by the
 * scheme; a file path is done at once, while a server address goes through a chain of refusals
 * that ends in the choice of its sslmode. That choice rests on isLocal, so user, host, port and
 * database are filled in before it. Nothing here touches the network, and a host name is never
 * looked up.
 */
#include "watchlist/watchdatabaseaddress.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <QUrl>

namespace {

constexpr char kScheme[] = "postgresql://";
constexpr char kShortScheme[] = "postgres://";

// The sslmode values libpq knows; the first three may send in the clear.
const QStringList& sslModes() {
    // The order is also what the user reads: a refused mode gets this list joined with commas as
    // its message.
    static const QStringList modes{"disable", "allow",     "prefer",
                                   "require", "verify-ca", "verify-full"};
    return modes;
}

// An empty mode gives false here, so a server on this computer may leave the choice open.
bool plainAllowed(const QString& mode) {
    return mode == QLatin1String("disable") || mode == QLatin1String("allow") ||
           mode == QLatin1String("prefer");
}

Failure refused(const QString& shown, const QString& reason) {
    return Failure{QStringLiteral("Адрес базы данных списка отслеживания \"%1\" не принят: %2")
                       .arg(shown, reason)};
}

} // namespace

bool WatchDatabaseAddress::isLocal() const {
    if (kind == SqlDatabaseKind::Sqlite || host.startsWith(QLatin1Char('/')))
        return true;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The port only when it is not the default, so two servers on one host keep
// a password each and the common entry stays user@host.
QString WatchDatabaseAddress::keyringEntry() const {
    // User anna on host db gives anna@db with port 5432, and anna@db:6000 with port 6000. A
    // changed format would no longer find passwords already kept under the old one.
    const QString entry = user + QLatin1Char('@') + host;
    return port == 5432 ? entry : entry + QLatin1Char(':') + QString::number(port);
}

QString WatchDatabaseAddress::shown() const {
    if (kind == SqlDatabaseKind::Sqlite)
        return QDir::toNativeSeparators(path);
    // An IPv6 host is held without brackets, as QUrl::host gives it. They go back on here, since
    // otherwise its colons could not be told from the one before the port.
    const QString server =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, server).arg(port).arg(database);
}

QString WatchDatabaseAddress::text() const {
    // The sslmode is appended just when one is set, so an address that left it to libpq still does
    // so after a round trip.
    if (kind == SqlDatabaseKind::Sqlite || sslMode.isEmpty())
        return kind == SqlDatabaseKind::Sqlite ? path : shown();
    return shown() + QStringLiteral("?sslmode=") + sslMode;
}

Result<WatchDatabaseAddress> ParseWatchDatabaseAddress(const QString& setting,
                                                       const QString& dataFolder,
                                                       const QString& sslMode) {
    const QString trimmed = setting.trimmed();
    WatchDatabaseAddress address;
    // Whatever lacks both schemes is a file path and cannot fail: list.db with the data folder
    // /data becomes /data/list.db. The sslMode argument plays no part then.
    if (!trimmed.startsWith(QLatin1String(kScheme), Qt::CaseInsensitive) &&
        !trimmed.startsWith(QLatin1String(kShortScheme), Qt::CaseInsensitive)) {
        address.path = QDir::cleanPath(QDir(dataFolder).absoluteFilePath(trimmed));
        return address;
    }

    address.kind = SqlDatabaseKind::Postgresql;
    const QUrl url(trimmed, QUrl::StrictMode);
    // Shown without whatever follows the user name, so a password never
    // reaches a message.
    const QString safe = url.isValid() ? url.toString(QUrl::RemovePassword | QUrl::RemoveQuery)
                                       : QStringLiteral("postgresql://…");
    if (!url.isValid())
        return refused(safe, QStringLiteral("адрес не читается."));
    // QUrl reports an empty password for anna:@host as well, so the colons before the first @ are
    // counted too: the scheme brings one, and a second means a password field, even a blank one.
    if (!url.password().isEmpty() || trimmed.section(QLatin1Char('@'), 0, 0).count(':') > 1)
        return refused(safe, QStringLiteral("в адресе не должно быть пароля. Пароль хранится в "
                                            "связке ключей (запись пользователь@сервер), в файле "
                                            "PGPASSFILE или в переменной окружения "
                                            "ZELMORA_WATCH_DATABASE_PASSWORD."));
    address.user = url.userName();
    address.host = url.host();
    address.port = url.port(5432);
    // The path of /list starts with the slash, which is dropped to leave list. A further slash
    // inside the name is refused below.
    address.database = url.path().mid(1);
    const QString query = url.query();
    // The separate setting is the starting value; an sslmode in the address replaces it, and the
    // last one wins if it is repeated. A blank sslmode= also replaces it and so leads to the
    // default below.
    QString mode = sslMode.trimmed().toLower();
    bool modeInAddress = false;
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        if (pair.section(QLatin1Char('='), 0, 0) == QLatin1String("sslmode")) {
            mode = pair.section(QLatin1Char('='), 1).toLower();
            modeInAddress = true;
        } else
            return refused(safe, QStringLiteral("неизвестный параметр \"%1\".")
                                     .arg(pair.section(QLatin1Char('='), 0, 0)));
    }
    if (address.user.isEmpty())
        return refused(safe, QStringLiteral("не указан пользователь (postgresql://"
                                            "пользователь@сервер/база)."));
    if (address.host.isEmpty())
        return refused(safe, QStringLiteral("не указан сервер."));
    if (address.database.isEmpty() || address.database.contains(QLatin1Char('/')))
        return refused(safe, QStringLiteral("не указана база данных (postgresql://"
                                            "пользователь@сервер/база)."));
    if (address.port < 1 || address.port > 65535)
        return refused(safe, QStringLiteral("неверный порт."));
    if (!mode.isEmpty() && !sslModes().contains(mode))
        return refused(safe, QStringLiteral("неизвестный режим sslmode \"%1\" (допустимы: %2).")
                                 .arg(mode, sslModes().join(QStringLiteral(", "))));
    // The default has to be filled in before the check for plain connections. For a local server
    // the mode stays empty.
    if (mode.isEmpty() && !address.isLocal())
        mode = QStringLiteral("verify-full");
    // The message names the place the mode came from, so that the user changes the address or the
    // separate setting, whichever is in force.
    if (!address.isLocal() && plainAllowed(mode))
        return refused(
            safe, QStringLiteral("сервер %1 находится не на этом компьютере, а соединение "
                                 "без шифрования (sslmode=%2) не допускается. Укажите "
                                 "%3.")
                      .arg(address.host, mode,
                           modeInAddress ? QStringLiteral("в адресе sslmode=verify-full")
                                         : QStringLiteral("watch/database_sslmode=verify-full")));
    address.sslMode = mode;
    return address;
}

// A server address that Parse refuses falls through to the file test. A relative path is looked up
// from the working directory here, as no data folder is given.
bool WatchListIsThere(const QString& location) {
    const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
    if (address && address->kind != SqlDatabaseKind::Sqlite)
        return true;
    return QFile::exists(location);
}
