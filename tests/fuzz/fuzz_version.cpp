// The version rule: never throws, and a text made of digits and dots reads as
// the number its digits spell whenever that fits in 32 bits.
#include "update/versionnumber.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::int32_t number = VersionToNumber(text);

    std::string digits;
    bool onlyDigitsAndDots = !text.isEmpty();
    for (const QChar c : text) {
        if (c.unicode() >= '0' && c.unicode() <= '9')
            digits.push_back(char(c.unicode()));
        else if (c != QLatin1Char('.'))
            onlyDigitsAndDots = false;
    }
    if (onlyDigitsAndDots && !digits.empty() && digits.size() < 10 && number != std::stoi(digits))
        __builtin_trap();

    // A text is never newer than itself.
    if (IsSiteNewer(text, text))
        __builtin_trap();
    return 0;
}
