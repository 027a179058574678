#pragma once

#include "update/updatelimits.h"

#include <QString>

class SettingsSource;

// The update's settings, read once at start.
struct UpdateSettings {
    QString siteUrl;   // empty: no update check at all
    QString publicKey; // minisign public key line; empty: nothing is ever installed
    UpdateLimits limits;
};

// The keys under "update/" and their variables; the public key defaults to
// the one compiled in.
UpdateSettings ReadUpdateSettings(const SettingsSource& source);
