/*
 * Answers HTTP requests on loopback from files held in memory and spoils the answer for a file
 * name when a fault is set for it. The server's threads run the handler while the test's thread
 * calls the setters and getters, so both sides meet only in state kept under one mutex. The
 * handler copies body and fault under that lock, then answers without it. Long bodies come from
 * callbacks that httplib runs after the handler has returned. Shutdown must release waiting
 * callbacks before the server thread can be joined.
 */
#include "updatesitedouble.h"

#include "socketfaults.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

struct UpdateSiteDouble::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the fields from stopping down to requests. It is not recursive, so a method holding
    // it must not call another that takes it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<QString, QByteArray> files;
    std::map<QString, Fault> faults;
    std::map<QString, qint64> sent;
    qint64 trickleRate = 5;
    QList<Request> requests;

    // Sends size bytes of filler for name unless stopping; false ends the reply.
    bool sendFiller(const QString& name, httplib::DataSink& sink, size_t size);

    void handle(const httplib::Request& request, httplib::Response& response);
    void waitUntilStopped();
};

// The predicate covers spurious wake-ups and returns at once when stopping was set before the
// call. The server thread that runs the request stays occupied meanwhile.
void UpdateSiteDouble::Impl::waitUntilStopped() {
    std::unique_lock lock(mutex);
    wake.wait(lock, [this] { return stopping; });
}

// The lock is dropped before the write, so a slow client cannot hold up a test that reads
// bytesSent. Keep size within the 64 KiB of filler: the count adds size, while the write is capped
// at the filler's length.
bool UpdateSiteDouble::Impl::sendFiller(const QString& name, httplib::DataSink& sink, size_t size) {
    {
        const std::lock_guard lock(mutex);
        if (stopping)
            return false;
        sent[name] += qint64(size);
    }
    static const std::string filler(64 * 1024, 'z');
    return sink.is_writable() && sink.write(filler.data(), std::min(size, filler.size()));
}

// Serves GET and HEAD alike, since httplib sends HEAD requests to the GET handlers. The faults
// tested before the body lookup also work for names that have no file.
void UpdateSiteDouble::Impl::handle(const httplib::Request& request, httplib::Response& response) {
    const QString name = QString::fromUtf8(request.path.substr(1));
    const bool head = request.method == "HEAD";
    // Empty means no such file, which differs from a file of zero bytes.
    std::optional<QByteArray> body;
    Fault fault = Fault::None;
    {
        // The request is recorded before any fault acts, so a test can see it while the client
        // still waits for its answer.
        std::lock_guard lock(mutex);
        Request recorded{QByteArray::fromStdString(request.method), name, QByteArray()};
        if (request.has_header("Accept-Encoding"))
            recorded.encoding =
                QByteArray::fromStdString(request.get_header_value("Accept-Encoding"));
        requests.append(recorded);
        if (const auto file = files.find(name); file != files.end())
            body = file->second;
        if (const auto found = faults.find(name); found != faults.end())
            fault = found->second;
    }

    if (fault == Fault::NoAnswer) {
        // Blocks until the destructor runs; the status below is set only after that.
        waitUntilStopped();
        response.status = 503;
        return;
    }
    if (fault == Fault::RedirectLoop) {
        response.set_redirect(request.path);
        return;
    }
    if (fault == Fault::RedirectToOtherScheme) {
        response.set_redirect("ftp://127.0.0.1" + request.path);
        return;
    }
    if (fault == Fault::Status500) {
        response.status = 500;
        response.set_content("internal error", "text/plain");
        return;
    }
    // With NotFoundOnGet, HEAD passes this test and reaches the plain answer at the end, which
    // announces the full length.
    if (!body || (head && fault == Fault::NotFoundOnHead) ||
        (!head && fault == Fault::NotFoundOnGet)) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }

    // The callbacks below capture this by value because they outlive this call.
    const std::string content = body->toStdString();
    constexpr char kType[] = "application/octet-stream";
    if (fault == Fault::NoContentLength) {
        response.set_chunked_content_provider(kType, [content](size_t, httplib::DataSink& sink) {
            sink.write(content.data(), content.size());
            sink.done();
            return true;
        });
    } else if (fault == Fault::WrongLength && head) {
        // A HEAD answer sends no body, so the string only sets the length: a 10-byte file is
        // announced as 11. GET takes the plain answer at the end.
        response.set_content(std::string(content.size() + 1, 'x'), kType);
    } else if (fault == Fault::ShortLength && head) {
        response.set_content(std::string(content.size() / 2, 'x'), kType);
    } else if (fault == Fault::Reset && !head) {
        const int localPort = request.local_port;
        const int remotePort = request.remote_port;
        response.set_content_provider(
            content.size(), kType,
            [content, localPort, remotePort](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call sends half and moves the offset on, so the second call gets past
                // this test. The body needs at least two bytes for that.
                if (offset == 0)
                    return sink.write(content.data(), content.size() / 2);
                // Let the first half reach the client before the reset drops the rest.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ResetConnection(localPort, remotePort);
                return false;
            });
    } else if (fault == Fault::ChunkedEndless) {
        // sink.done() is not called, so httplib keeps asking for chunks until sendFiller returns
        // false.
        response.set_chunked_content_provider(kType, [this, name](size_t, httplib::DataSink& sink) {
            return sendFiller(name, sink, 64 * 1024);
        });
    } else if (fault == Fault::HugeLength) {
        constexpr size_t kHuge = 1000000000000;
        // A HEAD answer carries the announced length without a body.
        response.set_content_provider(kHuge, kType,
                                      [this, name](size_t, size_t, httplib::DataSink& sink) {
                                          return sendFiller(name, sink, 64 * 1024);
                                      });
    } else if (fault == Fault::Trickle && !head) {
        response.set_content_provider(
            content.size(), kType,
            [this, name, content](size_t offset, size_t, httplib::DataSink& sink) {
                qint64 rate = 0;
                {
                    std::unique_lock lock(mutex);
                    // The timed wait sets the pace and also ends the reply early: it returns true
                    // only when stopping is set.
                    if (wake.wait_for(lock, std::chrono::milliseconds(100),
                                      [this] { return stopping; }))
                        return false;
                    rate = trickleRate;
                }
                // At 100 bytes per second a 25-byte body goes out as 10, 10 and 5 bytes. The floor
                // of one byte keeps the offset moving at low rates.
                const size_t piece =
                    std::min(content.size() - offset, size_t(std::max<qint64>(1, rate / 10)));
                {
                    const std::lock_guard lock(mutex);
                    sent[name] += qint64(piece);
                }
                return sink.write(content.data() + offset, piece);
            });
    } else if (fault == Fault::Stall && !head) {
        response.set_content_provider(
            content.size(), kType, [this, content](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(content.data(), content.size() / 2);
                    return true;
                }
                // The connection stays open and silent until the destructor runs.
                waitUntilStopped();
                return false;
            });
    } else {
        response.set_content(content, kType);
    }
}

