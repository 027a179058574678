#include "reportview/keyringloader.h"

#include "common/libraryloader.h"
#include "module/moduleinterface.h"
#include "tracking/passwordstore.h"

namespace {

// Where the module cannot be loaded: nothing is remembered and nothing found.
class NoKeyring final : public PasswordStore {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    void write(const QString&, const QString&) override {}
    void remove(const QString&) override {}
};

} // namespace

std::shared_ptr<PasswordStore> LoadKeyringStore(LibraryLoader& module,
                                                std::chrono::milliseconds timeLimit) {
    const auto create = module.resolveAs<CreateKeyringStoreFunction>(kCreateKeyringStoreSymbol);
    // The report view reports the module; here a failure only means no keyring.
    if (!create)
        return std::make_shared<NoKeyring>();
    return std::shared_ptr<PasswordStore>(create.value()(timeLimit.count()));
}
