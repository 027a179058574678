#pragma once

#include "common/clock.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

class ProgramModule;

// Where a remembered service password is kept, entry by entry (login@host).
class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    // The stored password; nullopt when there is none or the store does not answer.
    virtual std::optional<QString> read(const QString& entry) = 0;
    // Best effort: a store that fails leaves the password unremembered.
    virtual void write(const QString& entry, const QString& password) = 0;
    virtual void remove(const QString& entry) = 0;
    // Why a password written here cannot be kept; empty when it can.
    virtual QString whyNotKept() const { return {}; }
};

// The OS keyring through QtKeychain (Secret Service on Linux); built into the
// program module, reached through LoadKeyringStore. Each call runs a local
// event loop until the keyring answers or the time limit passes on clock
// (not owned; outlives the store), so a
// keyring that does not answer never holds the program for long. A call that
// gave up leaves its job running until the keyring answers (its unlock prompt
// may still be open): a late read is dropped, a late write or removal still
// takes effect, in the order the calls were made.
class KeyringPasswordStore final : public PasswordStore {
public:
    KeyringPasswordStore(std::chrono::milliseconds timeLimit, const Clock& clock);
    std::optional<QString> read(const QString& entry) override;
    void write(const QString& entry, const QString& password) override;
    void remove(const QString& entry) override;

private:
    std::chrono::milliseconds m_timeLimit;
    const Clock& m_clock;
};

// The keyring entry of an account: login@host.
QString PasswordEntryName(const QString& login, const QString& host);

// The keyring store made by the program module, its waits counted on clock
// (not owned; outlives the store); when the module cannot be loaded, a store
// that remembers nothing.
std::shared_ptr<PasswordStore>
LoadKeyringStore(ProgramModule& module,
                 std::chrono::milliseconds timeLimit = std::chrono::seconds(5),
                 const Clock& clock = SystemClock::instance());

// The module's entry point that makes a KeyringPasswordStore.
using CreateKeyringStoreFunction = PasswordStore* (*)(qint64 timeLimitMs, const Clock* clock);
inline constexpr char kCreateKeyringStoreSymbol[] = "zelmora_create_keyring_store";
