#include "update/replacementscript.h"

#include "update/updatelock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace {

// Where the script finds the update lock it inherits.
constexpr int kLockDescriptor = 9;

// One shell word: single quotes keep every byte, a quote is written '\''.
std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (const char c : path.native()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string seconds(std::chrono::milliseconds duration) {
    std::ostringstream text;
    text << duration.count() / 1000 << '.' << (duration.count() % 1000) / 100
         << (duration.count() % 100) / 10 << duration.count() % 10;
    return text.str();
}

} // namespace

std::string ReplacementScriptText(const ReplacementScript& script) {
    const long long pauseMs = script.pause.count() > 0 ? script.pause.count() : 200;
    const long long tries = (script.waitLimit.count() + pauseMs - 1) / pauseMs;

    std::ostringstream text;
    text << "#!/bin/sh\n"
         << "# Written by the program to replace itself once it has ended.\n"
         << "# Descriptor " << kLockDescriptor
         << " holds the update lock until the new program is in place.\n"
         << "pid=" << script.pid << '\n'
         << "appdir=" << quoted(script.applicationDirectory) << '\n'
         << "exe=" << quoted(script.executable) << '\n'
         << "new=" << quoted(script.verifiedExecutable) << '\n'
         << "downloads=" << quoted(script.downloadDirectory) << '\n'
         << "record=" << quoted(script.installRecord) << '\n'
         << "version=" << quoted(script.version) << '\n'
         << "self=" << quoted(script.scriptPath) << '\n'
         << "quitting=" << quoted(script.quitMarker) << '\n'
         << "attempt=" << script.attempt << '\n'
         << "tries=" << tries
         << '\n'
         // A zombie still answers kill -0 but has ended: its state in
         // /proc/PID/stat (after the last ")") is Z.
         << "ended() {\n"
         << "    kill -0 \"$pid\" 2>/dev/null || return 0\n"
         << "    state=$(sed -n 's/^.*) \\(.\\) .*$/\\1/p' \"/proc/$pid/stat\" 2>/dev/null)\n"
         << "    [ \"$state\" = Z ]\n"
         << "}\n"
         // Only a program on its way out (its marker made) can hang: one
         // showing a box waits for its user.
         << "while ! ended; do\n"
         << "    if [ -e \"$quitting\" ]; then\n"
         << "        if [ \"$tries\" -le 0 ]; then\n"
         << "            rm -f -- \"$self\" \"$quitting\"\n"
         << "            exit 1\n"
         << "        fi\n"
         << "        tries=$((tries - 1))\n"
         << "    fi\n"
         << "    sleep " << seconds(std::chrono::milliseconds(pauseMs)) << '\n'
         << "done\n"
         << "rm -f -- \"$quitting\"\n"
         // Copied beside the old file first, so the rename swaps it in one
         // step and a failed copy leaves the old file untouched.
         << "if cp -f -- \"$new\" \"$exe.new\" && chmod +x -- \"$exe.new\" &&\n"
         << "    mv -f -- \"$exe.new\" \"$exe\"; then\n"
         << "    outcome=installed\n"
         << "else\n"
         << "    rm -f -- \"$exe.new\"\n"
         << "    outcome=failed\n"
         << "fi\n"
         << "if printf '%s\\n%s\\nattempts %s\\n' \"$version\" \"$outcome\" \"$attempt\" "
            ">\"$record.new\"; then\n"
         << "    mv -f -- \"$record.new\" \"$record\"\n"
         << "else\n"
         << "    rm -f -- \"$record.new\"\n"
         << "fi\n"
         // Emptied before the start: the new program downloads into it at once.
         << "find \"$downloads\" -mindepth 1 -delete 2>/dev/null\n"
         << "rm -f -- \"$self\"\n"
         << "exec " << kLockDescriptor << ">&-\n"
         << "cd -- \"$appdir\" || exit 1\n"
         << "if command -v setsid >/dev/null 2>&1; then\n"
         << "    setsid \"$exe\" </dev/null >/dev/null 2>&1 &\n"
         << "else\n"
         << "    nohup \"$exe\" </dev/null >/dev/null 2>&1 &\n"
         << "fi\n";
    return text.str();
}

std::string ReplacementScriptProblem(const std::filesystem::path&) {
    return {}; // the shell runs in any folder
}

ScriptStart StartReplacementScript(const ReplacementScript& script, const UpdateLock& lock) {
    // A first child starts its own session and the shell, then ends at once,
    // so the shell is not the program's child and survives its exit. A pipe
    // that closes on exec tells whether the shell was started, and if not, why.
    const std::string shell = "/bin/sh";
    const std::string scriptPath = script.scriptPath.native();
    const std::string directory = script.applicationDirectory.native();
    const int lockFd = int(lock.nativeHandle());

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return {false, std::strerror(errno)};

    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return {false, std::strerror(error)};
    }
    if (child == 0) {
        close(report[0]);
        const auto fail = [&](int error) {
            const ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        };
        if (setsid() < 0)
            fail(errno);
        if (chdir(directory.c_str()) != 0)
            fail(errno);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0)
            fail(errno);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The copy dup2 makes stays open across exec: the shell holds the lock.
        if (lockFd < 0)
            fail(EBADF);
        if (lockFd == kLockDescriptor ? fcntl(lockFd, F_SETFD, 0) < 0
                                      : dup2(lockFd, kLockDescriptor) < 0)
            fail(errno);
        const pid_t grandchild = fork();
        if (grandchild < 0)
            fail(errno);
        if (grandchild != 0)
            _exit(0);
        execl(shell.c_str(), shell.c_str(), scriptPath.c_str(), static_cast<char*>(nullptr));
        fail(errno);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == ssize_t(sizeof error))
        return {false, std::strerror(error)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {false, "the starting process ended abnormally"};
    return {true, {}};
}
