#pragma once

#include <QString>

#include <optional>

// Where a remembered service password is kept, entry by entry (login@host).
class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    // The stored password; nullopt when there is none or the store does not answer.
    virtual std::optional<QString> read(const QString& entry) = 0;
    // Best effort: a store that fails leaves the password unremembered.
    virtual void write(const QString& entry, const QString& password) = 0;
    virtual void remove(const QString& entry) = 0;
    // Why a password written here cannot be kept; empty when it can.
    virtual QString whyNotKept() const { return {}; }
};

// The keyring entry of an account: login@host.
QString PasswordEntryName(const QString& login, const QString& host);
