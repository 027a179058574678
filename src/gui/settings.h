#pragma once

#include "tracking/servicesettings.h"
#include "update/updatesettings.h"
#include "watchlist/watchsettings.h"

#include <QProcessEnvironment>
#include <QStringList>

// Every setting of the program, each part's in its own struct.
struct Settings {
    ServiceSettings service;
    UpdateSettings update;
    // An empty databasePath: watchlist.sqlite in the data folder.
    WatchSettings watch;
};

// The process environment for ReadSettings, taken once at start. The
// service password and the token are removed from the process's own environment, so this
// copy is the only one: no process started later (the report view's
// renderers, the update's script) inherits them.
QProcessEnvironment TakeProcessEnvironment();

// Environment first, then each zelmora.ini of settingsFiles in turn (the
// folders' settingsFiles: beside the executable, or the user's before it),
// then the built-in defaults (login "post", the compiled-in public key).
// dataFolder (AppFolders::data) is where a relative watch list file lies.
Settings
ReadSettings(const QStringList& settingsFiles,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
             const QString& dataFolder = {});
