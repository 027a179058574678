#include "gui/settings.h"

#include "common/settingssource.h"

#include <cstring>

#include <unistd.h>

namespace {

// The secrets a parent may hand the program: the service's password and the
// token service's token.
constexpr const char* kSecretVariables[] = {"ZELMORA_SERVICE_PASSWORD", "ZELMORA_SERVICE_TOKEN"};

} // namespace

QProcessEnvironment TakeProcessEnvironment() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Unsetting only drops the entries from the list: the bytes the process
    // was started with stay where the system shows them (/proc/PID/environ),
    // so every entry of the name (a parent may pass it twice) is overwritten
    // first, in place.
    for (const char* variable : kSecretVariables) {
        const std::size_t nameLength = std::strlen(variable);
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, variable, nameLength) == 0 && (*entry)[nameLength] == '=')
                std::memset(*entry + nameLength + 1, 'x', std::strlen(*entry + nameLength + 1));
        qunsetenv(variable);
    }
    return environment;
}

Settings ReadSettings(const QStringList& settingsFiles, const QProcessEnvironment& environment,
                      const QString& dataFolder) {
    const SettingsSource source(settingsFiles, environment);
    return Settings{ReadServiceSettings(source), ReadUpdateSettings(source),
                    ReadWatchSettings(source, dataFolder)};
}
