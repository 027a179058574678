// Stands in for the program during the replacement tests. "wait MS" keeps it
// running for MS milliseconds, as the old program ending. Without arguments
// it is the new program: it writes "started.txt" beside itself, telling
// whether the download folder was empty and whether it runs in its folder.

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring ownFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(MAX_PATH * 4));
    const std::wstring full(path, length);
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

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"wait") == 0) {
        Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    const std::wstring folder = ownFolder();
    wchar_t current[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, current);
    std::string report;
    report += folderIsEmpty(folder + L"\\Temp") ? "downloads empty\r\n" : "downloads not empty\r\n";
    report += sameFolder(std::wstring(current, length), folder) ? "runs in its folder\r\n"
                                                                : "runs elsewhere\r\n";
    const HANDLE file = CreateFileW((folder + L"\\started.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, report.data(), DWORD(report.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
