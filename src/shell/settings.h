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

// Environment first, then each zelmora.ini of settingsFiles in turn (the
// folders' settingsFiles: beside the executable, or the user's before it),
// then the built-in defaults (login "post", the compiled-in public key).
Settings
ReadSettings(const QStringList& settingsFiles,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
