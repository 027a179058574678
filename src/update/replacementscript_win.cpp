#include "update/replacementscript.h"

#include "common/widetext_win.h"
#include "update/updatelock.h"

#include <string_view>

namespace {

// Owns one kernel handle.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle() {
        if (valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Gives up ownership: the handle stays open for the rest of the process.
    void keepOpen() { m_handle = nullptr; }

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

// A file as the script names it: the short form of its folder, its own name.
std::wstring shortFile(const std::filesystem::path& file) {
    return shortDirectory(file.parent_path()) + file.filename().native();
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

bool sameDirectory(const std::filesystem::path& a, const std::filesystem::path& b) {
    return CompareStringOrdinal(withoutTrailingSeparators(a.native()).c_str(), -1,
                                withoutTrailingSeparators(b.native()).c_str(), -1,
                                TRUE) == CSTR_EQUAL;
}

// Exists for exactly as long as the program runs: the program opens it with
// delete-on-close, so the system removes it when the process has ended.
std::filesystem::path runningMarker(const ReplacementScript& script) {
    std::filesystem::path marker = script.scriptPath;
    marker.replace_extension(L".running");
    return marker;
}

// A folder named by its network path (\\server\share\...): the command
// interpreter cannot work in it and would start in the Windows folder, never
// find the script, and the program would end at every start for nothing. A
// network drive letter is an ordinary folder to it.
bool isNetworkPath(const std::wstring& path) {
    const auto startsWith = [&path](const wchar_t* prefix) { return path.rfind(prefix, 0) == 0; };
    if (path.size() >= 8 && (_wcsnicmp(path.c_str(), L"\\\\?\\UNC\\", 8) == 0 ||
                             _wcsnicmp(path.c_str(), L"\\\\.\\UNC\\", 8) == 0))
        return true;
    if (startsWith(L"\\\\?\\") || startsWith(L"\\\\.\\"))
        return false;
    return startsWith(L"\\\\") || startsWith(L"//");
}

} // namespace

std::string ReplacementScriptText(const ReplacementScript& script) {
    for (const char c : script.version)
        if ((c < '0' || c > '9') && c != '.')
            return {};

    const std::wstring exePath = shortFile(script.executable);
    const std::wstring exe = batchQuoted(exePath);
    const std::wstring exeNew = batchQuoted(exePath + L".new");
    const std::wstring verified = batchQuoted(shortFile(script.verifiedExecutable));
    const std::wstring recordPath = shortFile(script.installRecord);
    const std::wstring record = batchQuoted(recordPath);
    const std::wstring recordNew = batchQuoted(recordPath + L".new");
    const std::wstring marker = batchQuoted(shortFile(runningMarker(script)));
    const bool hasQuitMarker = !script.quitMarker.empty();
    const std::wstring quitting = hasQuitMarker ? batchQuoted(shortFile(script.quitMarker)) : L"";
    const std::wstring downloads = shortDirectory(script.downloadDirectory);
    const std::wstring version(script.version.begin(), script.version.end());

    // ping is the one pause every Windows has; -n N waits N - 1 seconds.
    const long long pauseSeconds =
        script.pause.count() > 1000 ? (script.pause.count() + 999) / 1000 : 1;
    const long long tries =
        (script.waitLimit.count() + pauseSeconds * 1000 - 1) / (pauseSeconds * 1000);
    // Named in full: the current folder, the application's, holds downloaded files.
    const std::wstring pause = L"\"%SystemRoot%\\System32\\ping.exe\" -n " +
                               std::to_wstring(pauseSeconds + 1) + L" 127.0.0.1 >nul";

    std::wstring text;
    const auto line = [&text](const std::wstring& content) { text += content + L"\r\n"; };
    line(L"set /a Tries=" + std::to_wstring(tries));
    line(L":Repeat");
    line(L"if not exist " + marker + L" goto Ended");
    // Counted only once the program is on its way out: one that shows a box
    // waits for its user, however long.
    line(hasQuitMarker ? L"if not exist " + quitting + L" goto Pause" : L"goto Pause");
    line(L"if " + std::wstring(L"%Tries%") + L" leq 0 goto GiveUp");
    line(L"set /a Tries-=1");
    line(L":Pause");
    line(pause);
    line(L"goto Repeat");
    line(L":Ended");
    if (hasQuitMarker)
        line(L"if exist " + quitting + L" del /f /q " + quitting);
    // Copied beside the old program and renamed over it: the old one stays
    // whole when either step fails. The rename is tried a few times, as the
    // file of a program that has just ended may still be held for a moment.
    line(L"set Outcome=failed");
    line(L"set /a Moves=5");
    line(L"(call )");
    line(L"copy /y " + verified + L" " + exeNew + L" >nul 2>nul");
    line(L"if errorlevel 1 goto Record");
    line(L":Move");
    line(L"(call )");
    line(L"move /y " + exeNew + L" " + exe + L" >nul 2>nul");
    line(L"if not errorlevel 1 goto Installed");
    line(L"set /a Moves-=1");
    line(L"if %Moves% leq 0 goto Record");
    line(pause);
    line(L"goto Move");
    line(L":Installed");
    line(L"set Outcome=installed");
    line(L":Record");
    line(L"if exist " + exeNew + L" del /f /q " + exeNew);
    line(L">" + recordNew + L" echo " + version);
    line(L">>" + recordNew + L" echo %Outcome%");
    line(L">>" + recordNew + L" echo attempts " + std::to_wstring(script.attempt));
    line(L"move /y " + recordNew + L" " + record + L" >nul 2>nul");
    // Emptied before the start: the new program downloads into it at once.
    const std::filesystem::path verifiedDirectory = script.verifiedExecutable.parent_path();
    if (!sameDirectory(verifiedDirectory, script.downloadDirectory) &&
        sameDirectory(verifiedDirectory.parent_path(), script.downloadDirectory))
        line(L"rd /s /q " + batchQuoted(shortDirectory(verifiedDirectory)) + L" 2>nul");
    line(L"del \"" + batchText(downloads) + L"\\*.*\" /F /Q");
    // One line, read whole before it runs: the script is gone by then. The
    // interpreter ends right after the start, and with it its hold on the lock.
    line(L"del  update.cmd /F /Q & start \"\" " + exe + L" & exit");
    line(L":GiveUp");
    if (hasQuitMarker)
        line(L"if exist " + quitting + L" del /f /q " + quitting);
    line(L"del  update.cmd /F /Q & exit");

    // The command interpreter reads a batch file in the console's code page,
    // the OEM one, not the ANSI one. A character that code page lacks would
    // turn into "?", a wildcard for del: no script then.
    BOOL usedDefault = FALSE;
    const UINT codePage = GetOEMCP();
    std::string bytes = WideToCodePage(
        text, codePage, IsUnicodeCodePage(codePage) ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
        &usedDefault);
    if (usedDefault)
        return {};
    return bytes;
}

std::string ReplacementScriptProblem(const std::filesystem::path& applicationDirectory) {
    if (!isNetworkPath(applicationDirectory.native()))
        return {};
    return WideToCodePage(L"программа запущена из сетевой папки, а командная строка "
                          L"не работает в такой папке. Скопируйте программу на диск "
                          L"этого компьютера или подключите папку как сетевой диск.",
                          CP_ACP, 0, nullptr);
}

ScriptStart StartReplacementScript(const ReplacementScript& script, const UpdateLock& lock) {
    if (std::string problem = ReplacementScriptProblem(script.applicationDirectory);
        !problem.empty())
        return {false, std::move(problem)};
    // The marker: kept open, not inherited, until this process ends.
    Handle marker(CreateFileW(runningMarker(script).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!marker.valid())
        return {false, SystemMessage(GetLastError())};

    std::wstring system(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(system.data(), UINT(system.size()));
    if (length == 0 || length >= system.size())
        return {false, SystemMessage(GetLastError())};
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
    // Nothing is inherited; the lock is given to the interpreter before it
    // runs, as a handle its own children do not inherit, so it ends with it.
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr,
                        directory.c_str(), &startup, &process))
        return {false, SystemMessage(GetLastError())};
    const Handle processHandle(process.hProcess);
    const Handle threadHandle(process.hThread);
    HANDLE given = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(lock.nativeHandle()),
                         process.hProcess, &given, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        const DWORD error = GetLastError();
        TerminateProcess(process.hProcess, 1);
        return {false, SystemMessage(error)};
    }
    if (ResumeThread(process.hThread) == DWORD(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(process.hProcess, 1);
        return {false, SystemMessage(error)};
    }
    marker.keepOpen();
    return {true, {}};
}
