#include "update/replacementscript.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace {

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
         << "pid=" << script.pid << '\n'
         << "appdir=" << quoted(script.applicationDirectory) << '\n'
         << "exe=" << quoted(script.executable) << '\n'
         << "new=" << quoted(script.newExecutable) << '\n'
         << "downloads=" << quoted(script.downloadDirectory) << '\n'
         << "self=" << quoted(script.scriptPath) << '\n'
         << "tries=" << tries
         << '\n'
         // A zombie still answers kill -0 but has ended: its state in
         // /proc/PID/stat (after the last ")") is Z.
         << "ended() {\n"
         << "    kill -0 \"$pid\" 2>/dev/null || return 0\n"
         << "    state=$(sed -n 's/^.*) \\(.\\) .*$/\\1/p' \"/proc/$pid/stat\" 2>/dev/null)\n"
         << "    [ \"$state\" = Z ]\n"
         << "}\n"
         << "while ! ended; do\n"
         << "    if [ \"$tries\" -le 0 ]; then\n"
         << "        rm -f -- \"$self\"\n"
         << "        exit 1\n"
         << "    fi\n"
         << "    tries=$((tries - 1))\n"
         << "    sleep " << seconds(std::chrono::milliseconds(pauseMs)) << '\n'
         << "done\n"
         // Copied beside the old file first, so the rename swaps it in one step.
         << "if cp -f -- \"$new\" \"$exe.new\" && chmod +x -- \"$exe.new\"; then\n"
         << "    mv -f -- \"$exe.new\" \"$exe\" || rm -f -- \"$exe.new\"\n"
         << "else\n"
         << "    rm -f -- \"$exe.new\"\n"
         << "fi\n"
         // Emptied before the start: the new program downloads into it at once.
         << "find \"$downloads\" -mindepth 1 -delete 2>/dev/null\n"
         << "if ! cd -- \"$appdir\"; then\n"
         << "    rm -f -- \"$self\"\n"
         << "    exit 1\n"
         << "fi\n"
         << "if command -v setsid >/dev/null 2>&1; then\n"
         << "    setsid \"$exe\" </dev/null >/dev/null 2>&1 &\n"
         << "else\n"
         << "    nohup \"$exe\" </dev/null >/dev/null 2>&1 &\n"
         << "fi\n"
         << "rm -f -- \"$self\"\n";
    return text.str();
}

bool StartReplacementScript(const ReplacementScript& script) {
    // A first child starts its own session and the shell, then ends at once,
    // so the shell is not the program's child and survives its exit.
    const std::string shell = "/bin/sh";
    const std::string scriptPath = script.scriptPath.native();
    const std::string directory = script.applicationDirectory.native();

    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setsid();
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        if (fork() != 0)
            _exit(0);
        execl(shell.c_str(), shell.c_str(), scriptPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
