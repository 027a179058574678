/*
 * Gathers the update settings from one source. Site and key are looked up by variable and settings
 * key, the limits through fileValue by key alone.
 */
#include "update/updatesettings.h"

#include "common/settingssource.h"
#include "update/compiledkey.h"

UpdateSettings ReadUpdateSettings(const SettingsSource& source) {
    UpdateSettings settings;
    settings.siteUrl = source.value("ZELMORA_UPDATE_SITE_URL", "update/site_url");
    settings.publicKey =
        source.value("ZELMORA_UPDATE_PUBLIC_KEY", "update/public_key", CompiledPublicKey());
    settings.limits =
        UpdateLimitsFromSettings([&source](const QString& key) { return source.fileValue(key); });
    return settings;
}
