#pragma once

#include <QString>
#include <QThread>

#include <memory>

class QObject;
class TcpGateWorks;

// A gate on loopback in front of a server's port, which a test shuts and
// opens at once: shut, it drops every connection through it and closes each
// new one as soon as it comes, as a server that went away; open, it passes
// the bytes both ways untouched (TLS included). The bytes go through on a
// thread of the gate's own, so they never wait for the test's event loop.
class TcpGate final {
public:
    explicit TcpGate(int targetPort);
    ~TcpGate();
    TcpGate(const TcpGate&) = delete;
    TcpGate& operator=(const TcpGate&) = delete;

    // Empty on success.
    QString start();
    int port() const { return m_port; }

    // Both take effect before they return.
    void shut();
    // admitted: how many new connections pass before it closes new ones
    // again (those through already stay); below zero: all of them.
    void open(int admitted = -1);

private:
    QThread m_thread;
    std::unique_ptr<TcpGateWorks> m_works; // lives on m_thread
    int m_port = 0;
};
