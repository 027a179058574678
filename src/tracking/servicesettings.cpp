/*
 * Turns the environment and INI values into one ServiceSettings and answers questions about it.
 * ReadServiceSettings fills the struct without judging it: a wrong name or address is stored as
 * given, and ServiceApiProblem later puts it into words. The other functions derive the account's
 * login, host and keyring entry from the same struct, so the api field decides which of the other
 * fields count. Nothing here keeps state between calls.
 */
#include "tracking/servicesettings.h"

#include "common/settingssource.h"
#include "tracking/passwordstore.h"
#include "tracking/tokentracking.h"
#include "tracking/trackingapi.h"

#include <QHostAddress>
#include <QUrl>

namespace {

ServiceApi serviceApiNamed(const QString& name) {
    // An unset service/api arrives as an empty name and means the site. Case is ignored, so "Site"
    // and "SITE" match as well.
    if (name.isEmpty() || name.compare(QLatin1String("site"), Qt::CaseInsensitive) == 0)
        return ServiceApi::Site;
    if (name.compare(QLatin1String("tracking-api"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingApi;
    if (name.compare(QLatin1String("tracking-token"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingToken;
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
    const QHostAddress address(url.host());
    return address.isLoopback() ||
           url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsUsableApiEndpoint(const QString& url) {
    return isUsableEndpoint(QUrl(url, QUrl::StrictMode));
}

QString ServiceAccountHost(const ServiceSettings& settings) {
    if (settings.api != ServiceApi::TrackingApi && settings.api != ServiceApi::TrackingToken)
        return settings.host;
    const QUrl url(settings.api == ServiceApi::TrackingToken ? settings.tokenUrl : settings.apiUrl,
                   QUrl::StrictMode);
    // port() is -1 when the address names none. An address with port 8443 gives "host:8443", one
    // without gives "host", so adding or dropping a port leads to another keyring entry.
    return url.port() < 0 ? url.host()
                          : url.host() + QLatin1Char(':') + QString::number(url.port());
}

QString AccountLogin(const ServiceSettings& settings) {
    return settings.api == ServiceApi::TrackingApi && !settings.apiLogin.isEmpty()
               ? settings.apiLogin
               : settings.login;
}

QString ServiceSecretEntry(const ServiceSettings& settings) {
    if (settings.api == ServiceApi::TrackingToken)
        return QStringLiteral("tracking-token:") + ServiceAccountHost(settings);
    return PasswordEntryName(AccountLogin(settings), ServiceAccountHost(settings));
}

QString ServiceApiProblem(const ServiceSettings& settings) {
    if (settings.api == ServiceApi::Unknown)
        return QStringLiteral("Неизвестная служба отслеживания \"%1\" (service/api).\nУкажите "
                              "site, tracking-api или tracking-token в zelmora.ini\nили в "
                              "переменной ZELMORA_SERVICE_API.")
            .arg(settings.apiName);
    // Only the address of the chosen service is checked; a bad service/token_url does not stop a
    // search through the tracking API.
    if (settings.api == ServiceApi::TrackingApi &&
        !isUsableEndpoint(QUrl(settings.apiUrl, QUrl::StrictMode)))
        return QStringLiteral("Неверный адрес службы отслеживания \"%1\" (service/api_url).\n"
                              "Укажите адрес https:// (http:// только для этого компьютера)\n"
                              "в zelmora.ini или в переменной ZELMORA_SERVICE_API_URL.")
            .arg(settings.apiUrl);
    if (settings.api == ServiceApi::TrackingToken &&
        !isUsableEndpoint(QUrl(settings.tokenUrl, QUrl::StrictMode)))
        return QStringLiteral("Неверный адрес службы отслеживания \"%1\" (service/token_url).\n"
                              "Укажите адрес https:// (http:// только для этого компьютера)\n"
                              "в zelmora.ini или в переменной ZELMORA_SERVICE_TOKEN_URL.")
            .arg(settings.tokenUrl);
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
    settings.tokenUrl = source
                            .value("ZELMORA_SERVICE_TOKEN_URL", "service/token_url",
                                   QString::fromLatin1(kDefaultTokenTrackingUrl))
                            .trimmed();
    settings.host = source.value("ZELMORA_SERVICE_HOST", "service/host");
    const QString siteLogin =
        source.value("ZELMORA_SERVICE_LOGIN", "service/login", QStringLiteral("post"));
    // The site's login is the fallback for the API's, so with only service/login set both are the
    // same, and with neither set both are "post".
    settings.apiLogin = source.value("ZELMORA_SERVICE_API_LOGIN", "service/api_login", siteLogin);
    // Needs api to be settled above. AccountLogin makes the same choice, but still falls back to
    // login when apiLogin is empty.
    settings.login = settings.api == ServiceApi::TrackingApi ? settings.apiLogin : siteLogin;
    // The password is never read from the INI: a secret is not kept in the clear.
    settings.password = source.environmentValue("ZELMORA_SERVICE_PASSWORD");
    // Whitespace is taken out here, so a variable holding only spaces counts as no token.
    settings.token = TokenWithoutWhitespace(source.environmentValue("ZELMORA_SERVICE_TOKEN"));
    return settings;
}
