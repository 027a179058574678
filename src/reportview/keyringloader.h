#pragma once

#include "common/clock.h"

#include <chrono>
#include <memory>

class LibraryLoader;
class PasswordStore;

// The keyring store made by the program module, its waits counted on clock
// (not owned; outlives the store); when the module cannot be loaded, a store
// that remembers nothing.
std::shared_ptr<PasswordStore>
LoadKeyringStore(LibraryLoader& module,
                 std::chrono::milliseconds timeLimit = std::chrono::seconds(5),
                 const Clock& clock = SystemClock::instance());
