/*
 * Opens a watch list without asking the user anything, for verbs that run unattended. The text
 * form parses the address and passes it on to the other, which lets a WatchDatabasePassword do the
 * opening.
 */
#include "cli/watchcommandstore.h"

#include "keyring/keyringpasswordstore.h"
#include "tracking/passwordstore.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchstore.h"

Result<std::unique_ptr<WatchStore>>
OpenWatchListForCommand(const QString& location, std::unique_ptr<WatchDatabasePassword>* password) {
    const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
    if (!address)
        return Failure{address.error()};
    return OpenWatchListForCommand(*address, password);
}

Result<std::unique_ptr<WatchStore>>
OpenWatchListForCommand(const WatchDatabaseAddress& address,
                        std::unique_ptr<WatchDatabasePassword>* password,
                        WatchStoreOpening opening) {
    auto login = std::make_unique<WatchDatabasePassword>(
        address, []() -> std::shared_ptr<PasswordStore> { return MakeKeyringStore(); });
    Result<std::unique_ptr<WatchStore>> opened = login->open(SystemClock::instance(), opening);
    // Asked while login is still here, before it is moved out. The original failure kind is kept,
    // only the text grows.
    if (!opened && login->wantsPassword())
        opened = Failure{
            opened.error() +
                QStringLiteral(" Пароль пользователя %1 для %2 задайте в переменной "
                               "ZELMORA_WATCH_DATABASE_PASSWORD или в файле паролей PGPASSFILE.")
                    .arg(address.user, address.host),
            opened.failureKind()};
    // Handed over even when opening failed; after an address that does not parse, the caller's
    // pointer stays untouched.
    if (password)
        *password = std::move(login);
    return opened;
}
