// update.cmd: its exact bytes under the Russian code pages (ANSI 1251, OEM
// 866), and the real thing: an old program that takes the update lock,
// starts the script hidden and ends late, the script run by the command
// interpreter, and the new program it starts.

#include "update/replacementscript.h"
#include "update/updatelock.h"
#include "wincheck.h"
#include "winfiles.h"

#include <chrono>
#include <optional>
#include <tuple>

namespace {

using namespace std::chrono_literals;

// The program's name: Cyrillic letters, a blank and a "%".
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

// An application folder with blanks and Cyrillic letters, its Temp folder
// and the private folder of the verified download in it.
struct Application {
    std::wstring folder = TempFolder(L"Папка с пробелами");
    std::wstring downloads = folder + L"\\Temp";
    std::wstring verifiedFolder = downloads + L"\\verified-1";
    std::wstring exe = folder + L"\\" + kExeName;
    std::wstring verified = verifiedFolder + L"\\zelmora.tmp";
    std::wstring scriptPath = folder + L"\\update.cmd";
    std::wstring record = folder + L"\\lastupdate.txt";

    Application() {
        CreateDirectoryW(downloads.c_str(), nullptr);
        CreateDirectoryW(verifiedFolder.c_str(), nullptr);
    }

    ReplacementScript script() const {
        ReplacementScript script;
        script.scriptPath = scriptPath;
        script.applicationDirectory = folder + L"\\";
        script.executable = exe;
        script.verifiedExecutable = verified;
        script.downloadDirectory = downloads;
        script.installRecord = record;
        script.version = "1.0.0.14";
        script.quitMarker = folder + L"\\update.quitting";
        script.pid = 4242;
        return script;
    }
};

void exactBytes() {
    const Application application;
    const std::string app = ascii(shortForm(application.folder + L"\\"));
    const std::string temp = ascii(shortForm(application.downloads + L"\\"));
    const std::string verified = ascii(shortForm(application.verifiedFolder + L"\\"));
    WIN_CHECK(app.back() == '\\' && temp.back() == '\\' && verified.back() == '\\');

    const std::string exe = "\"" + app + kExeNameBytes + "\"";
    const std::string exeNew = "\"" + app + kExeNameBytes + ".new\"";
    const std::string recordNew = "\"" + app + "lastupdate.txt.new\"";
    const std::string quitting = "\"" + app + "update.quitting\"";
    const std::string pause = "\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 >nul\r\n";
    const std::string expected = "set /a Tries=60\r\n"
                                 ":Repeat\r\n"
                                 "if not exist \"" +
                                 app +
                                 "update.running\" goto Ended\r\n"
                                 "if not exist " +
                                 quitting +
                                 " goto Pause\r\n"
                                 "if %Tries% leq 0 goto GiveUp\r\n"
                                 "set /a Tries-=1\r\n"
                                 ":Pause\r\n" +
                                 pause +
                                 "goto Repeat\r\n"
                                 ":Ended\r\n"
                                 "if exist " +
                                 quitting + " del /f /q " + quitting +
                                 "\r\n"
                                 "set Outcome=failed\r\n"
                                 "set /a Moves=5\r\n"
                                 "(call )\r\n"
                                 "copy /y \"" +
                                 verified + "zelmora.tmp\" " + exeNew +
                                 " >nul 2>nul\r\n"
                                 "if errorlevel 1 goto Record\r\n"
                                 ":Move\r\n"
                                 "(call )\r\n"
                                 "move /y " +
                                 exeNew + " " + exe +
                                 " >nul 2>nul\r\n"
                                 "if not errorlevel 1 goto Installed\r\n"
                                 "set /a Moves-=1\r\n"
                                 "if %Moves% leq 0 goto Record\r\n" +
                                 pause +
                                 "goto Move\r\n"
                                 ":Installed\r\n"
                                 "set Outcome=installed\r\n"
                                 ":Record\r\n"
                                 "if exist " +
                                 exeNew + " del /f /q " + exeNew +
                                 "\r\n"
                                 ">" +
                                 recordNew +
                                 " echo 1.0.0.14\r\n"
                                 ">>" +
                                 recordNew +
                                 " echo %Outcome%\r\n"
                                 ">>" +
                                 recordNew +
                                 " echo attempts 1\r\n"
                                 "move /y " +
                                 recordNew + " \"" + app +
                                 "lastupdate.txt\" >nul 2>nul\r\n"
                                 "rd /s /q \"" +
                                 verified +
                                 "\" 2>nul\r\n"
                                 "del \"" +
                                 temp +
                                 "\\*.*\" /F /Q\r\n"
                                 "del  update.cmd /F /Q & start \"\" " +
                                 exe +
                                 " & exit\r\n"
                                 ":GiveUp\r\n"
                                 "if exist " +
                                 quitting + " del /f /q " + quitting +
                                 "\r\n"
                                 "del  update.cmd /F /Q & exit\r\n";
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
    WIN_CHECK(ReplacementScriptText(script).find(
                  "\r\n\"%SystemRoot%\\System32\\ping.exe\" -n 3 127.0.0.1 >nul\r\n") !=
              std::string::npos);
}

// A "?" in place of a missing letter would be a wildcard for del; a version
// is written into the script as it stands.
void refusesWhatTheScriptCannotHold() {
    const Application application;
    ReplacementScript script = application.script();
    script.executable = application.folder + L"\\zelmora\u4e2d.exe";
    WIN_CHECK_EQ(ReplacementScriptText(script), std::string());
    script = application.script();
    for (const char* version : {"1.0.0.14 & del *", "1.0.0.14%", "1.0.0.14\r\n"}) {
        script.version = version;
        WIN_CHECK_EQ(ReplacementScriptText(script), std::string());
    }
}

// From a folder named by its network path the interpreter would start in the
// Windows folder and never find the script: the start is refused with a
// reason before anything is opened there.
void refusesANetworkFolder() {
    const Application application;
    const std::optional<UpdateLock> lock =
        UpdateLock::TryTake(application.folder + L"\\update.lock");
    WIN_CHECK(lock.has_value());
    WIN_CHECK(ReplacementScriptProblem(application.folder + L"\\").empty());
    WIN_CHECK(ReplacementScriptProblem(L"Z:\\Zelmora\\").empty());
    for (const std::wstring folder :
         {L"\\\\server\\share\\Zelmora\\", L"//server/share/Zelmora/",
          L"\\\\?\\UNC\\server\\share\\Zelmora\\", L"\\\\?\\unc\\server\\share\\Zelmora\\",
          L"\\\\.\\UNC\\server\\share\\Zelmora\\"}) {
        WIN_CHECK(!ReplacementScriptProblem(folder).empty());
        ReplacementScript script = application.script();
        script.applicationDirectory = folder;
        const ScriptStart start = StartReplacementScript(script, *lock);
        WIN_CHECK(!start.started);
        WIN_CHECK(start.error.find("\xf1\xe5\xf2\xe5\xe2\xee\xe9") !=
                  std::string::npos); // "сетевой"
    }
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
    long long exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(m_handle, &code);
        return code;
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
    std::wstring lockFile = folder + L"\\update.lock";

    Replacement() {
        WIN_CHECK(oldBytes.size() > 1000);
        WIN_CHECK(WriteBytes(exe, oldBytes));
        WIN_CHECK(WriteBytes(verified, newBytes));
        WIN_CHECK(WriteBytes(downloads + L"\\ftversion.txt", "1.0.0.14\r\n\r\n"));
    }

    bool lockHeld() const { return !UpdateLock::TryTake(lockFile).has_value(); }
};

void replacesOnceTheOldProgramEnds() {
    const Replacement replacement;
    // It lives longer than the script's bound: the bound counts only once
    // the program is on its way out.
    const Process old(replacement.exe, L"update 6000 1000");

    WIN_CHECK(waitUntil([&] { return FileExists(replacement.scriptPath); }, 10000));
    // While the old program runs, the script waits, replaces nothing and
    // holds the update lock.
    Sleep(2500);
    WIN_CHECK(old.running());
    WIN_CHECK(FileExists(replacement.scriptPath));
    WIN_CHECK(replacement.lockHeld());
    WIN_CHECK(ReadBytes(replacement.exe) == replacement.oldBytes);
    WIN_CHECK(!FileExists(replacement.started));

    WIN_CHECK(old.waitForEnd(20000));
    WIN_CHECK_EQ(old.exitCode(), 0LL);
    WIN_CHECK(waitUntil([&] { return !FileExists(replacement.scriptPath); }, 60000));
    WIN_CHECK(waitUntil([&] { return FileExists(replacement.started); }, 30000));
    WIN_CHECK(ReadBytes(replacement.exe) == replacement.newBytes);
    WIN_CHECK(!FileExists(replacement.exe + L".new"));
    WIN_CHECK_EQ(ReadBytes(replacement.record),
                 std::string("1.0.0.14\r\ninstalled\r\nattempts 1\r\n"));
    WIN_CHECK(FilesIn(replacement.downloads).empty());
    // The new program found the download folder emptied and the lock free,
    // and ran in the application folder.
    WIN_CHECK_EQ(ReadBytes(replacement.started),
                 std::string("downloads empty\r\nruns in its folder\r\nlock free\r\n"));
}

void keepsTheOldProgramWhenTheCopyFails() {
    const Replacement replacement;
    WIN_CHECK(DeleteFileW(replacement.verified.c_str()));
    const Process old(replacement.exe, L"update 2000 60000");

    WIN_CHECK(old.waitForEnd(20000));
    WIN_CHECK_EQ(old.exitCode(), 0LL);
    WIN_CHECK(waitUntil([&] { return !FileExists(replacement.scriptPath); }, 60000));
    WIN_CHECK(waitUntil([&] { return FileExists(replacement.started); }, 30000));
    // The old program, whole, started again.
    WIN_CHECK(ReadBytes(replacement.exe) == replacement.oldBytes);
    WIN_CHECK(!FileExists(replacement.exe + L".new"));
    WIN_CHECK_EQ(ReadBytes(replacement.record),
                 std::string("1.0.0.14\r\nfailed\r\nattempts 1\r\n"));
    WIN_CHECK(FilesIn(replacement.downloads).empty());
}

// A program that has said it is on its way out (the quit marker) and then
// does not end.
void givesUpWhenTheOldProgramStays() {
    const Replacement replacement;
    const Process old(replacement.exe, L"update 60000 3000 quitting");

    WIN_CHECK(waitUntil([&] { return FileExists(replacement.scriptPath); }, 10000));
    WIN_CHECK(waitUntil([&] { return !FileExists(replacement.scriptPath); }, 40000));
    WIN_CHECK(old.running());
    WIN_CHECK(ReadBytes(replacement.exe) == replacement.oldBytes);
    WIN_CHECK(!FileExists(replacement.started));
    WIN_CHECK(!FileExists(replacement.record));
    WIN_CHECK(FileExists(replacement.verified));
    WIN_CHECK(!FileExists(replacement.folder + L"\\update.quitting"));
}

// A lock file left read-only (by another user's run, or copied from a CD)
// still serves: the lock is the open handle, and reading is enough for it.
void readOnlyLockFileStillLocks() {
    const Application application;
    const std::wstring lockFile = application.folder + L"\\update.lock";
    WIN_CHECK(WriteBytes(lockFile, ""));
    WIN_CHECK(SetFileAttributesW(lockFile.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        const UpdateLock::Attempt first = UpdateLock::Take(lockFile);
        WIN_CHECK(first.lock.has_value());
        WIN_CHECK(first.openError.empty());
        // Held: another copy gets no lock, and no error either.
        const UpdateLock::Attempt second = UpdateLock::Take(lockFile);
        WIN_CHECK(!second.lock.has_value());
        WIN_CHECK(second.openError.empty());
    }
    WIN_CHECK(UpdateLock::TryTake(lockFile).has_value());
    WIN_CHECK(SetFileAttributesW(lockFile.c_str(), FILE_ATTRIBUTE_NORMAL));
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
        {"refuses what the script cannot hold", refusesWhatTheScriptCannotHold},
        {"refuses a network folder", refusesANetworkFolder},
        {"replaces once the old program ends", replacesOnceTheOldProgramEnds},
        {"keeps the old program when the copy fails", keepsTheOldProgramWhenTheCopyFails},
        {"gives up when the old program stays", givesUpWhenTheOldProgramStays},
        {"a read-only lock file still locks", readOnlyLockFileStillLocks},
    });
}
