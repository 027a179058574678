#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// A publisher key made for one test, signing in the minisign file format the
// way the minisign tool does.
class MinisignTestKey {
public:
    MinisignTestKey(); // a fresh Ed25519 key pair and a random key id

    QString publicKeyLine() const;    // the base64 line
    QByteArray publicKeyFile() const; // the two-line ".pub" form

    // The ".minisig" text for data: a hashed ("ED") signature, or with
    // legacy the unhashed form ("Ed") that verifiers must refuse.
    QByteArray sign(const QByteArray& data, const QString& trustedComment,
                    bool legacy = false) const;

private:
    std::array<unsigned char, 8> m_keyId{};
    std::array<unsigned char, 32> m_publicKey{};
    std::array<unsigned char, 64> m_secretKey{};
};
