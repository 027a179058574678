/*
 * Relays bytes between loopback clients and the target port through pairs of sockets that a worker
 * object owns on the gate's thread. The public methods run the worker's methods there as blocking
 * queued calls, so the state below needs no lock and a change is complete when the call returns.
 * They must be called from another thread, since a blocking call to one's own thread deadlocks.
 * start() has to succeed before port() means anything.
 */
#include "tcpgate.h"

#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

// The gate's sockets, used on its thread only.
class TcpGateWorks final : public QObject {
public:
    explicit TcpGateWorks(int targetPort) : m_targetPort(targetPort) {}

    QString listen() {
        m_server = std::make_unique<QTcpServer>();
        connect(m_server.get(), &QTcpServer::newConnection, this, &TcpGateWorks::accept);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return m_server->errorString();
        m_port = m_server->serverPort();
        return {};
    }
    int port() const { return m_port; }

    void shut() {
        m_open = false;
        for (const Pair& pair : std::exchange(m_pairs, {}))
            drop(pair);
    }
    void open(int admitted) {
        m_open = true;
        m_admitted = admitted;
    }
    void stop() {
        shut();
        m_server.reset();
    }

private:
    struct Pair {
        QTcpSocket* client;
        QTcpSocket* upstream;
        bool operator==(const Pair&) const = default;
    };

    void drop(Pair pair) {
        for (QTcpSocket* socket : {pair.client, pair.upstream}) {
            // Disconnecting comes first because abort() can emit disconnected, which would enter
            // the end handler again. Deletion is deferred since this may run inside a signal of
            // the same socket.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }

    void accept() {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            // A negative count is never lowered, so it admits without limit; after open(2) two
            // connections pass and the third is closed here.
            if (!m_open || m_admitted == 0) {
                client->abort();
                client->deleteLater();
                continue;
            }
            if (m_admitted > 0)
                --m_admitted;
            auto* upstream = new QTcpSocket(this);
            client->setParent(this);
            const Pair pair{client, upstream};
            m_pairs.append(pair);
            // What the client sends before the server's side is connected
            // waits in the client socket's buffer.
            const auto pass = [](QTcpSocket* from, QTcpSocket* to) {
                if (to->state() == QAbstractSocket::ConnectedState)
                    to->write(from->readAll());
            };
            connect(client, &QTcpSocket::readyRead, this, [=] { pass(client, upstream); });
            connect(upstream, &QTcpSocket::readyRead, this, [=] { pass(upstream, client); });
            // Early client bytes raise no second readyRead, so they are flushed once the upstream
            // connects.
            connect(upstream, &QTcpSocket::connected, this, [=] { pass(client, upstream); });
            const auto end = [this, pair] {
                // Several of these signals can fire for one pair; only the first finds it in the
                // list. errorOccurred covers an upstream that never connected.
                if (m_pairs.removeOne(pair))
                    drop(pair);
            };
            connect(client, &QTcpSocket::disconnected, this, end);
            connect(upstream, &QTcpSocket::disconnected, this, end);
            connect(upstream, &QTcpSocket::errorOccurred, this, end);
            upstream->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
        }
    }

    const int m_targetPort;
    std::unique_ptr<QTcpServer> m_server;
    int m_port = 0;
    bool m_open = true;
    int m_admitted = -1;
    QList<Pair> m_pairs;
};

TcpGate::TcpGate(int targetPort) : m_works(std::make_unique<TcpGateWorks>(targetPort)) {
    m_works->moveToThread(&m_thread);
    m_thread.start();
}

TcpGate::~TcpGate() {
    QMetaObject::invokeMethod(
        m_works.get(), [works = m_works.get()] { works->stop(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // The worker may be deleted from this thread only because its own has finished.
    m_works.reset();
}

QString TcpGate::start() {
    QString failed;
    QMetaObject::invokeMethod(
        m_works.get(), [&failed, works = m_works.get()] { failed = works->listen(); },
        Qt::BlockingQueuedConnection);
    m_port = m_works->port();
    return failed;
}

void TcpGate::shut() {
    QMetaObject::invokeMethod(
        m_works.get(), [works = m_works.get()] { works->shut(); }, Qt::BlockingQueuedConnection);
}

void TcpGate::open(int admitted) {
    QMetaObject::invokeMethod(
        m_works.get(), [admitted, works = m_works.get()] { works->open(admitted); },
        Qt::BlockingQueuedConnection);
}
