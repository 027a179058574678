#include "cli/watchcommandstore.h"

#include "reportview/keyringloader.h"
#include "reportview/programmodule.h"
#include "tracking/passwordstore.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchstore.h"

Result<std::unique_ptr<WatchStore>>
OpenWatchListForCommand(const QString& location, const QStringList& moduleDirectories,
                        std::unique_ptr<WatchDatabasePassword>* password) {
    const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
    if (!address)
        return Failure{address.error()};
    return OpenWatchListForCommand(*address, moduleDirectories, password);
}

Result<std::unique_ptr<WatchStore>>
OpenWatchListForCommand(const WatchDatabaseAddress& address, const QStringList& moduleDirectories,
                        std::unique_ptr<WatchDatabasePassword>* password,
                        WatchStoreOpening opening) {
    // The keyring's module stays loaded while its store is in use.
    auto keyring = [moduleDirectories]() -> std::shared_ptr<PasswordStore> {
        auto module = std::make_shared<ProgramModule>(moduleDirectories);
        std::shared_ptr<PasswordStore> store = LoadKeyringStore(*module);
        PasswordStore* const raw = store.get();
        return std::shared_ptr<PasswordStore>(raw, [module, store](PasswordStore*) {});
    };
    auto login = std::make_unique<WatchDatabasePassword>(address, keyring);
    Result<std::unique_ptr<WatchStore>> opened = login->open(SystemClock::instance(), opening);
    if (!opened && login->wantsPassword())
        opened = Failure{
            opened.error() +
            QStringLiteral(" Пароль пользователя %1 для %2 задайте в переменной "
                           "ZELMORA_WATCH_DATABASE_PASSWORD или в файле паролей PGPASSFILE.")
                .arg(address.user, address.host)};
    if (password)
        *password = std::move(login);
    return opened;
}
