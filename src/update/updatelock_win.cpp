#include "update/updatelock.h"

#include <windows.h>

#include <utility>

// A byte-range lock on a handle that is not inherited. The system drops it
// when the handle closes or its process ends.

std::optional<UpdateLock> UpdateLock::TryTake(const std::filesystem::path& lockFile) {
    const HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        CloseHandle(handle);
        return std::nullopt;
    }
    return UpdateLock(reinterpret_cast<std::intptr_t>(handle));
}

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : m_handle(std::exchange(other.m_handle, 0)) {}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
    if (this != &other) {
        if (m_handle != 0)
            CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = std::exchange(other.m_handle, 0);
    }
    return *this;
}

UpdateLock::~UpdateLock() {
    if (m_handle != 0)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}
