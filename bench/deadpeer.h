#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// A peer that accepts TCP connections on loopback and never answers: the
// connections stay open, nothing is read or written, until it is destroyed.
class DeadPeer {
public:
    DeadPeer();
    ~DeadPeer();
    DeadPeer(const DeadPeer&) = delete;
    DeadPeer& operator=(const DeadPeer&) = delete;

    std::uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void acceptLoop();

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_connections;
    std::thread m_thread;
};
