// The keyring's entry point in the program module: QtKeychain (and the
// D-Bus and Secret Service libraries under it) is loaded at the first
// sign-in that needs it, not at start.

#include "common/programmodule.h"
#include "tracking/passwordstore.h"

extern "C" Q_DECL_EXPORT PasswordStore* zelmora_create_keyring_store(qint64 timeLimitMs,
                                                                     const Clock* clock) {
    return new KeyringPasswordStore(std::chrono::milliseconds(timeLimitMs), *clock);
}
