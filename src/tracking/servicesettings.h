#pragma once

#include <QString>

class SettingsSource;

// Which service a search asks: the item-information site's forms (the
// default), the official tracking API (SOAP, login and password) or the
// token tracking service (REST, a token). Unknown: service/api holds another
// value, and no search is sent until it is mended.
enum class ServiceApi { Site, TrackingApi, TrackingToken, Unknown };

// The tracking service's settings, read once at start, before the window
// exists. The service password is read here only from the environment; the
// keyring and the prompt are asked at the first sign-in of the run.
struct ServiceSettings {
    ServiceApi api = ServiceApi::Site;
    QString apiName;  // service/api as given (trimmed); empty when not set
    QString apiUrl;   // the tracking API's endpoint
    QString tokenUrl; // the token tracking service's address
    QString host;
    // The login of the chosen service: the site's service/login; for the API
    // service/api_login, else service/login (a file of before the two logins
    // keeps its one login for the API). The token service has none.
    QString login;
    // The API's login whichever service the search asks (the watch list
    // refreshes through the API while the search may use the site).
    QString apiLogin;
    QString password; // empty unless ZELMORA_SERVICE_PASSWORD was set
    QString token;    // empty unless ZELMORA_SERVICE_TOKEN was set; never read from a file
};

// The keys under "service/" and their variables; the login defaults to "post".
ServiceSettings ReadServiceSettings(const SettingsSource& source);

// The login of the account of settings.api: apiLogin for the API (login
// where apiLogin is not set), login otherwise.
QString AccountLogin(const ServiceSettings& settings);

// The host of the account's keyring entry login@host: ServiceHost for the
// site, the endpoint's host (with its port, when one is given) for the API
// and for the token service.
QString ServiceAccountHost(const ServiceSettings& settings);

// The keyring entry of the chosen service's secret: login@host for the site
// and the API; for the token service "tracking-token:host", which no
// login@host can be, so a token never takes a password's place.
QString ServiceSecretEntry(const ServiceSettings& settings);

// An endpoint the API client may ask: https with a host, or plain http to
// this computer only (a local test service). Every request carries the
// account's password, which must not cross a network unencrypted.
bool IsUsableApiEndpoint(const QString& url);

// What keeps the chosen service from being asked, in the words the busy
// panel shows: an unknown service/api, or an API endpoint or token service
// address that is no usable address (IsUsableApiEndpoint). Empty when nothing does. (A missing
// ServiceHost of the site is the search command's own check.)
QString ServiceApiProblem(const ServiceSettings& settings);
