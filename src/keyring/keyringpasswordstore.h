#pragma once

#include "common/clock.h"
#include "tracking/passwordstore.h"

#include <chrono>
#include <memory>

// The OS keyring through QtKeychain (Secret Service on Linux), in a library
// of its own: the window and the watch verbs reach it without loading the
// report view's engine. Each call runs
// a local event loop until the keyring answers or the time limit passes on
// clock (not owned; outlives the store), so a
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

// The program's keyring store; each call waits at most timeLimit on clock
// (not owned; outlives the store).
std::shared_ptr<PasswordStore>
MakeKeyringStore(std::chrono::milliseconds timeLimit = std::chrono::seconds(5),
                 const Clock& clock = SystemClock::instance());
