#pragma once

// Helpers shared by the Windows implementations of the platform headers only.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

inline std::wstring_view AsWide(std::u16string_view text) {
    return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}

inline std::u16string_view AsUtf16(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

// UTF-8 and GB18030 take neither WC_NO_BEST_FIT_CHARS nor a usedDefault
// pointer: WideCharToMultiByte fails outright when given them. Both hold
// every character, so nothing is lost without them.
inline bool IsUnicodeCodePage(UINT codePage) {
    return codePage == CP_UTF8 || codePage == 54936;
}

// Converts between UTF-16 and a code page with the Windows calls; flags as
// WideCharToMultiByte takes them. A failed conversion throws: an empty
// result would overwrite a file with nothing.
inline std::string WideToCodePage(std::wstring_view text, UINT codePage, DWORD flags,
                                  BOOL* usedDefault) {
    if (usedDefault != nullptr)
        *usedDefault = FALSE;
    if (text.empty())
        return {};
    if (IsUnicodeCodePage(codePage)) {
        flags &= WC_ERR_INVALID_CHARS;
        usedDefault = nullptr;
    }
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, usedDefault);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size <= 0 || WideCharToMultiByte(codePage, flags, text.data(), length, bytes.data(), size,
                                         nullptr, usedDefault) != size)
        throw std::runtime_error("text cannot be converted to code page " +
                                 std::to_string(codePage) + ", error " +
                                 std::to_string(GetLastError()));
    return bytes;
}

inline std::wstring CodePageToWide(std::string_view bytes, UINT codePage) {
    if (bytes.empty())
        return {};
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(codePage, 0, bytes.data(), length, text.data(), size);
    return text;
}

inline std::string ToUtf8(std::wstring_view text) {
    return WideToCodePage(text, CP_UTF8, 0, nullptr);
}

// The system's text for an error code, in the ANSI code page (the caller
// shows it with the local 8-bit code page).
inline std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    if (message.empty())
        message = L"error " + std::to_wstring(error);
    return WideToCodePage(message, CP_ACP, 0, nullptr);
}
