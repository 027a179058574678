#include "update/updatelock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

// flock() belongs to the open file description: a child that inherits the
// descriptor shares the hold, and the lock ends when the last copy closes.

UpdateLock::Attempt UpdateLock::Take(const std::filesystem::path& lockFile) {
    int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // flock() works on a descriptor opened for reading alone.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, std::strerror(errno)};
    int result = 0;
    while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        close(fd);
        return {};
    }
    return {UpdateLock(fd), {}};
}

std::optional<UpdateLock> UpdateLock::TryTake(const std::filesystem::path& lockFile) {
    return Take(lockFile).lock;
}

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0)
            close(int(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

UpdateLock::~UpdateLock() {
    if (m_handle >= 0)
        close(int(m_handle));
}
