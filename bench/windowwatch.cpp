// Starts a program and reports, from outside, how long it took until its
// top-level window was mapped on the X server, and the program's peak
// resident memory (VmHWM) at that moment. The program is started in its own
// process group, which is ended afterwards.
//
//   bench_windowwatch [--timeout SECONDS] [--title TEXT] [--close TEXT] -- PROGRAM [ARGS...]
//
// Prints one line "visible_ms=<ms> hwm_kib=<KiB>" and exits 0, or prints the
// reason and exits 1. With --close, a window of the program whose title holds
// that text is asked to close (as its close button does) as soon as it is
// mapped, and the line ends with " closed_ms=<ms>" when that happened.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double timeoutSeconds = 60;
    std::string title;
    std::string close;
    std::vector<char*> command;
};

std::optional<Options> parseOptions(int argc, char* argv[]) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        if (arg == "--timeout")
            options.timeoutSeconds = std::atof(argv[++i]);
        else if (arg == "--title")
            options.title = argv[++i];
        else if (arg == "--close")
            options.close = argv[++i];
        else
            return std::nullopt;
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    if (options.command.empty())
        return std::nullopt;
    options.command.push_back(nullptr);
    return options;
}

std::optional<long> windowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

std::string windowTitle(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// What a window manager sends when the close button is pressed.
void askToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Ends the whole process group (a WebEngine program has helper processes).
void endGroup(pid_t pid, bool reaped) {
    kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (!reaped && waitpid(pid, nullptr, WNOHANG) == pid)
            reaped = true;
        if (reaped && kill(-pid, 0) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    if (!reaped)
        waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char* argv[]) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--timeout SECONDS] [--title TEXT] [--close TEXT] -- PROGRAM "
                     "[ARGS...]\n",
                     argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("error=no X display");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Without a window manager a top-level window is a child of the root, so
    // its MapNotify reaches whoever watches the root's substructure.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::puts("error=fork failed");
        return 1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        execvp(options->command[0], options->command.data());
        _exit(127);
    }
    setpgid(pid, pid);

    const auto deadline =
        started + std::chrono::milliseconds(static_cast<long>(options->timeoutSeconds * 1000));
    std::string failure;
    bool reaped = false;
    std::optional<Clock::time_point> visibleAt;
    std::optional<Clock::time_point> closedAt;
    long hwm = -1;
    while (!visibleAt && failure.empty()) {
        while (XPending(display) && !visibleAt) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != root)
                continue;
            const Window window = event.xmap.window;
            const std::optional<long> owner = windowPid(display, window);
            if (!owner || *owner != pid)
                continue;
            if (!options->close.empty() && !closedAt &&
                windowTitle(display, window).find(options->close) != std::string::npos) {
                askToClose(display, window);
                closedAt = Clock::now();
                continue;
            }
            if (!options->title.empty() &&
                windowTitle(display, window).find(options->title) == std::string::npos)
                continue;
            visibleAt = Clock::now();
            hwm = peakResidentKiB(pid);
        }
        if (visibleAt)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            failure = "program ended before its window was visible (status " +
                      std::to_string(status) + ")";
            break;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            failure = "timeout";
            break;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        poll(&fd, 1, static_cast<int>(std::min<long>(leftMs, 20)));
    }

    if (failure.empty()) {
        const double ms = std::chrono::duration<double, std::milli>(*visibleAt - started).count();
        std::printf("visible_ms=%.1f hwm_kib=%ld", ms, hwm);
        if (closedAt)
            std::printf(" closed_ms=%.1f",
                        std::chrono::duration<double, std::milli>(*closedAt - started).count());
        std::printf("\n");
    } else {
        std::printf("error=%s\n", failure.c_str());
    }
    std::fflush(stdout);
    endGroup(pid, reaped);
    XCloseDisplay(display);
    return failure.empty() ? 0 : 1;
}
