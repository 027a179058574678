#include "app/desktopshortcut.h"

#include "common/widetext_win.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <string_view>
#include <utility>

const char* const ShortcutFileName = "Zelmora.lnk";

namespace {

// Owns one COM interface pointer and releases it.
template <typename T> class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (m_pointer)
            m_pointer->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* operator->() const { return m_pointer; }
    T* get() const { return m_pointer; }
    void** out() { return reinterpret_cast<void**>(&m_pointer); }

private:
    T* m_pointer = nullptr;
};

// COM for this thread for as long as the object lives; a thread that already
// has it keeps its own mode.
class ComApartment {
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT m_result;
};

bool saveLink(const std::wstring& file, const std::wstring& target,
              const std::wstring& workingDirectory) {
    ComRef<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.out())))
        return false;
    if (FAILED(link->SetPath(target.c_str())) ||
        FAILED(link->SetWorkingDirectory(workingDirectory.c_str())))
        return false;
    ComRef<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, persist.out())))
        return false;
    return SUCCEEDED(persist->Save(file.c_str(), TRUE));
}

} // namespace

std::filesystem::path ShortcutPath(const std::filesystem::path& desktopFolder) {
    return std::filesystem::path(desktopFolder.native() + L"\\" +
                                 std::filesystem::path(ShortcutFileName).native());
}

bool CreateShellLink(const std::filesystem::path& linkPath, const std::filesystem::path& target,
                     const std::filesystem::path& workingDirectory) {
    const ComApartment apartment;
    // Saved under a name of its own and then moved to the link's name without
    // replacing: a file that appeared meanwhile is left alone like one found before.
    const std::wstring link = linkPath.native();
    const std::wstring part = link + L"." + std::to_wstring(GetCurrentProcessId()) + L".part";
    if (!saveLink(part, target.native(), workingDirectory.native())) {
        DeleteFileW(part.c_str());
        return false;
    }
    if (!MoveFileExW(part.c_str(), link.c_str(), 0)) {
        DeleteFileW(part.c_str());
        return false;
    }
    return true;
}

std::optional<std::u16string> DesktopFolderFromRegistry() {
    const wchar_t* const key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    for (;;) {
        DWORD size = 0;
        LSTATUS status =
            RegGetValueW(HKEY_CURRENT_USER, key, L"Desktop", flags, nullptr, nullptr, &size);
        if (status == ERROR_UNSUPPORTED_TYPE)
            return std::nullopt;
        if (status != ERROR_SUCCESS)
            return std::u16string();
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        size = DWORD(text.size() * sizeof(wchar_t));
        status =
            RegGetValueW(HKEY_CURRENT_USER, key, L"Desktop", flags, nullptr, text.data(), &size);
        if (status == ERROR_MORE_DATA)
            continue; // changed between the two reads
        if (status == ERROR_UNSUPPORTED_TYPE)
            return std::nullopt;
        if (status != ERROR_SUCCESS)
            return std::u16string();
        text.resize(wcsnlen(text.c_str(), text.size()));
        return std::u16string(AsUtf16(text));
    }
}
