#include "reportview/keyringloader.h"

#include "common/libraryloader.h"
#include "module/moduleinterface.h"
#include "tracking/passwordstore.h"

#include <utility>

namespace {

// Where the module cannot be loaded: nothing is remembered and nothing found.
class NoKeyring final : public PasswordStore {
public:
    explicit NoKeyring(QString why) : m_why(std::move(why)) {}
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    void write(const QString&, const QString&) override {}
    void remove(const QString&) override {}
    QString whyNotKept() const override { return m_why; }

private:
    QString m_why;
};

} // namespace

std::shared_ptr<PasswordStore>
LoadKeyringStore(LibraryLoader& module, std::chrono::milliseconds timeLimit, const Clock& clock) {
    const auto create = module.resolveAs<CreateKeyringStoreFunction>(kCreateKeyringStoreSymbol);
    // The report view reports the module; here it means no keyring, which
    // the password prompt tells when it offers to remember.
    if (!create)
        return std::make_shared<NoKeyring>(
            QStringLiteral("Пароль не удастся запомнить. %1").arg(create.error()));
    return std::shared_ptr<PasswordStore>(create.value()(timeLimit.count(), &clock));
}
