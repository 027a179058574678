#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// An HTTP peer on loopback that answers every request at once with a
// Content-Length of 60000 and then sends the body one byte every 200 ms:
// never silent for long, always far too slow. HEAD gets the headers only.
class TricklePeer {
public:
    TricklePeer();
    ~TricklePeer();
    TricklePeer(const TricklePeer&) = delete;
    TricklePeer& operator=(const TricklePeer&) = delete;

    std::uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    struct Connection {
        int fd = -1;
        std::vector<char> request;
        bool answering = false; // headers sent, body trickling
    };
    void loop();
    static bool readRequest(Connection& connection); // false when the peer closed

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};
