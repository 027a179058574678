// The ANSI code page and the upper-casing, run with the Russian code page
// 1251 as the system's ANSI code page.

#include "common/codepage.h"
#include "common/uppercase.h"
#include "common/widetext_win.h"
#include "wincheck.h"

#include <windows.h>

namespace {

struct Encoded {
    std::u16string text;
    std::string bytes;
};

// Texts that code page 1251 holds, with their bytes.
const std::vector<Encoded> kEncoded = {
    {u"", ""},
    {u"RB123456789CN", "RB123456789CN"},
    {u"Зелмора", "\xC7\xE5\xEB\xEC\xEE\xF0\xE0"},
    {u"ёЁ №5 €", "\xB8\xA8 \xB9\x35 \x88"},
    {u"Папка с пробелами\\Temp\\",
     "\xCF\xE0\xEF\xEA\xE0 \xF1 \xEF\xF0\xEE\xE1\xE5\xEB\xE0\xEC\xE8\\Temp\\"},
};

void encodesAndDecodes() {
    for (const Encoded& sample : kEncoded) {
        WIN_CHECK_EQ(ToSystemCodePage(sample.text), sample.bytes);
        WIN_CHECK_EQ(FromSystemCodePage(sample.bytes), sample.text);
    }
}

void missingCharacterBecomesQuestionMark() {
    // é, a fullwidth quotation mark and a Chinese letter are not in 1251;
    // none may turn into a look-alike such as e or a real quote.
    const std::vector<Encoded> missing = {
        {u"caf\u00e9", "caf?"},
        {u"a\uff02b", "a?b"},
        {u"\u4e2d.exe", "?.exe"},
        {u"Зе\u00e9", "\xC7\xE5?"},
    };
    for (const Encoded& sample : missing)
        WIN_CHECK_EQ(ToSystemCodePage(sample.text), sample.bytes);
}

// A system whose ANSI code page is UTF-8 (65001) or GB18030 (54936): the
// flags the other code pages take make the Windows call fail there, which
// must neither lose the text nor pass for an empty one.
void convertsToUnicodeCodePages() {
    const std::wstring text = L"Зелмора caf\u00e9 \u4e2d";
    const std::string utf8 = "\xD0\x97\xD0\xB5\xD0\xBB\xD0\xBC\xD0\xBE\xD1\x80\xD0\xB0 caf"
                             "\xC3\xA9 \xE4\xB8\xAD";
    BOOL usedDefault = TRUE;
    WIN_CHECK_EQ(WideToCodePage(text, CP_UTF8, WC_NO_BEST_FIT_CHARS, &usedDefault), utf8);
    WIN_CHECK(!usedDefault);
    WIN_CHECK_EQ(WideToCodePage(text, CP_UTF8, WC_NO_BEST_FIT_CHARS, nullptr), utf8);
    WIN_CHECK(CodePageToWide(utf8, CP_UTF8) == text);
}

// A conversion that fails throws instead of giving "".
void failedConversionThrows() {
    bool threw = false;
    try {
        WideToCodePage(L"x", 424242, 0, nullptr);
    } catch (const std::runtime_error&) {
        threw = true;
    }
    WIN_CHECK(threw);
    threw = false;
    try {
        // A lone surrogate is no text UTF-8 can hold.
        WideToCodePage(std::wstring(1, wchar_t(0xD800)), CP_UTF8, WC_ERR_INVALID_CHARS, nullptr);
    } catch (const std::runtime_error&) {
        threw = true;
    }
    WIN_CHECK(threw);
}

void upperCasesLatinAndCyrillic() {
    const std::vector<std::pair<std::u16string, std::u16string>> samples = {
        {u"", u""},
        {u"rb123456789cn", u"RB123456789CN"},
        {u"ра123456789ру", u"РА123456789РУ"},
        {u"ёжик в тумане", u"ЁЖИК В ТУМАНЕ"},
        {u"Mixed Смесь 12-34 ,.;", u"MIXED СМЕСЬ 12-34 ,.;"},
        {u"ALREADY ЗАГЛАВНЫЕ", u"ALREADY ЗАГЛАВНЫЕ"},
        // Capitals longer than the letter: the letter stays, the length holds.
        {u"rb12345678ßcn", u"RB12345678ßCN"},
        {u"rb1234567\uFB00cn", u"RB1234567\uFB00CN"},
        {u"\u0149a123456789b", u"\u0149A123456789B"},
    };
    for (const auto& [text, upper] : samples)
        WIN_CHECK_EQ(ToUpperCase(text), upper);
}

} // namespace

int main() {
    return RunWinTests({
        {"runs with code page 1251",
         [] { WIN_CHECK_EQ(static_cast<long long>(GetACP()), 1251LL); }},
        {"encodes and decodes code page 1251", encodesAndDecodes},
        {"missing character becomes a question mark", missingCharacterBecomesQuestionMark},
        {"upper-cases Latin and Cyrillic", upperCasesLatinAndCyrillic},
        {"converts to the UTF-8 code page", convertsToUnicodeCodePages},
        {"a failed conversion throws", failedConversionThrows},
    });
}
