#include "watchlist/watchdatabasepassword.h"

#include "tracking/passwordstore.h"
#include "watchlist/watchstore.h"

#include <utility>

QString WatchDatabasePasswordFromEnvironment(const QProcessEnvironment& environment) {
    // A variable that is set but empty counts as unset, so PGPASSWORD still gets its turn.
    const QString own = environment.value(QStringLiteral("ZELMORA_WATCH_DATABASE_PASSWORD"));
    return own.isEmpty() ? environment.value(QStringLiteral("PGPASSWORD")) : own;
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
    // The exchange empties the maker before it is called, so it runs once at most, even when it
    // answers null.
    if (!m_keyring && m_makeKeyring)
        m_keyring = std::exchange(m_makeKeyring, nullptr)();
    return m_keyring.get();
}

// Only notes the password; the keyring is untouched until an open succeeds with it.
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
    if (!opened && takeKeyring(opened.failureKind()))
        opened = tryOpen(clock, opening);
    if (opened)
        accepted();
    else
        settle(opened.failureKind());
    return opened;
}

bool WatchDatabasePassword::refused(const Failure& failure) {
    m_wantsPassword = false;
    if (takeKeyring(failure.kind))
        return true;
    settle(failure.kind);
    return false;
}

void WatchDatabasePassword::accepted() {
    if (m_source == Source::Typed && m_remember && whyNotKept().isEmpty()) {
        keyring()->write(m_address.keyringEntry(), m_password);
        m_source = Source::Keyring;
    }
    m_remember = false;
}

bool WatchDatabasePassword::takeKeyring(FailureKind failure) {
    // The keyring is read only when the server asked for a password no
    // other source gave: a list on a server that trusts this computer, or
    // one PGPASSFILE serves, never waits for it.
    if (m_source != Source::None || m_keyringRead || failure != FailureKind::NoPassword)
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

void WatchDatabasePassword::settle(FailureKind failure) {
    if (failure == FailureKind::RefusedPassword &&
        (m_source == Source::Keyring || m_source == Source::Typed)) {
        if (m_source == Source::Keyring)
            keyring()->remove(m_address.keyringEntry());
        m_password.clear();
        m_source = Source::None;
        m_remember = false;
    }
    m_wantsPassword = m_source == Source::None && IsLoginRefusal(failure);
}

Result<std::unique_ptr<WatchStore>> WatchDatabasePassword::tryOpen(const Clock& clock,
                                                                   WatchStoreOpening opening) {
    return WatchStore::Open(m_address, m_password, clock, opening);
}
