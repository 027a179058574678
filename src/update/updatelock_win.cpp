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

std::optional<UpdateLock> UpdateLock::TryTake(const std::filesystem::path& lockFile) {
    const HANDLE file = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return UpdateLock(reinterpret_cast<std::intptr_t>(file));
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
