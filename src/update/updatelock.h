#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// One update of an application directory at a time, from the check to the
// moment the replaced program starts. The lock is an open handle on a lock
// file beside the program: the program takes it before it fetches anything
// and hands it on to the replacement script, which holds it until the new
// executable is in place. The system drops it when its last holder ends, so
// a lock whose owner and script have both ended is simply taken again; the
// lock file itself is never deleted.
class UpdateLock {
public:
    // Takes the lock without waiting. Empty when another process holds it, or
    // when the lock file cannot be opened (then no update could be written
    // into that directory either).
    static std::optional<UpdateLock> TryTake(const std::filesystem::path& lockFile);

    UpdateLock(UpdateLock&& other) noexcept;
    UpdateLock& operator=(UpdateLock&& other) noexcept;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;
    ~UpdateLock(); // releases this process's hold

    // The open handle: a file descriptor on POSIX, a HANDLE on Windows. Not
    // inherited by child processes unless a replacement script is started
    // with it.
    std::intptr_t nativeHandle() const { return m_handle; }

private:
    explicit UpdateLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};
