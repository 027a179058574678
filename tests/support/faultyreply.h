#pragma once

#include <QByteArray>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The ways a double's route can misbehave, and the server side of each: one
// implementation for the doubles of the tracking services.
enum class PeerFault {
    None,
    Status500,             // 500 Internal Server Error with the route's error page
    Reset,                 // half the reply, then the connection is reset
    NoAnswer,              // reads the request and never answers
    Stall,                 // sends half the declared reply, then nothing
    NoCharset,             // the reply without a declared charset (the route makes it so)
    Huge,                  // a valid reply padded to the huge size
    ChunkedUnterminated,   // a chunked reply closed before its last chunk
    ChunkedEndless,        // chunks without end (until the client gives up)
    RedirectLoop,          // every reply redirects to the same route again
    RedirectToOtherScheme, // a redirect to an ftp: address
    Refuse,                // the connection for the route is refused (the double arranges it)
};

// A reply a route would give when nothing goes wrong.
struct PeerReply {
    int status = 200;
    QByteArray body;
    std::string contentType;
    std::multimap<std::string, std::string> headers;
};

// Sends replies as a fault asks, and holds the handlers of NoAnswer, Stall
// and ChunkedEndless until release() (the double stopping).
class FaultyReplies {
public:
    // errorReply: what Status500 sends. Huge pads the body to hugeBytes with
    // comments (HTML and XML write them alike) before the last occurrence of
    // paddingBefore, or at the end when it is empty or absent.
    void send(PeerFault fault, const httplib::Request& request, httplib::Response& response,
              PeerReply reply, const PeerReply& errorReply, qint64 hugeBytes,
              const QByteArray& paddingBefore);
    void release();

private:
    void waitUntilReleased();
    bool released() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};
