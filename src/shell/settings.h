#pragma once

#include "tracking/servicesettings.h"
#include "update/updatesettings.h"

#include <QProcessEnvironment>
#include <QStringList>

// Every setting of the program, each part's in its own struct.
struct Settings {
    ServiceSettings service;
    UpdateSettings update;
};

// The process environment for ReadSettings, taken once at start. The
// service password is removed from the process's own environment, so this
// copy is the only one: no process started later (the report view's
// renderers, the update's script) inherits it.
QProcessEnvironment TakeProcessEnvironment();

// Environment first, then each zelmora.ini of settingsFiles in turn (the
// folders' settingsFiles: beside the executable, or the user's before it),
// then the built-in defaults (login "post", the compiled-in public key).
Settings
ReadSettings(const QStringList& settingsFiles,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
