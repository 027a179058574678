#include "shell/settings.h"

#include "common/settingssource.h"

Settings ReadSettings(const QStringList& settingsFiles, const QProcessEnvironment& environment) {
    const SettingsSource source(settingsFiles, environment);
    return Settings{ReadServiceSettings(source), ReadUpdateSettings(source)};
}
