#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Publisher signatures in the minisign format (Ed25519 over the BLAKE2b-512
// hash of the file, plus a global signature over the trusted comment).

using MinisignKeyId = std::array<unsigned char, 8>;
using MinisignHash = std::array<unsigned char, 64>;

struct MinisignPublicKey {
    MinisignKeyId keyId{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    MinisignKeyId keyId{};
    std::array<unsigned char, 64> signature{};       // over the file's hash
    std::string trustedComment;                      // without "trusted comment: "
    std::array<unsigned char, 64> globalSignature{}; // over signature + trusted comment
};

// The public key as its base64 line, or the two-line form of a ".pub" file
// (untrusted comment line, then the base64 line). Empty when malformed or
// not an Ed25519 key.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text);

// A ".minisig" file: untrusted comment line, base64 signature line, trusted
// comment line, base64 global signature line. Only hashed signatures ("ED")
// are accepted; the legacy unhashed form ("Ed") is refused.
std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text);

// BLAKE2b-512 over data fed in pieces, so a file is hashed while it is read.
class MinisignHasher {
public:
    MinisignHasher();
    ~MinisignHasher();
    MinisignHasher(const MinisignHasher&) = delete;
    MinisignHasher& operator=(const MinisignHasher&) = delete;

    void update(const void* data, std::size_t size);
    MinisignHash finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// True when the signature comes from key, signs the file whose hash is
// fileHash, its global signature holds and its trusted comment is exactly
// expectedComment.
bool VerifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                    const MinisignHash& fileHash, std::string_view expectedComment);
