#pragma once

#include <chrono>
#include <memory>

class LibraryLoader;
class PasswordStore;

// The keyring store made by the program module; when the module cannot be
// loaded, a store that remembers nothing.
std::shared_ptr<PasswordStore>
LoadKeyringStore(LibraryLoader& module,
                 std::chrono::milliseconds timeLimit = std::chrono::seconds(5));
