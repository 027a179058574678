/*
 * Puts a password prompt between a failed open of the shared list and a second try. The typed
 * password travels through WatchDatabasePassword, which the next open reads it from.
 */
#include "gui/watch/watchdatabaselogin.h"

#include "common/apppaths.h"
#include "gui/dialogs.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchstore.h"

bool AskWatchDatabasePassword(WatchDatabasePassword& password, Dialogs& dialogs, QWidget* parent) {
    if (!password.wantsPassword())
        return false;
    const WatchDatabaseAddress& address = password.address();
    const auto answer = dialogs.askPassword(
        parent, ApplicationTitle(),
        QStringLiteral("Пароль пользователя %1 базы данных списка отслеживания %2:")
            .arg(address.user, address.shown()),
        password.whyNotKept());
    // An empty password counts as a cancelled prompt.
    if (!answer || answer->password.isEmpty())
        return false;
    password.setTyped(answer->password, answer->remember);
    return true;
}

Result<std::unique_ptr<WatchStore>> OpenWatchDatabaseAsking(WatchDatabasePassword& password,
                                                            Dialogs& dialogs, QWidget* parent,
                                                            const Clock& clock) {
    Result<std::unique_ptr<WatchStore>> opened = password.open(clock);
    // Needs the failed open first, since that is what makes a password wanted. A failure of
    // another kind asks nothing and is returned unchanged.
    if (!opened && AskWatchDatabasePassword(password, dialogs, parent))
        opened = password.open(clock);
    return opened;
}
