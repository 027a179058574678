#pragma once

#include <QString>

class SettingsSource;

// Which service a search asks: the item-information site's forms (the
// default) or the official tracking API. Unknown: service/api holds another
// value, and no search is sent until it is mended.
enum class ServiceApi { Site, TrackingApi, Unknown };

// The tracking service's settings, read once at start, before the window
// exists. The service password is read here only from the environment; the
// keyring and the prompt are asked at the first sign-in of the run.
struct ServiceSettings {
    ServiceApi api = ServiceApi::Site;
    QString apiName; // service/api as given (trimmed); empty when not set
    QString apiUrl;  // the tracking API's endpoint
    QString host;
    QString login;
    QString password; // empty unless ZELMORA_SERVICE_PASSWORD was set
};

// The keys under "service/" and their variables; the login defaults to "post".
ServiceSettings ReadServiceSettings(const SettingsSource& source);

// The host of the account's keyring entry login@host: ServiceHost for the
// site, the endpoint's host (with its port, when one is given) for the API.
QString ServiceAccountHost(const ServiceSettings& settings);

// An endpoint the API client may ask: https with a host, or plain http to
// this computer only (a local test service). Every request carries the
// account's password, which must not cross a network unencrypted.
bool IsUsableApiEndpoint(const QString& url);

// What keeps the chosen service from being asked, in the words the busy
// panel shows: an unknown service/api, or an API endpoint that is no http or
// https address with a host. Empty when nothing does. (A missing
// ServiceHost of the site is the search command's own check.)
QString ServiceApiProblem(const ServiceSettings& settings);
