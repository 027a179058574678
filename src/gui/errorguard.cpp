/*
 * Turns whatever a handler throws into one error box and a false result.
 */
#include "gui/errorguard.h"

#include "common/apppaths.h"
#include "common/error.h"
#include "gui/dialogs.h"

bool RunGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const Error& error) {
        dialogs.error(parent, ApplicationTitle(), error.message());
    } catch (const std::exception& error) {
        // what() holds bytes, read here in the local 8-bit encoding, the one SystemMessage writes
        // on Windows.
        dialogs.error(parent, ApplicationTitle(), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        dialogs.error(parent, ApplicationTitle(), QString());
    }
    return false;
}
