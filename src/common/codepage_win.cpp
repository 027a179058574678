#include "common/codepage.h"

#include "common/widetext_win.h"

// Without best fit a missing character becomes the default "?" instead of a
// look-alike: a look-alike quote or backslash would change what a file says.
std::string ToSystemCodePage(std::u16string_view text) {
    return WideToCodePage(AsWide(text), GetACP(), WC_NO_BEST_FIT_CHARS, nullptr);
}

std::u16string FromSystemCodePage(std::string_view bytes) {
    const std::wstring text = CodePageToWide(bytes, GetACP());
    return std::u16string(AsUtf16(text));
}
