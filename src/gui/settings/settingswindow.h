#pragma once

#include "tracking/httpclient.h"
#include "tracking/servicesettings.h"

#include <QDialog>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class AccountCheck;
class Dialogs;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class SettingsSource;
struct AccountCheckResult;

// What the settings window reads, writes and asks with.
struct SettingsWindowSetup {
    QStringList settingsFiles;       // as AppFolders has them; the first is the one written
    QProcessEnvironment environment; // the one the program's settings were read from
    bool portable = true;            // shows the update site
    QString dataFolder;              // a relative watch list file is taken from here
    HttpLimits httpLimits;           // of "Проверить"
};

// The settings window: the tracking service and its account, the update
// site, the watch list. The service list offers the token service first (the
// Russian Post's current one); each service shows only the fields it asks
// with, and only those are checked. Each field says under it what it is for; a value an
// environment variable sets is shown read-only with the variable named. OK
// is off while a field holds what cannot be used, the reason under the
// field. OK writes the settings the user changed, and only those, into the
// mode's settings file; the password and the token are never written there
// (the caller keeps them for the run, and in the keyring when "Запомнить" is
// on).
class SettingsWindow final : public QDialog {
    Q_OBJECT

public:
    SettingsWindow(SettingsWindowSetup setup, Dialogs& dialogs, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // key → value of every field the user changed, as written to the file.
    QMap<QString, QString> changes() const;
    // The chosen service's secret typed (the password, or the token pasted
    // for the token service), empty when none was; to remember in the keyring or not.
    QString typedPassword() const;
    bool rememberPassword() const;

public slots:
    // Writes the changes; the window stays open when that fails, its reason in a box.
    void accept() override;

private:
    struct Field {
        QString key;
        QString variable;
        QString title;
        QString tab; // the page the field is on
        QWidget* editor = nullptr;
        QLabel* problem = nullptr;
        std::function<QString()> value; // as it would be written
        std::function<QString()> check; // why it cannot be used; empty when it can
        QString initial;
        bool overridden = false;
        QStringList services; // the service/api values it is shown for; empty: all
        QList<QWidget*> row;  // what is hidden with it: title, editor, explanation
    };
    // A row that is no field of its own (the secrets), shown for some services.
    struct ServiceRow {
        QStringList services;
        QList<QWidget*> widgets;
    };

    QWidget* serviceTab();
    QWidget* updateTab();
    QWidget* watchTab();
    // Adds a titled field with its explanation under it and the place for its problem.
    Field& addField(QGridLayout& grid, const QString& title, QWidget* editor,
                    const QString& explanation, const char* key, const char* variable,
                    std::function<QString()> value, std::function<QString()> check);
    QLineEdit* lineField(QGridLayout& grid, const char* objectName, const QString& title,
                         const QString& explanation, const char* key, const char* variable,
                         const QString& fallback, std::function<QString(const QString&)> check);
    // A switch shown as checked: the value the setting's reader made of it.
    QCheckBox* checkField(QGridLayout& grid, const char* objectName, const QString& text,
                          const QString& explanation, const char* key, const char* variable,
                          bool checked);
    QString sourceValue(const char* variable, const char* key, const QString& fallback) const;
    // The last field added is shown only for services.
    void onlyFor(const QStringList& services);
    // A secret's masked field with its "Запомнить", shown for services.
    QLineEdit* secretRow(QGridLayout& grid, const char* objectName, const char* rememberName,
                         const QString& title, const QString& note, const char* variable,
                         const QStringList& services, QCheckBox*& remember);
    QString chosenService() const;
    bool isShown(const Field& field) const;
    void showServiceFields();
    void revalidate();
    void startCheck();
    void showCheckResult(const AccountCheckResult& result);

    SettingsWindowSetup m_setup;
    Dialogs& m_dialogs;
    std::unique_ptr<SettingsSource> m_source;
    std::deque<Field> m_fields; // stable addresses: fields refer to each other
    // The API login the file means while it has no service/api_login (its
    // site login); nullopt once it has one.
    std::optional<QString> m_apiLoginBeforeItsKey;
    QTabWidget* m_tabs = nullptr;
    QString m_tabName; // of the page being made
    QComboBox* m_service = nullptr;
    std::deque<ServiceRow> m_serviceRows;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_remember = nullptr;
    QLineEdit* m_token = nullptr;
    QCheckBox* m_rememberToken = nullptr;
    QPushButton* m_checkButton = nullptr;
    QLabel* m_checkResult = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_okButton = nullptr;
    AccountCheck* m_check = nullptr;
    std::function<ServiceSettings()> m_checkSettings;
};
