#include "update/updatelock.h"

#include "common/widetext_win.h"

#include <utility>

// The lock is the open file itself: opened without sharing, so no other open
// succeeds while any handle to it, duplicates included, is still open.

namespace {

HANDLE toHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

constexpr std::intptr_t kNoHandle = 0;

} // namespace

UpdateLock::Attempt UpdateLock::Take(const std::filesystem::path& lockFile) {
    HANDLE file = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without sharing, a handle for reading excludes every other open as well.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(lockFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Another process holds it: the lock is taken, which is no fault.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return {};
        return {std::nullopt, SystemMessage(error)};
    }
    return {UpdateLock(reinterpret_cast<std::intptr_t>(file)), {}};
}

std::optional<UpdateLock> UpdateLock::TryTake(const std::filesystem::path& lockFile) {
    return Take(lockFile).lock;
}

UpdateLock::UpdateLock(UpdateLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
    if (this != &other) {
        if (m_handle != kNoHandle)
            CloseHandle(toHandle(m_handle));
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}

UpdateLock::~UpdateLock() {
    if (m_handle != kNoHandle)
        CloseHandle(toHandle(m_handle));
}
