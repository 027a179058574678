#include "common/error.h"
#include "common/programmodule.h"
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

QString PasswordEntryName(const QString& login, const QString& host) {
    return login + QLatin1Char('@') + host;
}

std::shared_ptr<PasswordStore>
LoadKeyringStore(ProgramModule& module, std::chrono::milliseconds timeLimit, const Clock& clock) {
    try {
        const auto create = module.resolveAs<CreateKeyringStoreFunction>(kCreateKeyringStoreSymbol);
        return std::shared_ptr<PasswordStore>(create(timeLimit.count(), &clock));
    } catch (const Error&) {
        // The report view reports the module; here it only means no keyring.
        return std::make_shared<NoKeyring>();
    }
}
