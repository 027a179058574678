#include "shell/settings.h"

#include "common/settingssource.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kPasswordVariable[] = "ZELMORA_SERVICE_PASSWORD";

} // namespace

QProcessEnvironment TakeProcessEnvironment() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Unsetting only drops the entry from the list: the bytes the process was
    // started with stay where the system shows them (/proc/PID/environ), so
    // they are overwritten first.
    if (char* value = std::getenv(kPasswordVariable))
        std::memset(value, 'x', std::strlen(value));
    qunsetenv(kPasswordVariable);
    return environment;
}

Settings ReadSettings(const QStringList& settingsFiles, const QProcessEnvironment& environment) {
    const SettingsSource source(settingsFiles, environment);
    return Settings{ReadServiceSettings(source), ReadUpdateSettings(source)};
}
