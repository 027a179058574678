#pragma once

#include "common/result.h"
#include "watchlist/watchstore.h"

#include <QString>

#include <memory>

class WatchDatabasePassword;

// Opens a list for a watch verb: a file, or a database on a server whose
// login's password comes from the environment, PGPASSFILE or the keyring
// entry user@host. A
// command never asks for it. password, when given, keeps what was used,
// for the verb's other connections.
Result<std::unique_ptr<WatchStore>>
OpenWatchListForCommand(const WatchDatabaseAddress& address,
                        std::unique_ptr<WatchDatabasePassword>* password = nullptr,
                        WatchStoreOpening opening = WatchStoreOpening::MakeList);
// The same for the setting's text (WatchSettings::databasePath).
Result<std::unique_ptr<WatchStore>>
OpenWatchListForCommand(const QString& location,
                        std::unique_ptr<WatchDatabasePassword>* password = nullptr);
