/*
 * Works on the process's own sockets below any library. One function finds a connection by its two
 * ports among the entries of /proc/self/fd, so it needs Linux, and swaps a fresh socket into its
 * descriptor; the other binds a port chosen by the kernel, reads it and closes the socket again.
 */
#include "socketfaults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

int portOf(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

// Files that are not sockets fail getsockname and a listening socket fails getpeername, so a
// listener on the same local port is not mistaken for its connection.
bool isConnection(int descriptor, int localPort, int remotePort) {
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
        return false;
    return local.sin_family == AF_INET && portOf(local) == localPort &&
           portOf(remote) == remotePort;
}

} // namespace

bool ResetConnection(int localPort, int remotePort) {
    std::error_code error;
    // If the directory cannot be opened, the iterator is already at its end and the result is
    // false.
    for (const auto& open : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int descriptor = -1;
        try {
            descriptor = std::stoi(open.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        if (!isConnection(descriptor, localPort, remotePort))
            continue;
        // With a zero linger time the last close sends RST instead of FIN.
        const linger abort{1, 0};
        setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        const int placeholder = socket(AF_INET, SOCK_STREAM, 0);
        if (placeholder < 0)
            return false;
        // dup2 drops the connection's last reference atomically, so the
        // descriptor number is never free for another thread to reuse.
        const bool swapped = dup2(placeholder, descriptor) >= 0;
        close(placeholder);
        return swapped;
    }
    return false;
}

QString UnusedLoopbackHost() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname then tells which.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
}
