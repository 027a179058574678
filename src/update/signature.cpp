/*
 * Turns minisign key and signature text into fixed-size binary fields and checks a file's hash
 * against them. Both parsers split the text into lines, check the line count and comment prefixes,
 * decode base64 to an exact length and then cut the bytes at fixed offsets; any mismatch gives an
 * empty result. The hasher must be fed the whole file before finish, whose result goes to
 * VerifyMinisign with the parsed key and signature.
 */
#include "update/signature.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The function-local static makes the first call do the setup and later calls reuse its result,
// also when threads race here.
void ensureSodium() {
    static const int ready = sodium_init();
    (void)ready; // 1 when already set up; -1 leaves every check failing below
}

// Splits at LF, dropping a CR before it; a final line break adds no line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trimmed(std::string_view text) {
    // The cast keeps bytes from 0x80 up from counting as blank where char is signed.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Decodes standard base64 that must yield exactly size bytes.
template <std::size_t Size>
std::optional<std::array<unsigned char, Size>> decodeExactly(std::string_view text) {
    ensureSodium();
    std::array<unsigned char, Size + 1> buffer{};
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // Given an end pointer, the decoder stops at a foreign character without failing, so trailing
    // text shows only in this comparison. The spare buffer byte lets a result one byte too long
    // reach the length check.
    if (end != text.data() + text.size() || length != Size)
        return std::nullopt;
    std::array<unsigned char, Size> out{};
    std::copy_n(buffer.begin(), Size, out.begin());
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text) {
    std::vector<std::string_view> lines = splitLines(text);
    if (lines.size() == 2 && startsWith(lines[0], kUntrustedPrefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return std::nullopt;
    // Two algorithm letters, 8 bytes of key id and 32 of key: 42 bytes, or 56 base64 characters.
    const auto bytes = decodeExactly<2 + 8 + 32>(trimmed(lines[0]));
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::nullopt;
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.keyId.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text) {
    const std::vector<std::string_view> lines = splitLines(text);
    // A line break after the fourth line is fine, but a blank line after it makes five and is
    // refused.
    if (lines.size() != 4 || !startsWith(lines[0], kUntrustedPrefix) ||
        !startsWith(lines[2], kTrustedPrefix))
        return std::nullopt;
    const auto signatureBytes = decodeExactly<2 + 8 + 64>(trimmed(lines[1]));
    if (!signatureBytes || (*signatureBytes)[0] != 'E' || (*signatureBytes)[1] != 'D')
        return std::nullopt;
    const auto globalBytes = decodeExactly<64>(trimmed(lines[3]));
    if (!globalBytes)
        return std::nullopt;
    MinisignSignature signature;
    std::copy_n(signatureBytes->begin() + 2, 8, signature.keyId.begin());
    std::copy_n(signatureBytes->begin() + 10, 64, signature.signature.begin());
    // Not trimmed, since the global signature covers the comment byte for byte. The copy is needed
    // because lines only point into text.
    signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    signature.globalSignature = *globalBytes;
    return signature;
}

struct MinisignHasher::State {
    crypto_generichash_state hash;
};

MinisignHasher::MinisignHasher() : m_state(std::make_unique<State>()) {
    ensureSodium();
    // Unkeyed, with a 64-byte digest; the length enters the hash itself, so it must match the size
    // of MinisignHash used in finish.
    crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

MinisignHasher::~MinisignHasher() = default;

void MinisignHasher::update(const void* data, std::size_t size) {
    crypto_generichash_update(&m_state->hash, static_cast<const unsigned char*>(data), size);
}

// Call once, after the last update: this finalizes the state and nothing sets it up again.
MinisignHash MinisignHasher::finish() {
    MinisignHash out{};
    crypto_generichash_final(&m_state->hash, out.data(), out.size());
    return out;
}

bool VerifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                    const MinisignHash& fileHash, std::string_view expectedComment) {
    ensureSodium();
    if (signature.keyId != key.keyId || signature.trustedComment != expectedComment)
        return false;
    if (crypto_sign_verify_detached(signature.signature.data(), fileHash.data(), fileHash.size(),
                                    key.key.data()) != 0)
        return false;
    // The global signature covers the 64 signature bytes followed directly by the comment, so a
    // 10-byte comment gives a 74-byte message. This ties the comment to this very signature.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    return crypto_sign_verify_detached(signature.globalSignature.data(), global.data(),
                                       global.size(), key.key.data()) == 0;
}
