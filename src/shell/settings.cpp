#include "shell/settings.h"

#include "common/settingssource.h"

QProcessEnvironment TakeProcessEnvironment() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    qunsetenv("ZELMORA_SERVICE_PASSWORD");
    return environment;
}

Settings ReadSettings(const QStringList& settingsFiles, const QProcessEnvironment& environment) {
    const SettingsSource source(settingsFiles, environment);
    return Settings{ReadServiceSettings(source), ReadUpdateSettings(source)};
}
