/*
 * Looks settings up in an environment held in memory and a list of INI files. value() tries the
 * environment, then fileValue(), then the fallback. An empty text counts as unset, so a variable
 * set to nothing does not hide a value in a file.
 */
#include "common/settingssource.h"

#include <QSettings>

SettingsSource::SettingsSource(const QStringList& settingsFiles, QProcessEnvironment environment)
    : m_environment(std::move(environment)) {
    // The order given here is the precedence fileValue() searches in.
    for (const QString& path : settingsFiles)
        m_files.push_back(std::make_unique<QSettings>(path, QSettings::IniFormat));
}

SettingsSource::~SettingsSource() = default;

QString SettingsSource::value(const char* variable, const char* key,
                              const QString& fallback) const {
    const QString fromEnvironment = environmentValue(variable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromFile = fileValue(QLatin1String(key));
    if (!fromFile.isEmpty())
        return fromFile;
    return fallback;
}

QString SettingsSource::fileValue(const QString& key) const {
    for (const auto& file : m_files) {
        const QString value = file->value(key).toString();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString SettingsSource::environmentValue(const char* variable) const {
    return m_environment.value(QLatin1String(variable));
}
