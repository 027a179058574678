/*
 * Creates scratch folders and writes, reads and lists files through direct Win32 calls. The
 * helpers share no state, and a handle opened by one is closed before it returns. Nothing here
 * deletes what was created, so cleanup stays with the caller.
 */
#pragma once

// File helpers of the Windows platform tests.

#include <windows.h>

#include <string>
#include <vector>

// GetTempPathW ends its result with a backslash, so name follows directly. Process id and tick
// count keep parallel and repeated runs apart: "x" gives "...\x 4242 98765".
inline std::wstring TempFolder(const std::wstring& name) {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    std::wstring folder = std::wstring(base, length) + name + L" " +
                          std::to_wstring(GetCurrentProcessId()) + L" " +
                          std::to_wstring(GetTickCount64());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Also true for a folder, since folders have attributes too.
inline bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces an existing file; a short write counts as failure.
inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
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

// An empty result can mean an empty file or one that could not be opened.
inline std::string ReadBytes(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    // At end of file ReadFile succeeds with zero bytes, which ends the loop.
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

// Names of the files in folder, "." and ".." left out.
inline std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so it is handled before asking for the
    // next.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

inline std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    std::wstring folder(path, length);
    // Cuts at the last backslash, so the result has none at its end.
    return folder.substr(0, folder.find_last_of(L'\\'));
}
