/*
 * Upper-cases a wide copy in place with CharUpperBuffW, skipping the call for empty text.
 */
#include "common/uppercase.h"

#include "common/widetext_win.h"

std::u16string ToUpperCase(std::u16string_view text) {
    std::wstring buffer(AsWide(text));
    if (!buffer.empty())
        CharUpperBuffW(buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::u16string(AsUtf16(buffer));
}
