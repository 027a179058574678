// Public key and signature parsing: the first input byte chooses which parser
// gets the rest; a parsed signature never verifies against a zero key.
#include "update/signature.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        (void)ParseMinisignPublicKey(text);
        return 0;
    }
    const auto signature = ParseMinisignSignature(text);
    if (signature) {
        MinisignPublicKey key;
        key.keyId = signature->keyId;
        MinisignHasher hasher;
        hasher.update(text.data(), text.size());
        if (VerifyMinisign(key, *signature, hasher.finish(), signature->trustedComment))
            __builtin_trap();
    }
    return 0;
}
