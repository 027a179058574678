/*
 * Makes a throwaway key pair and writes public keys and signatures in minisign's text format. The
 * constructor draws the keys and a random key id, and the same id goes into the public key and
 * each signature, which is how a verifier pairs them.
 */
#include "minisigntestkey.h"

#include <sodium.h>

#include <stdexcept>

namespace {

QByteArray raw(const unsigned char* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace

MinisignTestKey::MinisignTestKey() {
    // A negative result alone means failure, since 1 says the library was already initialised.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
    crypto_sign_keypair(m_publicKey.data(), m_secretKey.data());
    randombytes_buf(m_keyId.data(), m_keyId.size());
}

QString MinisignTestKey::publicKeyLine() const {
    // The key is marked "Ed" for both kinds of signature; only the signature line tells them
    // apart.
    const QByteArray bytes = QByteArray("Ed") + raw(m_keyId.data(), m_keyId.size()) +
                             raw(m_publicKey.data(), m_publicKey.size());
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray MinisignTestKey::publicKeyFile() const {
    return "untrusted comment: minisign public key for a test\n" + publicKeyLine().toLatin1() +
           "\n";
}

QByteArray MinisignTestKey::sign(const QByteArray& data, const QString& trustedComment,
                                 bool legacy) const {
    QByteArray message = data;
    // The current form signs the 64-byte BLAKE2b hash of the data, the legacy form the data
    // itself. The letters in signatureLine must agree with this choice.
    if (!legacy) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           size_t(data.size()), nullptr, 0);
        message = raw(hash, sizeof hash);
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size()), m_secretKey.data());

    const QByteArray comment = trustedComment.toUtf8();
    // The second signature covers the raw 64 bytes of the first plus the comment text, without its
    // "trusted comment: " label, so changing either one breaks it. The comment must be a single
    // line.
    const QByteArray global = raw(signature, sizeof signature) + comment;
    unsigned char globalSignature[crypto_sign_BYTES];
    crypto_sign_detached(globalSignature, nullptr,
                         reinterpret_cast<const unsigned char*>(global.constData()),
                         size_t(global.size()), m_secretKey.data());

    const QByteArray signatureLine = QByteArray(legacy ? "Ed" : "ED") +
                                     raw(m_keyId.data(), m_keyId.size()) +
                                     raw(signature, sizeof signature);
    return "untrusted comment: signature from a test key\n" + signatureLine.toBase64() +
           "\ntrusted comment: " + comment + "\n" +
           raw(globalSignature, sizeof globalSignature).toBase64() + "\n";
}
