/*
 * Accepts loopback connections on a background thread and holds them open without reading or
 * writing; the descriptors belong to that thread until the destructor has joined it.
 */
#include "deadpeer.h"
#include "loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

DeadPeer::DeadPeer() {
    m_listener = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { acceptLoop(); });
}

DeadPeer::~DeadPeer() {
    m_stopping = true;
    m_thread.join();
    for (const int connection : m_connections)
        close(connection);
    close(m_listener);
}

void DeadPeer::acceptLoop() {
    while (!m_stopping) {
        pollfd fd{m_listener, POLLIN, 0};
        // The 100 ms limit lets the loop notice m_stopping when nobody connects.
        if (poll(&fd, 1, 100) <= 0)
            continue;
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            m_connections.push_back(connection);
            ++m_accepted;
        }
    }
}
