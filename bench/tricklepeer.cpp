/*
 * Serves its connections from one background thread. Each turn polls, accepts at most one client,
 * then walks the list to read requests, answer them or send a body byte. The list is local to that
 * thread, which closes what is left once m_stopping is set; the destructor joins it before closing
 * the listener.
 */
#include "tricklepeer.h"
#include "loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Within the bound of the version file, so the body is asked for.
constexpr char kLength[] = "60000";

} // namespace

TricklePeer::TricklePeer() {
    m_listener = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { loop(); });
}

TricklePeer::~TricklePeer() {
    m_stopping = true;
    m_thread.join();
    close(m_listener);
}

bool TricklePeer::readRequest(Connection& connection) {
    char buffer[4096];
    // MSG_DONTWAIT lets the loop call this for each connection every turn: with nothing to read
    // recv returns -1 and the connection is kept.
    const ssize_t got = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0)
        return false;
    if (got > 0)
        connection.request.insert(connection.request.end(), buffer, buffer + got);
    return true;
}

void TricklePeer::loop() {
    using Clock = std::chrono::steady_clock;
    std::vector<Connection> connections;
    auto nextByte = Clock::now();
    while (!m_stopping) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const Connection& connection : connections)
            fds.push_back({connection.fd, POLLIN, 0});
        // The 50 ms limit keeps stopping and due bytes from waiting for traffic.
        poll(fds.data(), fds.size(), 50);

        if (fds[0].revents & POLLIN) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections.push_back({fd, {}, false});
                ++m_accepted;
            }
        }
        // Decided once per turn, so the answering connections share one beat; the next is counted
        // from now, so a late turn causes no burst.
        const bool byteDue = Clock::now() >= nextByte;
        if (byteDue)
            nextByte = Clock::now() + std::chrono::milliseconds(200);
        for (auto it = connections.begin(); it != connections.end();) {
            bool keep = readRequest(*it);
            const std::string request(it->request.begin(), it->request.end());
            if (keep && !it->answering && request.find("\r\n\r\n") != std::string::npos) {
                const bool head = request.rfind("HEAD ", 0) == 0;
                const std::string headers = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
                                            kLength + "\r\nContent-Type: text/plain\r\n\r\n";
                keep = send(it->fd, headers.data(), headers.size(), MSG_NOSIGNAL) > 0;
                // After HEAD this stays false, so the connection can bring another request.
                it->answering = !head;
                it->request.clear();
            } else if (keep && it->answering && byteDue) {
                keep = send(it->fd, "1", 1, MSG_NOSIGNAL) == 1;
            }
            if (!keep) {
                close(it->fd);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Connection& connection : connections)
        close(connection.fd);
}
