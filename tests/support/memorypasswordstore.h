#pragma once

#include "tracking/passwordstore.h"

#include <QStringList>

#include <map>

// A keyring in memory that records what the program did with it. With
// silentReads set it behaves like a keyring that did not answer a read in
// time: the entry is there, but the read finds nothing.
class MemoryPasswordStore final : public PasswordStore {
public:
    std::optional<QString> read(const QString& entry) override {
        ++reads;
        const auto found = entries.find(entry);
        if (silentReads || found == entries.end())
            return std::nullopt;
        return found->second;
    }
    void write(const QString& entry, const QString& password) override {
        entries[entry] = password;
    }
    void remove(const QString& entry) override {
        removed.append(entry);
        entries.erase(entry);
    }
    QString whyNotKept() const override { return whyNot; }

    std::map<QString, QString> entries;
    QStringList removed;
    int reads = 0;
    bool silentReads = false;
    QString whyNot; // a keyring that cannot keep what is written, and why
};
