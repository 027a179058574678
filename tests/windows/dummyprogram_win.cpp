// Stands in for the program during the replacement tests.
//   update WAIT LIMIT [quitting]
//                      the old program: takes the update lock, writes and
//                      starts update.cmd as the update does, then runs on for
//                      WAIT milliseconds; the script waits at most LIMIT once
//                      the program is on its way out, which with "quitting"
//                      it says at once.
//   (no arguments)     the new program: writes "started.txt" beside itself,
//                      telling whether the download folder was empty, whether
//                      it runs in its folder and whether the update lock is free.

#include "update/replacementscript.h"
#include "update/updatelock.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring ownPath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(MAX_PATH * 4));
    return std::wstring(path, length);
}

std::wstring ownFolder() {
    const std::wstring full = ownPath();
    return full.substr(0, full.find_last_of(L'\\'));
}

bool folderIsEmpty(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    bool empty = true;
    do {
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0)
            empty = false;
    } while (empty && FindNextFileW(search, &found));
    FindClose(search);
    return empty;
}

bool sameFolder(const std::wstring& a, const std::wstring& b) {
    wchar_t longA[MAX_PATH * 4];
    wchar_t longB[MAX_PATH * 4];
    const DWORD lengthA = GetLongPathNameW(a.c_str(), longA, MAX_PATH * 4);
    const DWORD lengthB = GetLongPathNameW(b.c_str(), longB, MAX_PATH * 4);
    std::wstring x(longA, lengthA);
    std::wstring y(longB, lengthB);
    while (!x.empty() && x.back() == L'\\')
        x.pop_back();
    while (!y.empty() && y.back() == L'\\')
        y.pop_back();
    return lengthA > 0 && lengthB > 0 &&
           CompareStringOrdinal(x.c_str(), -1, y.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

int oldProgram(DWORD wait, long long limit, bool quitting) {
    const std::wstring folder = ownFolder();
    std::optional<UpdateLock> lock = UpdateLock::TryTake(folder + L"\\update.lock");
    if (!lock)
        return 2;
    ReplacementScript script;
    script.scriptPath = folder + L"\\update.cmd";
    script.applicationDirectory = folder + L"\\";
    script.executable = ownPath();
    script.verifiedExecutable = folder + L"\\Temp\\verified-1\\zelmora.tmp";
    script.downloadDirectory = folder + L"\\Temp";
    script.installRecord = folder + L"\\lastupdate.txt";
    script.version = "1.0.0.14";
    script.quitMarker = folder + L"\\update.quitting";
    script.pid = GetCurrentProcessId();
    script.waitLimit = std::chrono::milliseconds(limit);
    script.pause = std::chrono::milliseconds(1000);
    const std::string text = ReplacementScriptText(script);
    if (text.empty() || !writeFile(script.scriptPath, text))
        return 3;
    if (!StartReplacementScript(script, *lock).started)
        return 4;
    lock.reset();
    if (quitting && !writeFile(script.quitMarker, ""))
        return 5;
    Sleep(wait);
    return 0;
}

int newProgram() {
    const std::wstring folder = ownFolder();
    wchar_t current[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, current);
    // The script lets the lock go as it ends, right after starting this.
    bool lockFree = false;
    for (int i = 0; i < 50 && !lockFree; ++i) {
        lockFree = UpdateLock::TryTake(folder + L"\\update.lock").has_value();
        if (!lockFree)
            Sleep(100);
    }
    std::string report;
    report += folderIsEmpty(folder + L"\\Temp") ? "downloads empty\r\n" : "downloads not empty\r\n";
    report += sameFolder(std::wstring(current, length), folder) ? "runs in its folder\r\n"
                                                                : "runs elsewhere\r\n";
    report += lockFree ? "lock free\r\n" : "lock held\r\n";
    return writeFile(folder + L"\\started.txt", report) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if ((argc == 4 || argc == 5) && std::wcscmp(argv[1], L"update") == 0)
        return oldProgram(DWORD(std::wcstoul(argv[2], nullptr, 10)),
                          std::wcstoll(argv[3], nullptr, 10),
                          argc == 5 && std::wcscmp(argv[4], L"quitting") == 0);
    return newProgram();
}
