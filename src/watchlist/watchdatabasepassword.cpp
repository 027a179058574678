#include "watchlist/watchdatabasepassword.h"

#include "tracking/passwordstore.h"
#include "watchlist/watchstore.h"

#include <utility>

QString WatchDatabasePasswordFromEnvironment(const QProcessEnvironment& environment) {
    const QString own = environment.value(QStringLiteral("ZELMORA_WATCH_DATABASE_PASSWORD"));
    return own.isEmpty() ? environment.value(QStringLiteral("PGPASSWORD")) : own;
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

WatchDatabasePassword::WatchDatabasePassword(WatchDatabaseAddress address, KeyringMaker keyring,
                                             const QProcessEnvironment& environment)
    : m_address(std::move(address)), m_makeKeyring(std::move(keyring)) {
    m_password = WatchDatabasePasswordFromEnvironment(environment);
    if (!m_password.isEmpty())
        m_source = Source::Environment;
}

WatchDatabasePassword::~WatchDatabasePassword() = default;

PasswordStore* WatchDatabasePassword::keyring() {
    if (!m_keyring && m_makeKeyring)
        m_keyring = std::exchange(m_makeKeyring, nullptr)();
    return m_keyring.get();
}

void WatchDatabasePassword::setTyped(const QString& password, bool remember) {
    m_password = password;
    m_source = Source::Typed;
    m_remember = remember;
    m_wantsPassword = false;
}

QString WatchDatabasePassword::whyNotKept() {
    PasswordStore* store = keyring();
    return store ? store->whyNotKept() : QStringLiteral("связка ключей недоступна");
}

Result<std::unique_ptr<WatchStore>> WatchDatabasePassword::open(const Clock& clock,
                                                                WatchStoreOpening opening) {
    m_wantsPassword = false;
    Result<std::unique_ptr<WatchStore>> opened = tryOpen(clock, opening);
    if (!opened && takeKeyring(opened.error()))
        opened = tryOpen(clock, opening);
    if (opened)
        accepted();
    else
        settle(opened.error());
    return opened;
}

bool WatchDatabasePassword::refused(const QString& failure) {
    m_wantsPassword = false;
    if (takeKeyring(failure))
        return true;
    settle(failure);
    return false;
}

void WatchDatabasePassword::accepted() {
    if (m_source == Source::Typed && m_remember && whyNotKept().isEmpty()) {
        keyring()->write(m_address.keyringEntry(), m_password);
        m_source = Source::Keyring;
    }
    m_remember = false;
}

bool WatchDatabasePassword::takeKeyring(const QString& failure) {
    // The keyring is read only when the server asked for a password no
    // other source gave: a list on a server that trusts this computer, or
    // one PGPASSFILE serves, never waits for it.
    if (m_source != Source::None || m_keyringRead ||
        WatchLoginRefusalOf(failure) != WatchLoginRefusal::NoPassword)
        return false;
    m_keyringRead = true;
    PasswordStore* store = keyring();
    if (!store)
        return false;
    const std::optional<QString> kept = store->read(m_address.keyringEntry());
    if (!kept || kept->isEmpty())
        return false;
    m_password = *kept;
    m_source = Source::Keyring;
    return true;
}

void WatchDatabasePassword::settle(const QString& failure) {
    const WatchLoginRefusal refusal = WatchLoginRefusalOf(failure);
    if (refusal == WatchLoginRefusal::WrongPassword &&
        (m_source == Source::Keyring || m_source == Source::Typed)) {
        if (m_source == Source::Keyring)
            keyring()->remove(m_address.keyringEntry());
        m_password.clear();
        m_source = Source::None;
        m_remember = false;
    }
    m_wantsPassword = m_source == Source::None && refusal != WatchLoginRefusal::Other;
}

Result<std::unique_ptr<WatchStore>> WatchDatabasePassword::tryOpen(const Clock& clock,
                                                                   WatchStoreOpening opening) {
    return WatchStore::Open(m_address, m_password, clock, opening);
}
