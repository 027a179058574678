#include "update/replacementscript.h"

#include "common/widetext_win.h"
#include "update/updatelock.h"

#include <string>
#include <string_view>

namespace {

// Owns one kernel handle.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

private:
    HANDLE m_handle;
};

std::wstring withoutTrailingSeparators(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

// The short (8.3) form of a directory, ending in "\". The long form stands in
// when the system has no short form for it.
std::wstring shortDirectory(const std::filesystem::path& directory) {
    const std::wstring path = withoutTrailingSeparators(directory.native()) + L"\\";
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return path;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

// A path inside a batch line: "%" would start a variable reference there.
std::wstring batchText(std::wstring_view path) {
    std::wstring text;
    for (const wchar_t c : path) {
        text += c;
        if (c == L'%')
            text += L'%';
    }
    return text;
}

std::wstring batchQuoted(std::wstring_view path) {
    return L"\"" + batchText(path) + L"\"";
}

} // namespace

std::string ReplacementScriptText(const ReplacementScript& script) {
    const std::wstring exe = batchQuoted(shortDirectory(script.applicationDirectory) +
                                         script.executable.filename().native());
    const std::wstring newFile =
        batchQuoted(shortDirectory(script.verifiedExecutable.parent_path()) +
                    script.verifiedExecutable.filename().native());
    const std::wstring downloads = shortDirectory(script.downloadDirectory);

    // ping is the one pause every Windows has; -n N waits N - 1 seconds.
    const long long pauseSeconds =
        script.pause.count() > 1000 ? (script.pause.count() + 999) / 1000 : 1;
    const long long tries =
        (script.waitLimit.count() + pauseSeconds * 1000 - 1) / (pauseSeconds * 1000);

    // The wait loop's "del" fails while the old program still runs from its file.
    std::wstring text;
    const auto line = [&text](const std::wstring& content) { text += content + L"\r\n"; };
    line(L"set /a Tries=" + std::to_wstring(tries));
    line(L":Repeat");
    line(L"del " + exe);
    line(L"if exist " + exe + L" set /a Tries-=1");
    line(L"if exist " + exe + L" if %Tries% leq 0 goto GiveUp");
    line(L"if exist " + exe + L" ping -n " + std::to_wstring(pauseSeconds + 1) +
         L" 127.0.0.1 >nul");
    line(L"if exist " + exe + L" goto Repeat");
    line(L"copy " + newFile + L" " + exe);
    // Emptied before the start: the new program downloads into it at once.
    line(L"del \"" + batchText(downloads) + L"\\*.*\" /F /Q");
    // start: a batch file waits for a program it runs, and the new program
    // may write a script of its own under this name.
    line(L"start \"\" " + exe);
    line(L"del  update.cmd /F /Q");
    line(L":GiveUp");
    line(L"del  update.cmd /F /Q");

    // The command interpreter reads a batch file in the console's code page,
    // the OEM one, not the ANSI one. A character that code page lacks would
    // turn into "?", a wildcard for del: no script then.
    BOOL usedDefault = FALSE;
    std::string bytes = WideToCodePage(text, GetOEMCP(), WC_NO_BEST_FIT_CHARS, &usedDefault);
    if (usedDefault)
        return {};
    return bytes;
}

// The update lock is not handed on yet: update.cmd cannot close an inherited
// handle before it starts the new program, which would keep the lock.
ScriptStart StartReplacementScript(const ReplacementScript& script, const UpdateLock&) {
    const auto failed = [](const char* what) {
        return ScriptStart{false,
                           std::string(what) + " failed, error " + std::to_string(GetLastError())};
    };
    std::wstring system(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(system.data(), UINT(system.size()));
    if (length == 0 || length >= system.size())
        return failed("GetSystemDirectoryW");
    system.resize(length);
    const std::wstring interpreter = system + L"\\cmd.exe";
    const std::wstring directory =
        withoutTrailingSeparators(script.applicationDirectory.native()) + L"\\";
    // Started by its relative name in the application directory, so the
    // command line carries no blank, "%" or other letter the interpreter reads.
    std::wstring commandLine = L"cmd.exe /d /c .\\" + script.scriptPath.filename().native();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, directory.c_str(),
                        &startup, &process))
        return failed("CreateProcessW");
    const Handle processHandle(process.hProcess);
    const Handle threadHandle(process.hThread);
    return {true, {}};
}
