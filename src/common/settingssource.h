#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QSettings;

// The program's settings as one source, read once at start: a variable of
// the environment first, then each zelmora.ini of settingsFiles in turn (the
// user's before the one beside the executable), then the caller's default.
// Each part of the program reads its own keys from it into its own struct.
class SettingsSource {
public:
    explicit SettingsSource(
        const QStringList& settingsFiles,
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~SettingsSource();
    SettingsSource(const SettingsSource&) = delete;
    SettingsSource& operator=(const SettingsSource&) = delete;

    // The variable's value, else the first non-empty value of key in the
    // files, else fallback.
    QString value(const char* variable, const char* key, const QString& fallback = {}) const;
    // The first non-empty value of key in the files; empty when none has it.
    QString fileValue(const QString& key) const;
    // The variable's value alone: for what is never kept in a file.
    QString environmentValue(const char* variable) const;

private:
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QSettings>> m_files;
};
