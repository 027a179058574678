// The desktop shortcut as a shell link: written when missing, read back
// through IShellLinkW, left alone when present; the desktop folder from the
// registry.

#include "app/desktopshortcut.h"
#include "wincheck.h"
#include "winfiles.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <memory>

namespace {

// The link cases build temporary program and desktop folders, call CreateShellLink, and judge the
// outcome by its return value, the files present and the link read back through COM. The registry
// cases change the current user's real Desktop value, so they hold a DesktopValue, which restores
// it on leaving the scope. Wide strings pass through utf8 before comparison, so the checks work on
// byte strings. main keeps COM initialized around the whole run, because readLink creates a shell
// link object.
std::string utf8(const std::wstring& text) {
    // The conversion call fails on a length of zero, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // and the string gets exactly the converted bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

struct LinkProperties {
    std::wstring path;
    std::wstring workingDirectory;
    std::wstring arguments;
    std::wstring description;
    std::wstring iconLocation;
    int showCommand = 0;
    WORD hotKey = 0;
};

// Loads the link file through IPersistFile and copies its stored properties out. When loading
// fails the properties stay at their defaults, and the failure is checked only after both
// interfaces are released.
LinkProperties readLink(const std::wstring& file) {
    LinkProperties properties;
    IShellLinkW* link = nullptr;
    WIN_CHECK(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    IPersistFile* persist = nullptr;
    const bool opened =
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(file.c_str(), STGM_READ));
    wchar_t text[MAX_PATH * 2] = {};
    const int size = int(std::size(text));
    if (opened) {
        // The raw path comes back as the link stores it, with environment variables left
        // unexpanded.
        link->GetPath(text, size, nullptr, SLGP_RAWPATH);
        properties.path = text;
        // One buffer serves all the text properties. It is emptied before each call so that a
        // getter that writes nothing cannot pass off the previous property as its own.
        text[0] = 0;
        link->GetWorkingDirectory(text, size);
        properties.workingDirectory = text;
        text[0] = 0;
        link->GetArguments(text, size);
        properties.arguments = text;
        text[0] = 0;
        link->GetDescription(text, size);
        properties.description = text;
        text[0] = 0;
        int icon = 0;
        link->GetIconLocation(text, size, &icon);
        properties.iconLocation = text;
        link->GetShowCmd(&properties.showCommand);
        link->GetHotkey(&properties.hotKey);
    }
    // Null when the link did not hand out IPersistFile.
    if (persist)
        persist->Release();
    link->Release();
    WIN_CHECK(opened);
    return properties;
}

// A program folder with blanks and Cyrillic letters, holding the target.
struct ProgramFolder {
    // Members are initialized in the order declared, and both target and workingDirectory are
    // built from folder, so it has to stay first.
    std::wstring folder = TempFolder(L"Зелмора программа");
    std::wstring target = folder + L"\\zelmora.exe";
    std::wstring workingDirectory = folder + L"\\";
    // Two bytes make the target exist as a file; it is never run.
    ProgramFolder() { WriteBytes(target, "MZ"); }
};

void writesMissingLink() {
    const ProgramFolder program;
    const std::wstring desktop = TempFolder(L"Рабочий стол");
    const std::wstring link = ShortcutPath(desktop).native();
    WIN_CHECK_EQ(utf8(link), utf8(desktop + L"\\Zelmora.lnk"));
    // CreateShellLink answers false for a file already there, so the case means something only if
    // the link is absent beforehand.
    WIN_CHECK(!FileExists(link));

    WIN_CHECK(CreateShellLink(link, program.target, program.workingDirectory));

    const LinkProperties properties = readLink(link);
    WIN_CHECK_EQ(utf8(properties.path), utf8(program.target));
    WIN_CHECK_EQ(utf8(properties.workingDirectory), utf8(program.workingDirectory));
    // Only target and working directory are handed over, so arguments, description and icon must
    // read back empty.
    WIN_CHECK_EQ(utf8(properties.arguments), std::string());
    WIN_CHECK_EQ(utf8(properties.description), std::string());
    WIN_CHECK_EQ(utf8(properties.iconLocation), std::string());
    WIN_CHECK_EQ(static_cast<long long>(properties.showCommand),
                 static_cast<long long>(SW_SHOWNORMAL));
    WIN_CHECK_EQ(static_cast<long long>(properties.hotKey), 0LL);
    // Nothing else is left on the desktop.
    WIN_CHECK_EQ(FilesIn(desktop).size(), std::size_t(1));
}

void leavesPresentFileAlone() {
    const ProgramFolder program;
    const std::wstring desktop = TempFolder(L"Рабочий стол");
    const std::wstring link = ShortcutPath(desktop).native();
    const std::string other = "a file of the user's, not a link";
    WIN_CHECK(WriteBytes(link, other));

    // False here means that nothing was written; the bytes compared below show that the user's
    // file was not replaced either.
    WIN_CHECK(!CreateShellLink(link, program.target, program.workingDirectory));

    WIN_CHECK_EQ(ReadBytes(link), other);
    WIN_CHECK_EQ(FilesIn(desktop).size(), std::size_t(1));
}

void missingFolderIsNotCreated() {
    const ProgramFolder program;
    // The parent folder exists and only the last level is missing, the easiest case for a folder
    // to be created by accident.
    const std::wstring desktop = TempFolder(L"Рабочий стол") + L"\\missing";
    WIN_CHECK(!CreateShellLink(ShortcutPath(desktop), program.target, program.workingDirectory));
    WIN_CHECK(!FileExists(desktop));
}

// The separator is added without looking at how the folder ends: a trailing backslash becomes two,
// and an empty folder gives \Zelmora.lnk, a path from the root of the current drive.
void shortcutPathAddsSeparatorAlways() {
    const std::vector<std::pair<std::wstring, std::wstring>> samples = {
        {L"C:\\Users\\Пользователь\\Desktop", L"C:\\Users\\Пользователь\\Desktop\\Zelmora.lnk"},
        {L"C:\\Users\\Пользователь\\Desktop\\", L"C:\\Users\\Пользователь\\Desktop\\\\Zelmora.lnk"},
        {L"", L"\\Zelmora.lnk"},
    };
    for (const auto& [desktop, link] : samples)
        WIN_CHECK_EQ(utf8(ShortcutPath(desktop).native()), utf8(link));
}

// Sets the "Desktop" value for one case and puts the user's own value back.
class DesktopValue {
public:
    // Opens the key and keeps the old value with its type and byte size, so that an expandable
    // string goes back as one and not as plain text.
    DesktopValue() {
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                        nullptr);
        DWORD size = sizeof m_saved;
        m_had = RegQueryValueExW(m_key, L"Desktop", nullptr, &m_savedType,
                                 reinterpret_cast<BYTE*>(m_saved), &size) == ERROR_SUCCESS;
        m_savedSize = size;
    }
    // Where the constructor read no value, the one a case has set is deleted instead.
    ~DesktopValue() {
        if (m_had)
            RegSetValueExW(m_key, L"Desktop", 0, m_savedType, reinterpret_cast<BYTE*>(m_saved),
                           m_savedSize);
        else
            RegDeleteValueW(m_key, L"Desktop");
        RegCloseKey(m_key);
    }
    // A copy would restore the value and close the same key handle a second time.
    DesktopValue(const DesktopValue&) = delete;
    DesktopValue& operator=(const DesktopValue&) = delete;

    void setText(DWORD type, const std::wstring& text) {
        // Registry sizes are in bytes and include the terminator, so an empty text is stored as 2
        // bytes.
        RegSetValueExW(m_key, L"Desktop", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    // Stores a type that cannot be a folder path.
    void setNumber(DWORD number) {
        RegSetValueExW(m_key, L"Desktop", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
    }
    void remove() { RegDeleteValueW(m_key, L"Desktop"); }

private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    HKEY m_key = nullptr;
    bool m_had = false;
    DWORD m_savedType = 0;
    DWORD m_savedSize = 0;
    wchar_t m_saved[4096] = {};
};

std::string registryFolder() {
    const std::optional<std::u16string> folder = DesktopFolderFromRegistry();
    WIN_CHECK(folder.has_value());
    // Both character types are 16 bits wide on Windows, so the code units are copied one to one.
    return utf8(std::wstring(folder->begin(), folder->end()));
}

// An empty text and an absent value both give an empty folder, while a value of the wrong type
// gives no folder at all.
void readsDesktopFolderFromRegistry() {
    DesktopValue value;
    value.setText(REG_SZ, L"D:\\Пользователи\\Рабочий стол");
    WIN_CHECK_EQ(registryFolder(), utf8(L"D:\\Пользователи\\Рабочий стол"));
    // An expandable value is read as it is stored.
    value.setText(REG_EXPAND_SZ, L"%USERPROFILE%\\Desktop");
    WIN_CHECK_EQ(registryFolder(), std::string("%USERPROFILE%\\Desktop"));
    value.setText(REG_SZ, L"");
    WIN_CHECK_EQ(registryFolder(), std::string());
    value.remove();
    WIN_CHECK_EQ(registryFolder(), std::string());
    value.setNumber(7);
    WIN_CHECK(!DesktopFolderFromRegistry().has_value());
}

// An empty desktop value puts the shortcut at the root of the current drive.
void emptyDesktopValueWritesAtDriveRoot() {
    const ProgramFolder program;
    DesktopValue value;
    value.setText(REG_SZ, L"");
    const std::optional<std::u16string> folder = DesktopFolderFromRegistry();
    WIN_CHECK(folder.has_value() && folder->empty());
    // The path names no drive, so where it leads depends on the current directory when the link is
    // written.
    const std::filesystem::path link = ShortcutPath(std::filesystem::path(*folder));
    WIN_CHECK_EQ(utf8(link.native()), std::string("\\Zelmora.lnk"));

    // The program folder is on the prefix's drive C:, never the host's root.
    wchar_t saved[MAX_PATH * 2];
    GetCurrentDirectoryW(DWORD(std::size(saved)), saved);
    // Moving into the program folder makes its drive the current one, which settles where the link
    // lands.
    WIN_CHECK(SetCurrentDirectoryW(program.folder.c_str()));
    // The first two characters are the drive, so a folder on C: gives C:\Zelmora.lnk, the full
    // name of the same file.
    const std::wstring atRoot = program.folder.substr(0, 2) + L"\\Zelmora.lnk";
    // Looked up before writing, since a link found afterwards could not be told from one that was
    // already there.
    const bool existed = FileExists(atRoot);
    const bool written =
        !existed && CreateShellLink(link, program.target, program.workingDirectory);
    // The directory belongs to the whole process, so it is put back before the results are
    // checked.
    SetCurrentDirectoryW(saved);
    WIN_CHECK(!existed);
    // Removed again whatever the checks below find.
    const std::unique_ptr<const wchar_t, BOOL (*)(const wchar_t*)> removal(atRoot.c_str(),
                                                                           DeleteFileW);
    WIN_CHECK(written);
    WIN_CHECK(FileExists(atRoot));
    // Read by its full name, as the current directory has changed back by now.
    WIN_CHECK_EQ(utf8(readLink(atRoot).path), utf8(program.target));
}

} // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The result is kept so that COM is closed after the last case and before the exit code is
    // returned.
    const int result = RunWinTests({
        {"writes a missing link", writesMissingLink},
        {"leaves a present file alone", leavesPresentFileAlone},
        {"creates no missing folder", missingFolderIsNotCreated},
        {"link path adds the separator always", shortcutPathAddsSeparatorAlways},
        {"reads the desktop folder from the registry", readsDesktopFolderFromRegistry},
        {"empty desktop value writes at the drive root", emptyDesktopValueWritesAtDriveRoot},
    });
    CoUninitialize();
    return result;
}
