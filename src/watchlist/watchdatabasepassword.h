#pragma once

#include "common/clock.h"
#include "common/result.h"
#include "watchlist/sqlfailurekind.h"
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

    // The same in steps, for an open that runs elsewhere (the list window's
    // store thread) with password(): the server refused the login with
    // failure; true when another password is known now without asking (the
    // keyring's), to be tried next. Otherwise wantsPassword() says whether a
    // prompt may ask.
    bool refused(const Failure& failure);
    // The server took password(): a typed one the user chose to remember
    // goes to the keyring now, and only now.
    void accepted();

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
    // After a refusal: the keyring's entry, once, when no other source gave
    // a password; true when there was one to try.
    bool takeKeyring(FailureKind failure);
    // After the last refusal: a refused password from the keyring or the
    // prompt is dropped (the keyring's entry removed too).
    void settle(FailureKind failure);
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
