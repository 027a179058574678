#include "watchlist/sqlfailurekind.h"

#include <QSqlError>
#include <QStringList>

namespace {

// SQLite's primary result codes (sqlite3.h).
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteNotADatabase = 26;

FailureKind sqliteKind(int code) {
    switch (code & 0xff) { // an extended code carries the primary one in its low byte
    case kSqliteReadOnly:
        return FailureKind::ReadOnly;
    case kSqliteCorrupt:
    case kSqliteNotADatabase:
        return FailureKind::Damaged;
    case kSqliteFull:
        return FailureKind::DiskFull;
    default:
        return FailureKind::Other;
    }
}

// PostgreSQL's SQLSTATE (its appendix "Error Codes").
FailureKind sqlStateKind(const QString& state) {
    if (state == QLatin1String("53100"))
        return FailureKind::DiskFull;
    if (state == QLatin1String("25006"))
        return FailureKind::ReadOnly;
    if (state == QLatin1String("3D000"))
        return FailureKind::DatabaseGone;
    if (state == QLatin1String("28P01"))
        return FailureKind::RefusedPassword;
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
        state == QLatin1String("57P02") || state == QLatin1String("57P03"))
        return FailureKind::Unreachable;
    if (state == QLatin1String("XX001") || state == QLatin1String("XX002"))
        return FailureKind::Damaged;
    return FailureKind::Other;
}

// A database named in the connection that the server does not have.
bool databaseMissing(const QString& text) {
    return (text.contains(QLatin1String("database \"")) &&
            text.contains(QLatin1String("does not exist"))) ||
           (text.contains(QStringLiteral("база данных \"")) &&
            text.contains(QStringLiteral("не существует")));
}

} // namespace

FailureKind SqlFailureKind(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    if (code.size() == 5)
        return sqlStateKind(code);
    bool number = false;
    const int sqlite = code.toInt(&number);
    if (number && sqlite != 0)
        return sqliteKind(sqlite);
    const QString text = error.databaseText() + QLatin1Char('\n') + error.driverText();
    if (WatchServerUnreachable(text))
        return FailureKind::Unreachable;
    switch (WatchLoginRefusalOf(text)) {
    case WatchLoginRefusal::NoPassword:
        return FailureKind::NoPassword;
    case WatchLoginRefusal::WrongPassword:
        return FailureKind::RefusedPassword;
    case WatchLoginRefusal::Other:
        break;
    }
    return databaseMissing(text) ? FailureKind::DatabaseGone : FailureKind::Other;
}

// libpq leaves its own "no password supplied" untranslated; the server's
// refusal comes in the server's language, English or Russian here.
WatchLoginRefusal WatchLoginRefusalOf(const QString& failure) {
    if (failure.contains(QLatin1String("no password supplied")))
        return WatchLoginRefusal::NoPassword;
    if (failure.contains(QLatin1String("password authentication failed")) ||
        failure.contains(QStringLiteral("не прошёл проверку подлинности (по паролю)")))
        return WatchLoginRefusal::WrongPassword;
    return WatchLoginRefusal::Other;
}

// libpq's own texts (English, or Russian under a Russian locale) and the
// server's while it stops or starts; the system's text of the socket's
// error in either language.
bool WatchServerUnreachable(const QString& failure) {
    static const QStringList kSigns = {
        QStringLiteral("Connection refused"),
        QStringLiteral("В соединении отказано"),
        QStringLiteral("Is the server running"),
        QStringLiteral("Сервер действительно работает"),
        QStringLiteral("server closed the connection unexpectedly"),
        QStringLiteral("сервер неожиданно закрыл соединение"),
        QStringLiteral("the database system is shutting down"),
        QStringLiteral("the database system is starting up"),
        QStringLiteral("the database system is in recovery mode"),
        QStringLiteral("the database system is not yet accepting connections"),
        QStringLiteral("sorry, too many clients already"),
        QStringLiteral("система БД ещё не принимает подключения"),
        QStringLiteral("система баз данных в режиме восстановления"),
        QStringLiteral("извините, уже слишком много клиентов"),
        QStringLiteral("система баз данных останавливается"),
        QStringLiteral("система баз данных запускается"),
        QStringLiteral("timeout expired"),
        QStringLiteral("тайм-аут"),
        QStringLiteral("Network is unreachable"),
        QStringLiteral("No route to host"),
        QStringLiteral("Connection reset by peer"),
        QStringLiteral("Connection timed out"),
        // glibc's own texts under a Russian locale
        QStringLiteral("Сеть недоступна"),
        QStringLiteral("Нет маршрута до узла"),
        QStringLiteral("Соединение сброшено другой стороной"),
        QStringLiteral("Время ожидания соединения истекло"),
        // a name the resolver could not turn into an address yet (the
        // network or its DNS not up); a mistyped one is said by each call
        QStringLiteral("could not translate host name"),
        QStringLiteral("преобразовать имя"),
        QStringLiteral("Temporary failure in name resolution"),
        // TLS ended by the network, not refused by the server
        QStringLiteral("SSL SYSCALL error"),
        QStringLiteral("ошибка SSL SYSCALL"),
        QStringLiteral("SSL connection has been closed unexpectedly"),
        QStringLiteral("SSL-соединение было неожиданно закрыто"),
    };
    for (const QString& sign : kSigns)
        if (failure.contains(sign))
            return true;
    return false;
}
