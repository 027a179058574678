#pragma once

#include "common/clock.h"
#include "common/result.h"

#include <memory>

class Dialogs;
class QWidget;
class WatchDatabasePassword;
class WatchStore;

// Asks for the shared list's password in the masked prompt, as for the
// service password, when the last open wanted one: true when one was typed
// (tried at the next open), false when nothing was asked or the prompt was
// cancelled. Runs on the window's thread.
bool AskWatchDatabasePassword(WatchDatabasePassword& password, Dialogs& dialogs, QWidget* parent);

// Opens the shared list from the window: with the password known without
// asking, else with one asked once; a refused one is asked for again at the
// next open, not in a loop.
Result<std::unique_ptr<WatchStore>>
OpenWatchDatabaseAsking(WatchDatabasePassword& password, Dialogs& dialogs, QWidget* parent,
                        const Clock& clock = SystemClock::instance());
