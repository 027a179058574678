#pragma once

#include "common/appfolders.h"
#include "update/updatelimits.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class PasswordStore;

// Which service a search asks: the item-information site's forms (the
// default) or the official tracking API. Unknown: service/api holds another
// value, and no search is sent until it is mended.
enum class ServiceApi { Site, TrackingApi, Unknown };

// Values read once at start, before the window exists. The service password
// is read here only from the environment; the keyring and the prompt are
// asked at the first sign-in of the run.
struct ServiceSettings {
    ServiceApi api = ServiceApi::Site;
    QString apiName; // service/api as given (trimmed); empty when not set
    QString apiUrl;  // the tracking API's endpoint
    QString host;
    QString login;
    QString password; // empty unless ZELMORA_SERVICE_PASSWORD was set
    // Where the password is remembered; null: the OS keyring. Tests put their own.
    std::shared_ptr<PasswordStore> passwordStore;
};

struct UpdateSettings {
    QString siteUrl;   // empty: no update check at all
    QString publicKey; // minisign public key line; empty: nothing is ever installed
    UpdateLimits limits;
};

struct Settings {
    ServiceSettings service;
    UpdateSettings update;
};

// The host of the account's keyring entry login@host: ServiceHost for the
// site, the endpoint's host (with its port, when one is given) for the API.
QString ServiceAccountHost(const ServiceSettings& settings);

// What keeps the chosen service from being asked, in the words the busy
// panel shows: an unknown service/api, or an API endpoint that is no http or
// https address with a host. Empty when nothing does. (A missing
// ServiceHost of the site is the search command's own check.)
QString ServiceApiProblem(const ServiceSettings& settings);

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
