#include "common/ownversion.h"

#include "common/widetext_win.h"

#include <cwchar>
#include <vector>

namespace {

std::wstring ownExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The "FileVersion" string of the first language and code-page pair that the
// file's version information lists; no other pair is tried.
std::optional<std::string> fileVersion(const std::wstring& file) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0)
        return std::nullopt;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return std::string();

    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < 2 * sizeof(WORD))
        return std::string();
    const WORD* pair = static_cast<const WORD*>(value);

    // Sub-block names match without regard to case, so the lower-case key
    // finds a table named in capitals.
    wchar_t key[64];
    std::swprintf(key, sizeof key / sizeof key[0], L"\\StringFileInfo\\%04x%04x\\FileVersion",
                  unsigned(pair[0]), unsigned(pair[1]));
    if (!VerQueryValueW(block.data(), key, &value, &length) || value == nullptr)
        return std::string();
    // The length counts characters, the terminating zero included when there is one.
    const wchar_t* text = static_cast<const wchar_t*>(value);
    return ToUtf8(std::wstring_view(text, wcsnlen(text, length)));
}

} // namespace

std::optional<std::string> OwnFileVersion() {
    const std::wstring path = ownExecutablePath();
    if (path.empty())
        return std::nullopt;
    return fileVersion(path);
}
