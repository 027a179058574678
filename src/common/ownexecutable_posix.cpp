#include "common/ownexecutable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr char kOwnExecutable[] = "/proc/self/exe";

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// The link names the file's last path, with " (deleted)" added once it is
// gone; a file of that very name may exist, so the link's target is compared
// with the running file itself.
std::filesystem::path RunningExecutablePath() {
    std::string target(4096, '\0');
    const ssize_t length = readlink(kOwnExecutable, target.data(), target.size());
    if (length <= 0 || size_t(length) >= target.size())
        return {};
    target.resize(size_t(length));
    const std::filesystem::path path(target);
    if (!path.is_absolute() || IsOtherThanRunningExecutable(path))
        return {};
    return path;
}

bool IsOtherThanRunningExecutable(const std::filesystem::path& path) {
    struct stat running {};
    struct stat named {};
    if (stat(kOwnExecutable, &running) != 0)
        return false; // nothing to compare with: no reason to think it was replaced
    return stat(path.c_str(), &named) != 0 || !sameFile(running, named);
}
