#pragma once

#include "common/clock.h"
#include "common/result.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchstore.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

class PasswordStore;

// The password of the shared list's login given in the environment:
// ZELMORA_WATCH_DATABASE_PASSWORD, else PGPASSWORD. Empty when neither is
// set (libpq then reads PGPASSFILE). Never read from zelmora.ini.
QString WatchDatabasePasswordFromEnvironment(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Why a server turned the login away, read from the failure's message.
enum class WatchLoginRefusal {
    Other,        // anything else: no server, no database, a TLS fault, ...
    NoPassword,   // the server asks for a password and none was given
    WrongPassword // the password given was refused
};
WatchLoginRefusal WatchLoginRefusalOf(const QString& failure);

// The password of one shared list's login for a run, and the opening of the
// list with it. In this order: the environment's; none, so libpq reads
// PGPASSFILE; when the server still wants one, the keyring's entry
// user@host; and, in the window only, one typed at a prompt (setTyped),
// written to the keyring once the server took it when the user chose to
// remember it. A password the server refuses is dropped, and removed from
// the keyring when it came from there. Never logged, never on a command
// line. Used on one thread at a time; the keyring is made on first need by
// keyring (null, or answering null: there is none).
class WatchDatabasePassword {
public:
    enum class Source { None, Environment, Keyring, Typed };
    using KeyringMaker = std::function<std::shared_ptr<PasswordStore>()>;

    WatchDatabasePassword(
        WatchDatabaseAddress address, KeyringMaker keyring,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~WatchDatabasePassword();
    WatchDatabasePassword(const WatchDatabasePassword&) = delete;
    WatchDatabasePassword& operator=(const WatchDatabasePassword&) = delete;

    // Opens the list with the password known without asking anyone.
    Result<std::unique_ptr<WatchStore>>
    open(const Clock& clock = SystemClock::instance(),
         WatchStoreOpening opening = WatchStoreOpening::MakeList);

    // The last open failed because the server wants a password that no
    // source had, or refused the one it was given: a prompt may ask now.
    bool wantsPassword() const { return m_wantsPassword; }
    // A password typed by the user, tried at the next open.
    void setTyped(const QString& password, bool remember);
    // Why a typed password cannot be remembered; empty when it can.
    QString whyNotKept();

    // The password the last successful open used (empty: libpq found its
    // own), for other connections to the same list in this run.
    const QString& password() const { return m_password; }
    Source source() const { return m_source; }
    const WatchDatabaseAddress& address() const { return m_address; }

private:
    PasswordStore* keyring();
    Result<std::unique_ptr<WatchStore>> tryOpen(const Clock& clock, WatchStoreOpening opening);

    WatchDatabaseAddress m_address;
    KeyringMaker m_makeKeyring;
    std::shared_ptr<PasswordStore> m_keyring;
    QString m_password;
    Source m_source = Source::None;
    bool m_remember = false;
    bool m_keyringRead = false;
    bool m_wantsPassword = false;
};
