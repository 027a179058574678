#include "tracking/settings.h"

#include <QSettings>

#ifndef ZELMORA_COMPILED_PUBLIC_KEY
#define ZELMORA_COMPILED_PUBLIC_KEY ""
#endif

namespace {

QString pick(const QProcessEnvironment& environment, const char* variable, const QSettings& ini,
             const char* key, const QString& fallback = {}) {
    const QString fromEnvironment = environment.value(QLatin1String(variable));
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromIni = ini.value(QLatin1String(key)).toString();
    if (!fromIni.isEmpty())
        return fromIni;
    return fallback;
}

} // namespace

Settings ReadSettings(const QString& applicationDirectory, const QProcessEnvironment& environment) {
    const QSettings ini(applicationDirectory + QLatin1String(kSettingsFileName),
                        QSettings::IniFormat);
    Settings settings;
    settings.service.host = pick(environment, "ZELMORA_SERVICE_HOST", ini, "service/host");
    settings.service.login =
        pick(environment, "ZELMORA_SERVICE_LOGIN", ini, "service/login", QStringLiteral("post"));
    // The password is never read from the INI: a secret is not kept in the clear.
    settings.service.password = environment.value(QStringLiteral("ZELMORA_SERVICE_PASSWORD"));
    settings.update.siteUrl = pick(environment, "ZELMORA_UPDATE_SITE_URL", ini, "update/site_url");
    settings.update.publicKey =
        pick(environment, "ZELMORA_UPDATE_PUBLIC_KEY", ini, "update/public_key",
             QString::fromLatin1(ZELMORA_COMPILED_PUBLIC_KEY));
    return settings;
}
