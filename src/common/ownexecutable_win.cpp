#include "common/ownexecutable.h"

#include "common/widetext_win.h"

std::filesystem::path RunningExecutablePath(std::string_view) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Windows refuses to delete or rename over the file of a running program, so
// the path taken at start names it for as long as the process runs.
bool IsOtherThanRunningExecutable(const std::filesystem::path&) {
    return false;
}
