/*
 * Turns a fault and a prepared reply into the HTTP response of a misbehaving peer. Some faults
 * answer at once, some alter the reply and go on to the ordinary sending, and the streaming ones
 * install a provider that httplib calls after send() has returned. Blocked handlers and the
 * endless stream watch one flag under a mutex, so release() has to come before the blocked ones
 * can end, and this object must outlive the responses it serves.
 */
#include "faultyreply.h"

#include "socketfaults.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

// The flag is not cleared again, so one call frees the present waiters and lets later ones pass
// straight through.
void FaultyReplies::release() {
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_wake.notify_all();
}

void FaultyReplies::waitUntilReleased() {
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a release that came first is not missed, and
    // again after a spurious wake-up.
    m_wake.wait(lock, [this] { return m_released; });
}

bool FaultyReplies::released() const {
    const std::lock_guard lock(m_mutex);
    return m_released;
}

void FaultyReplies::send(PeerFault fault, const httplib::Request& request,
                         httplib::Response& response, PeerReply reply, const PeerReply& errorReply,
                         qint64 hugeBytes, const QByteArray& paddingBefore) {
    switch (fault) {
    case PeerFault::None:
    case PeerFault::NoCharset:
    case PeerFault::Refuse:
    case PeerFault::Stall:
    case PeerFault::Reset:
    case PeerFault::ChunkedUnterminated:
    case PeerFault::ChunkedEndless:
        break;
    case PeerFault::Status500:
        // The parameter is a copy, so errorReply stays untouched. The status is set after the
        // assignment, which would otherwise overwrite it.
        reply = errorReply;
        reply.status = 500;
        break;
    case PeerFault::NoAnswer:
        waitUntilReleased();
        response.status = 503;
        return;
    case PeerFault::Huge: {
        // One filler is 101 bytes. A body of 1000 bytes with hugeBytes at 1200 takes two of them
        // and ends at 1202, so the result may pass the target by up to 100 bytes.
        const QByteArray filler = "<!-- " + QByteArray(90, 'x') + " -->\r\n";
        QByteArray padding;
        padding.reserve(hugeBytes + filler.size());
        while (reply.body.size() + padding.size() < hugeBytes)
            padding.append(filler);
        const qsizetype end = paddingBefore.isEmpty() ? -1 : reply.body.lastIndexOf(paddingBefore);
        reply.body.insert(end < 0 ? reply.body.size() : end, padding);
        break;
    }
    case PeerFault::RedirectLoop: {
        // A request without the parameter reads as 0 and is sent to loop=1, that one to loop=2 and
        // so on, so each redirect names a new address.
        const int step = QByteArray::fromStdString(request.get_param_value("loop")).toInt() + 1;
        response.status = 302;
        response.set_header("Location", request.path + "?loop=" + std::to_string(step));
        return;
    }
    case PeerFault::RedirectToOtherScheme:
        response.status = 302;
        response.set_header("Location", "ftp://127.0.0.1/pub/track_post_item.html");
        return;
    }

    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);
    // The providers run when the local reply is gone, so they share ownership of this copy of the
    // body.
    auto body = std::make_shared<const QByteArray>(reply.body);
    const size_t half = size_t(body->size() / 2);

    if (fault == PeerFault::Stall || fault == PeerFault::Reset) {
        const int localPort = request.local_port;
        const int remotePort = request.remote_port;
        // The full size is declared although only half is written, which leaves the client
        // expecting the rest.
        response.set_content_provider(size_t(body->size()), reply.contentType,
                                      [this, body, half, fault, localPort,
                                       remotePort](size_t offset, size_t, httplib::DataSink& sink) {
                                          // The offset counts the bytes already sent. For a body
                                          // of 101 bytes the first call sends 50, and the next
                                          // arrives with offset 50 and carries out the fault.
                                          if (offset == 0)
                                              return sink.write(body->constData(), half);
                                          if (fault == PeerFault::Stall) {
                                              waitUntilReleased();
                                              return false;
                                          }
                                          // Let the first half reach the client before the reset
                                          // discards the rest.
                                          std::this_thread::sleep_for(
                                              std::chrono::milliseconds(100));
                                          ResetConnection(localPort, remotePort);
                                          return false;
                                      });
        return;
    }
    if (fault == PeerFault::ChunkedUnterminated) {
        response.set_chunked_content_provider(reply.contentType,
                                              [body, half](size_t offset, httplib::DataSink& sink) {
                                                  if (offset == 0)
                                                      return sink.write(body->constData(), half);
                                                  return false; // closed without the last chunk
                                              });
        return;
    }
    if (fault == PeerFault::ChunkedEndless) {
        response.set_chunked_content_provider(
            reply.contentType, [this, body](size_t offset, httplib::DataSink& sink) {
                // Tested before each chunk, so the stream ends after release() even if the client
                // keeps reading.
                if (released())
                    return false;
                if (offset == 0)
                    return sink.write(body->constData(), size_t(body->size()));
                static const std::string filler(64 * 1024, ' ');
                return sink.is_writable() && sink.write(filler.data(), filler.size());
            });
        return;
    }
    response.set_content(reply.body.constData(), size_t(reply.body.size()), reply.contentType);
}
