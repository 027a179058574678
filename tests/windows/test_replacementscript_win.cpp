// update.cmd: its exact bytes under the Russian code pages (ANSI 1251, OEM 866), and the
// script run by the command interpreter against a program that ends late,
// one that never ends, and the real hidden start.

#include "update/replacementscript.h"
#include "update/updatelock.h"
#include "wincheck.h"
#include "winfiles.h"

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The old program's name: Cyrillic letters, a blank and a "%".
const std::wstring kExeName = L"Зелмора 100%.exe";
// As the script holds it: in the OEM code page 866 that goes with the ANSI
// code page 1251, the one the command interpreter reads, "%" doubled.
const std::string kExeNameBytes = "\x87\xA5\xAB\xAC\xAE\xE0\xA0 100%%.exe";

std::string ascii(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
        WIN_CHECK(c > 0x20 && c < 0x7f);
        bytes += char(c);
    }
    return bytes;
}

std::wstring shortForm(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    WIN_CHECK(length > 0 && length < MAX_PATH);
    return std::wstring(buffer, length);
}

// An application folder with blanks and Cyrillic letters and its Temp folder.
struct Application {
    std::wstring folder = TempFolder(L"Папка с пробелами");
    std::wstring downloads = folder + L"\\Temp";
    std::wstring exe = folder + L"\\" + kExeName;
    std::wstring newExe = downloads + L"\\zelmora.tmp";
    std::wstring scriptPath = folder + L"\\update.cmd";

    Application() { CreateDirectoryW(downloads.c_str(), nullptr); }

    ReplacementScript script() const {
        ReplacementScript script;
        script.scriptPath = scriptPath;
        script.applicationDirectory = folder + L"\\";
        script.executable = exe;
        script.verifiedExecutable = newExe;
        script.downloadDirectory = downloads;
        script.pid = 4242;
        return script;
    }
};

void exactBytes() {
    const Application application;
    const std::string app = ascii(shortForm(application.folder + L"\\"));
    const std::string temp = ascii(shortForm(application.downloads + L"\\"));
    WIN_CHECK(app.back() == '\\' && temp.back() == '\\');

    const std::string exe = "\"" + app + kExeNameBytes + "\"";
    const std::string expected = "set /a Tries=60\r\n"
                                 ":Repeat\r\n"
                                 "del " +
                                 exe +
                                 "\r\n"
                                 "if exist " +
                                 exe +
                                 " set /a Tries-=1\r\n"
                                 "if exist " +
                                 exe +
                                 " if %Tries% leq 0 goto GiveUp\r\n"
                                 "if exist " +
                                 exe +
                                 " ping -n 2 127.0.0.1 >nul\r\n"
                                 "if exist " +
                                 exe +
                                 " goto Repeat\r\n"
                                 "copy \"" +
                                 temp + "zelmora.tmp\" " + exe +
                                 "\r\n"
                                 "del \"" +
                                 temp +
                                 "\\*.*\" /F /Q\r\n"
                                 "start \"\" " +
                                 exe +
                                 "\r\n"
                                 "del  update.cmd /F /Q\r\n"
                                 ":GiveUp\r\n"
                                 "del  update.cmd /F /Q\r\n";
    WIN_CHECK_EQ(ReplacementScriptText(application.script()), expected);
}

void boundFollowsWaitLimit() {
    const Application application;
    ReplacementScript script = application.script();
    const std::vector<std::tuple<std::chrono::milliseconds, std::chrono::milliseconds, std::string>>
        samples = {
            {60000ms, 200ms, "set /a Tries=60\r\n"},
            {2500ms, 1000ms, "set /a Tries=3\r\n"},
            {10000ms, 2000ms, "set /a Tries=5\r\n"},
            {0ms, 200ms, "set /a Tries=0\r\n"},
        };
    for (const auto& [limit, pause, first] : samples) {
        script.waitLimit = limit;
        script.pause = pause;
        const std::string text = ReplacementScriptText(script);
        WIN_CHECK_EQ(text.substr(0, first.size()), first);
    }
    script.pause = 2000ms;
    WIN_CHECK(ReplacementScriptText(script).find(" ping -n 3 127.0.0.1 >nul\r\n") !=
              std::string::npos);
}

// A "?" in place of a missing letter would be a wildcard for del.
void refusesPathOutsideCodePage() {
    const Application application;
    ReplacementScript script = application.script();
    script.executable = application.folder + L"\\zelmora\u4e2d.exe";
    WIN_CHECK_EQ(ReplacementScriptText(script), std::string());
}

