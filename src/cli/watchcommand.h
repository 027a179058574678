#pragma once

#include "tracking/servicesettings.h"
#include "watchlist/watchsettings.h"

#include <QProcessEnvironment>
#include <QStringList>

class QIODevice;

// What `zelmora watch …` works with: the settings read once at start and the
// standard streams.
struct WatchCommandContext {
    WatchSettings watch;
    ServiceSettings service;
    QIODevice* in = nullptr;
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
};

// The exit codes of the verbs.
enum WatchExitCode { kWatchDone = 0, kWatchFailed = 1, kWatchUsage = 2 };

// Runs one verb of the watch list without a window: add, remove, import,
// export, list, refresh (arguments are those after "watch"). Messages go to
// err in Russian; a wrong call prints the usage there. Needs a core
// application object (refresh runs an event loop), never a display.
int RunWatchCommand(const QStringList& arguments, const WatchCommandContext& context);

// The process's own run of a verb: settings from the environment and the
// settings files of the application directory's folders, the standard
// streams. An unreadable setup (no home folder) is a failure with a message.
int RunWatchCommandLine(const QStringList& arguments, const QProcessEnvironment& environment);

// What `zelmora watch` prints when called wrongly or asked for help.
QString WatchUsageText();
