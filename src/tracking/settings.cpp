/*
 * Merges environment variables, INI files and built-in defaults into one Settings value.
 * TakeProcessEnvironment makes the snapshot that ReadSettings is meant to receive, and removes the
 * password from the live environment. Most values then go through pick, which asks the snapshot,
 * the INI files and the fallback in that order, but the password is taken from the snapshot alone.
 * Reading rejects nothing: ServiceApiProblem later says whether the chosen service can be asked.
 */
#include "tracking/settings.h"

#include "tracking/trackingapi.h"

#include <QHostAddress>
#include <QSettings>
#include <QUrl>

#include <memory>
#include <vector>

#ifndef ZELMORA_COMPILED_PUBLIC_KEY
// The build may define this macro itself; ReadSettings takes it as the last fallback, after the
// environment and the INI files.
#define ZELMORA_COMPILED_PUBLIC_KEY ""
#endif

namespace {

// One name for both the read in ReadSettings and the removal in TakeProcessEnvironment: if the two
// differed, the password would stay in the process's environment.
constexpr char kPasswordVariable[] = "ZELMORA_SERVICE_PASSWORD";

// The settings files in order of precedence, read as one.
class IniFiles {
public:
    explicit IniFiles(const QStringList& paths) {
        for (const QString& path : paths)
            m_files.push_back(std::make_unique<QSettings>(path, QSettings::IniFormat));
    }

    // The first non-empty value of the key.
    QString value(const QString& key) const {
        // An empty entry does not hide a later one: with "host=" in the first file and a host in
        // the second, the second file's host is returned.
        for (const auto& file : m_files) {
            const QString value = file->value(key).toString();
            if (!value.isEmpty())
                return value;
        }
        return {};
    }

private:
    // Held by pointer because a QSettings is a QObject and can be neither copied nor moved into
    // the vector.
    std::vector<std::unique_ptr<QSettings>> m_files;
};

// An empty value counts as not set at both levels, so setting a variable to "" cannot blank out an
// INI value; the INI value is used instead.
QString pick(const QProcessEnvironment& environment, const char* variable, const IniFiles& ini,
             const char* key, const QString& fallback = {}) {
    const QString fromEnvironment = environment.value(QLatin1String(variable));
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromIni = ini.value(QLatin1String(key));
    if (!fromIni.isEmpty())
        return fromIni;
    return fallback;
}

// Expects a trimmed name, since whole strings are compared. Any spelling other than the two known
// ones becomes Unknown rather than falling back to Site, so a typing slip is reported.
ServiceApi serviceApiNamed(const QString& name) {
    if (name.isEmpty() || name.compare(QLatin1String("site"), Qt::CaseInsensitive) == 0)
        return ServiceApi::Site;
    if (name.compare(QLatin1String("tracking-api"), Qt::CaseInsensitive) == 0)
        return ServiceApi::TrackingApi;
    return ServiceApi::Unknown;
}

// An endpoint the client can ask: https with a host, or plain http to this
// computer only (a local test service). Every request carries the account's
// password, which must not cross a network unencrypted.
bool isUsableEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Only a literal IP address is parsed here, with no name lookup, so the name "localhost" has
    // to be matched separately.
    const QHostAddress address(url.host());
    return address.isLoopback() ||
           url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString ServiceAccountHost(const ServiceSettings& settings) {
    if (settings.api != ServiceApi::TrackingApi)
        return settings.host;
    const QUrl url(settings.apiUrl, QUrl::StrictMode);
    // A port is added only when the address spells one out: QUrl returns -1 otherwise, even for a
    // scheme with a well-known default port.
    return url.port() < 0 ? url.host()
                          : url.host() + QLatin1Char(':') + QString::number(url.port());
}

QString ServiceApiProblem(const ServiceSettings& settings) {
    if (settings.api == ServiceApi::Unknown)
        return QStringLiteral("Неизвестная служба отслеживания \"%1\" (service/api).\nУкажите "
                              "site или tracking-api в zelmora.ini\nили в переменной "
                              "ZELMORA_SERVICE_API.")
            .arg(settings.apiName);
    if (settings.api == ServiceApi::TrackingApi &&
        !isUsableEndpoint(QUrl(settings.apiUrl, QUrl::StrictMode)))
        return QStringLiteral("Неверный адрес службы отслеживания \"%1\" (service/api_url).\n"
                              "Укажите адрес https:// (http:// только для этого компьютера)\n"
                              "в zelmora.ini или в переменной ZELMORA_SERVICE_API_URL.")
            .arg(settings.apiUrl);
    return {};
}

QProcessEnvironment TakeProcessEnvironment() {
    // The snapshot has to come before qunsetenv, or the password would be missing from it too. A
    // second call returns an environment without the password.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    qunsetenv(kPasswordVariable);
    return environment;
}

Settings ReadSettings(const QStringList& settingsFiles, const QProcessEnvironment& environment) {
    const IniFiles ini(settingsFiles);
    Settings settings;
    settings.service.apiName =
        pick(environment, "ZELMORA_SERVICE_API", ini, "service/api").trimmed();
    settings.service.api = serviceApiNamed(settings.service.apiName);
    settings.service.apiUrl = pick(environment, "ZELMORA_SERVICE_API_URL", ini, "service/api_url",
                                   QString::fromLatin1(kDefaultTrackingApiUrl))
                                  .trimmed();
    settings.service.host = pick(environment, "ZELMORA_SERVICE_HOST", ini, "service/host");
    settings.service.login =
        pick(environment, "ZELMORA_SERVICE_LOGIN", ini, "service/login", QStringLiteral("post"));
    // The password is never read from the INI: a secret is not kept in the clear.
    settings.service.password = environment.value(QLatin1String(kPasswordVariable));
    // No fallback is given, so the address stays empty unless the environment or an INI file names
    // one.
    settings.update.siteUrl = pick(environment, "ZELMORA_UPDATE_SITE_URL", ini, "update/site_url");
    settings.update.publicKey =
        pick(environment, "ZELMORA_UPDATE_PUBLIC_KEY", ini, "update/public_key",
             QString::fromLatin1(ZELMORA_COMPILED_PUBLIC_KEY));
    // These keys are looked up in the INI files alone; no environment variable overrides them
    // here. The lambda borrows the local ini, so it must not be kept beyond this function.
    settings.update.limits =
        UpdateLimitsFromSettings([&ini](const QString& key) { return ini.value(key); });
    return settings;
}
