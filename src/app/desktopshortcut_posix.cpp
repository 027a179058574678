#include "app/desktopshortcut.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const ShortcutFileName = "Zelmora.desktop";

namespace {

// The escapes of a Desktop Entry string value.
std::string escapeString(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// One quoted argument of an Exec key: the quoting rule first, the string
// escapes over it, and '%' doubled so it is not read as a field code.
std::string execArgument(std::string_view program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string argument;
    for (const char c : escapeString(quoted)) {
        if (c == '%')
            argument += '%';
        argument += c;
    }
    return argument;
}

std::string desktopEntry(const std::filesystem::path& target,
                         const std::filesystem::path& workingDirectory) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zelmora\n"
           "Exec=" +
           execArgument(target.native()) + "\nPath=" + escapeString(workingDirectory.native()) +
           "\n";
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

} // namespace

std::filesystem::path ShortcutPath(const std::filesystem::path& desktopFolder) {
    if (desktopFolder.empty())
        return {};
    return desktopFolder / ShortcutFileName;
}

namespace {

bool writeLauncher(const std::filesystem::path& linkPath, const std::string& content) {
    // O_EXCL: a file that appeared meanwhile is left alone like one found before.
    FileDescriptor file(
        ::open(linkPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755));
    if (file.get() < 0)
        return false;
    // Desktops start only launchers marked executable, whatever the umask.
    const bool written =
        ::fchmod(file.get(), 0755) == 0 && writeAll(file.get(), content) && file.close();
    if (!written) {
        // A half-written launcher would never be replaced; the next start tries again.
        ::unlink(linkPath.c_str());
        return false;
    }
    return true;
}

} // namespace

bool CreateShellLink(const std::filesystem::path& linkPath, const std::filesystem::path& target,
                     const std::filesystem::path& workingDirectory) {
    return writeLauncher(linkPath, desktopEntry(target, workingDirectory));
}

bool CreateCommandLauncher(const std::filesystem::path& linkPath) {
    return writeLauncher(linkPath, "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Zelmora\n"
                                   "Exec=zelmora\n"
                                   "Icon=zelmora\n");
}