// The socket is bound before the thread starts, so the port is known once the constructor returns.
// The handler captures the Impl, whose heap address stays the same.
UpdateSiteDouble::UpdateSiteDouble(quint16 port) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.server.Get(R"(/.*)",
                    [&impl](const httplib::Request& request, httplib::Response& response) {
                        impl.handle(request, response);
                    });
    if (port == 0)
        impl.port = impl.server.bind_to_any_port("127.0.0.1");
    else if (impl.server.bind_to_port("127.0.0.1", port))
        impl.port = port;
    // Catches both failures: a fixed port that cannot be bound leaves 0, and bind_to_any_port
    // gives a negative number.
    if (impl.port <= 0)
        throw std::runtime_error("the update site double cannot bind a port");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // stop() only takes effect once the loop runs.
    while (!impl.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: a handler held in waitUntilStopped would keep the join waiting for good if
// stopping were not set first. Setting it under the lock keeps a thread about to wait from missing
// the notification.
UpdateSiteDouble::~UpdateSiteDouble() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

quint16 UpdateSiteDouble::port() const {
    return quint16(m_impl->port);
}

QString UpdateSiteDouble::url() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_impl->port);
}

void UpdateSiteDouble::setFile(const QString& name, const QByteArray& body) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->files[name] = body;
}

void UpdateSiteDouble::removeFile(const QString& name) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->files.erase(name);
}

// One fault per name: a later call replaces the earlier one, and Fault::None restores normal
// answers.
void UpdateSiteDouble::setFault(const QString& name, Fault fault) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults[name] = fault;
}

// Applies to every trickled file and is read again for each piece, so it also changes a reply
// under way.
void UpdateSiteDouble::setTrickleRate(qint64 bytesPerSecond) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->trickleRate = bytesPerSecond;
}

// The count adds up over all requests for name; clearRequests does not reset it.
qint64 UpdateSiteDouble::bytesSent(const QString& name) const {
    std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->sent.find(name);
    return found == m_impl->sent.end() ? 0 : found->second;
}

QByteArray UpdateSiteDouble::VersionFileWithNames(const QString& version, int count) {
    QByteArray text = version.toUtf8() + "\r\nZelmora " + version.toUtf8() + "\r\n";
    for (int i = 1; i <= count; ++i)
        text += "extra-" + QByteArray::number(i) + ".dat\r\n";
    return text;
}

// Adds to the files already served and skips those that cannot be opened. No lock is held here
// because setFile takes it.
void UpdateSiteDouble::setFilesFrom(const QString& directory) {
    for (const QFileInfo& entry : QDir(directory).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(entry.filePath());
        if (file.open(QIODevice::ReadOnly))
            setFile(entry.fileName(), file.readAll());
    }
}

QList<UpdateSiteDouble::Request> UpdateSiteDouble::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

// Filters the copy that requests() returns, so the lock is held only while copying.
QList<UpdateSiteDouble::Request> UpdateSiteDouble::requestsFor(const QString& name) const {
    QList<Request> matching;
    for (const Request& request : requests())
        if (request.name == name)
            matching.append(request);
    return matching;
}

void UpdateSiteDouble::clearRequests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}
