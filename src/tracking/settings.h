#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <memory>

class PasswordStore;

// Values read once at start, before the window exists. The service password
// is read here only from the environment; the keyring and the prompt are
// asked at the first sign-in of the run.
struct ServiceSettings {
    QString host;
    QString login;
    QString password; // empty unless ZELMORA_SERVICE_PASSWORD was set
    // Where the password is remembered; null: the OS keyring. Tests put their own.
    std::shared_ptr<PasswordStore> passwordStore;
};

struct UpdateSettings {
    QString siteUrl;   // empty: no update check at all
    QString publicKey; // minisign public key line; empty: nothing is ever installed
};

struct Settings {
    ServiceSettings service;
    UpdateSettings update;
};

// Name of the settings file beside the executable.
inline constexpr char kSettingsFileName[] = "zelmora.ini";

// Environment first, then zelmora.ini in the application directory, then the
// built-in defaults (login "post", the compiled-in public key).
Settings
ReadSettings(const QString& applicationDirectory,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
