/*
 * Turns the values of a SettingsSource into ServiceSettings and judges the result afterwards.
 * ReadServiceSettings reports no problem itself: an unknown service name or an unusable endpoint
 * is stored as given, and only ServiceApiProblem puts it into words. That check therefore belongs
 * between reading the settings and sending a request.
 */
#include "tracking/servicesettings.h"

#include "common/settingssource.h"
#include "tracking/trackingapi.h"

#include <QHostAddress>
#include <QUrl>

namespace {

// Whole names are compared, ignoring case, so the caller trims first. "SITE" and an empty name
// both give Site, while "sites" gives Unknown.
ServiceApi serviceApiNamed(const QString& name) {
    if (name.isEmpty() || name.compare(QLatin1String("site"), Qt::CaseInsensitive) == 0)
        return ServiceApi::Site;
    if (name.compare(QLatin1String("tracking-api"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingApi;
    return ServiceApi::Unknown;
}

bool isUsableEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // QHostAddress parses literal IP addresses and looks no name up, so "localhost" leaves it null
    // and needs the comparison below.
    const QHostAddress address(url.host());
    return address.isLoopback() ||
           url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsUsableApiEndpoint(const QString& url) {
    return isUsableEndpoint(QUrl(url, QUrl::StrictMode));
}

QString ServiceAccountHost(const ServiceSettings& settings) {
    if (settings.api != ServiceApi::TrackingApi)
        return settings.host;
    const QUrl url(settings.apiUrl, QUrl::StrictMode);
    // QUrl gives port -1 when the address names none. An endpoint with port 8443 yields
    // "host:8443"; without a port it yields the bare host, so the two are different accounts.
    return url.port() < 0 ? url.host()
                          : url.host() + QLatin1Char(':') + QString::number(url.port());
}

QString ServiceApiProblem(const ServiceSettings& settings) {
    if (settings.api == ServiceApi::Unknown)
        return QStringLiteral("Неизвестная служба отслеживания \"%1\" (service/api).\nУкажите "
                              "site или tracking-api в zelmora.ini\nили в переменной "
                              "ZELMORA_SERVICE_API.")
            .arg(settings.apiName);
    // The endpoint is judged only when the API is chosen; a bad api_url does not stop a search on
    // the site.
    if (settings.api == ServiceApi::TrackingApi &&
        !isUsableEndpoint(QUrl(settings.apiUrl, QUrl::StrictMode)))
        return QStringLiteral("Неверный адрес службы отслеживания \"%1\" (service/api_url).\n"
                              "Укажите адрес https:// (http:// только для этого компьютера)\n"
                              "в zelmora.ini или в переменной ZELMORA_SERVICE_API_URL.")
            .arg(settings.apiUrl);
    return {};
}

ServiceSettings ReadServiceSettings(const SettingsSource& source) {
    ServiceSettings settings;
    settings.apiName = source.value("ZELMORA_SERVICE_API", "service/api").trimmed();
    settings.api = serviceApiNamed(settings.apiName);
    settings.apiUrl = source
                          .value("ZELMORA_SERVICE_API_URL", "service/api_url",
                                 QString::fromLatin1(kDefaultTrackingApiUrl))
                          .trimmed();
    settings.host = source.value("ZELMORA_SERVICE_HOST", "service/host");
    settings.login = source.value("ZELMORA_SERVICE_LOGIN", "service/login", QStringLiteral("post"));
    // The password is never read from the INI: a secret is not kept in the clear.
    settings.password = source.environmentValue("ZELMORA_SERVICE_PASSWORD");
    return settings;
}
