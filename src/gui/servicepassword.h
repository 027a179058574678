#pragma once

#include "tracking/servicesettings.h"

#include <QString>

#include <memory>

class Dialogs;
class PasswordStore;
class QWidget;

// The service's secret of this run: the account's password, or for the
// token service its token. Taken from the environment when set
// (ZELMORA_SERVICE_PASSWORD, ZELMORA_SERVICE_TOKEN); otherwise fetched at the
// first sign-in from the service's keyring entry (ServiceSecretEntry:
// login@host, or tracking-token:host), else asked in the masked prompt (with
// a choice to remember it in the keyring), and then kept until the program
// ends. Never logged, shown, or written to a file.
class ServicePassword {
public:
    enum class Source { None, Environment, Keyring, Prompt };

    // The secret is remembered in store; null: the OS keyring, opened at
    // the first use.
    ServicePassword(const ServiceSettings& settings, std::shared_ptr<PasswordStore> store);
    ~ServicePassword();
    ServicePassword(const ServicePassword&) = delete;
    ServicePassword& operator=(const ServicePassword&) = delete;

    // The password for a sign-in; empty when none is set and the prompt was
    // cancelled (then the next search asks again).
    QString obtain(Dialogs& dialogs, QWidget* parent);
    // The same without the prompt, for work nobody asked for just now (the
    // list's timer): empty when neither the run, the environment nor the
    // keyring has one.
    QString known();
    Source source() const { return m_source; }

    // The password typed in the settings window, kept for the run like one
    // from the prompt; with remember it is also written to the keyring entry
    // of the account. Returns why it could not be remembered; empty when it
    // was, or was not to be.
    QString setTyped(const QString& password, bool remember);

    // The service refused the password: one from the keyring or the prompt is
    // dropped, so the next search asks again; the keyring entry is removed
    // when the password came from there or the prompt's remember choice put
    // it there. One from the environment stays.
    void forget();
    // The same for work nobody asked for just now (the list's timer): the
    // refusal may pass, so the keyring entry stays, and only this run's copy
    // goes; the next sign-in reads the keyring again.
    void drop();

private:
    PasswordStore& store();
    QString entry() const { return ServiceSecretEntry(m_settings); }

    ServiceSettings m_settings;
    std::shared_ptr<PasswordStore> m_store;
    QString m_password;
    Source m_source = Source::None;
    bool m_inKeyring = false; // m_password is the one kept in the keyring
};
