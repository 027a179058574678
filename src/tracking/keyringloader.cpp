#include "common/error.h"
#include "common/programmodule.h"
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

QString PasswordEntryName(const QString& login, const QString& host) {
    return login + QLatin1Char('@') + host;
}

std::shared_ptr<PasswordStore>
LoadKeyringStore(ProgramModule& module, std::chrono::milliseconds timeLimit, const Clock& clock) {
    try {
        const auto create = module.resolveAs<CreateKeyringStoreFunction>(kCreateKeyringStoreSymbol);
        return std::shared_ptr<PasswordStore>(create(timeLimit.count(), &clock));
    } catch (const Error& error) {
        // The report view reports the module; here it means no keyring, which
        // the password prompt tells when it offers to remember.
        return std::make_shared<NoKeyring>(
            QStringLiteral("Пароль не удастся запомнить. %1").arg(error.message()));
    }
}
