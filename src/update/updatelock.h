#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// One update of an application directory at a time, from the check to the
// moment the replaced program starts. The lock is an open handle on a lock
// file beside the program: the program takes it before it fetches anything
// and hands it on to the replacement script, which holds it until the new
// executable is in place. The system drops it when its last holder ends, so
// a lock whose owner and script have both ended is simply taken again; the
// lock file itself is never deleted.
class UpdateLock {
public:
    struct Attempt;

    // Takes the lock without waiting. A lock file the user may read but not
    // write (left by a run as another user) still serves: the lock needs no
    // write access. No lock when another process holds it; then openError is
    // empty. When the file cannot be opened at all, openError says why, in
    // the system's 8-bit code page.
    static Attempt Take(const std::filesystem::path& lockFile);
    // Take, for callers that need not tell why there is no lock.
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

struct UpdateLock::Attempt {
    std::optional<UpdateLock> lock;
    std::string openError;
};