class Process {
public:
    Process(const std::wstring& exe, const std::wstring& arguments) {
        std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        WIN_CHECK(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &process));
        CloseHandle(process.hThread);
        m_handle = process.hProcess;
    }
    ~Process() {
        if (running())
            TerminateProcess(m_handle, 1);
        WaitForSingleObject(m_handle, 5000);
        CloseHandle(m_handle);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running() const { return WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT; }
    bool waitForEnd(DWORD milliseconds) const {
        return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle = nullptr;
};

template <typename Condition> bool waitUntil(Condition condition, DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() > end)
            return false;
        Sleep(100);
    }
    return true;
}

// The old program and the new one are the dummy program; the new one carries
// bytes of its own at the end so the two files differ.
struct Replacement : Application {
    std::string oldBytes = ReadBytes(ExecutableFolder() + L"\\zelmora_win_dummy.exe");
    std::string newBytes = oldBytes + "\r\nthe new build\r\n";
    std::wstring started = folder + L"\\started.txt";

    Replacement() {
        WIN_CHECK(oldBytes.size() > 1000);
        WIN_CHECK(WriteBytes(exe, oldBytes));
        WIN_CHECK(WriteBytes(newExe, newBytes));
        WIN_CHECK(WriteBytes(downloads + L"\\ftversion.txt", "1.0.0.14\r\n\r\n"));
    }

    void writeAndStart(const ReplacementScript& script) const {
        const std::string text = ReplacementScriptText(script);
        WIN_CHECK(!text.empty());
        WIN_CHECK(WriteBytes(scriptPath, text));
        const std::optional<UpdateLock> lock = UpdateLock::TryTake(folder + L"\\update.lock");
        WIN_CHECK(lock.has_value());
        WIN_CHECK(StartReplacementScript(script, *lock).started);
    }
};

void replacesOnceTheOldProgramEnds() {
    const Replacement replacement;
    const Process old(replacement.exe, L"wait 6000");
    ReplacementScript script = replacement.script();
    script.pause = 1000ms;
    replacement.writeAndStart(script);

    // While the old program runs, the script waits and replaces nothing.
    Sleep(3000);
    WIN_CHECK(old.running());
    WIN_CHECK(FileExists(replacement.scriptPath));
    WIN_CHECK(ReadBytes(replacement.exe) == replacement.oldBytes);
    WIN_CHECK(!FileExists(replacement.started));

    WIN_CHECK(old.waitForEnd(20000));
    WIN_CHECK(waitUntil([&] { return !FileExists(replacement.scriptPath); }, 60000));
    WIN_CHECK(waitUntil([&] { return FileExists(replacement.started); }, 30000));
    WIN_CHECK(ReadBytes(replacement.exe) == replacement.newBytes);
    WIN_CHECK(FilesIn(replacement.downloads).empty());
    // The new program found the download folder already emptied and ran in
    // the application folder.
    WIN_CHECK_EQ(ReadBytes(replacement.started),
                 std::string("downloads empty\r\nruns in its folder\r\n"));
}

void givesUpWhenTheOldProgramStays() {
    const Replacement replacement;
    const Process old(replacement.exe, L"wait 60000");
    ReplacementScript script = replacement.script();
    script.waitLimit = 3000ms;
    script.pause = 1000ms;
    replacement.writeAndStart(script);

    WIN_CHECK(waitUntil([&] { return !FileExists(replacement.scriptPath); }, 40000));
    WIN_CHECK(old.running());
    WIN_CHECK(ReadBytes(replacement.exe) == replacement.oldBytes);
    WIN_CHECK(!FileExists(replacement.started));
    WIN_CHECK(FileExists(replacement.newExe));
}

} // namespace

int main() {
    return RunWinTests({
        {"runs with code pages 1251 and 866",
         [] {
             WIN_CHECK_EQ(static_cast<long long>(GetACP()), 1251LL);
             WIN_CHECK_EQ(static_cast<long long>(GetOEMCP()), 866LL);
         }},
        {"exact bytes", exactBytes},
        {"bound follows the wait limit", boundFollowsWaitLimit},
        {"refuses a path outside the code page", refusesPathOutsideCodePage},
        {"replaces once the old program ends", replacesOnceTheOldProgramEnds},
        {"gives up when the old program stays", givesUpWhenTheOldProgramStays},
    });
}
