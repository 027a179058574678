#include "common/ownexecutable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

constexpr char kOwnExecutable[] = "/proc/self/exe";

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// argv[0] as the shell found it: a path when it holds a slash, otherwise
// the first executable of that name in PATH.
std::filesystem::path fromCommandName(std::string_view commandName) {
    if (commandName.empty())
        return {};
    const std::string name(commandName);
    std::filesystem::path found;
    if (name.find('/') != std::string::npos) {
        found = name;
    } else {
        const char* searchPath = std::getenv("PATH");
        std::string_view rest = searchPath ? searchPath : "";
        while (found.empty() && !rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            const std::filesystem::path candidate =
                std::filesystem::path(folder.empty() ? "." : std::string(folder)) / name;
            struct stat info {};
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                found = candidate;
        }
    }
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(found, error);
    return error ? std::filesystem::path() : canonical;
}

} // namespace

// The link names the file's last path, with " (deleted)" added once it is
// gone; a file of that very name may exist, so the link's target is compared
// with the running file itself.
std::filesystem::path RunningExecutablePath(std::string_view commandName) {
    std::string target(4096, '\0');
    const ssize_t length = readlink(kOwnExecutable, target.data(), target.size());
    // No /proc (a container or chroot without it, or one that hides it).
    if (length < 0 && (errno == ENOENT || errno == EACCES))
        return fromCommandName(commandName);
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
