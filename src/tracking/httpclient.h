#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

// Time and size limits of one client; constructor values so tests can shorten them.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds stallTimeout{30000}; // a transfer that moves no byte this long fails
    std::chrono::milliseconds totalTimeout{120000};
    qint64 maxReplyBytes = 32 * 1024 * 1024;
};

// The request values sent as headers with every following request until set again.
struct HttpRequestValues {
    QString host;
    QString userAgent;
    QString accept;
    QString acceptLanguage;
    QString acceptEncoding;
    QString connection;
    QString referer;
    QString contentType;
    // Sent as it is: it may carry a secret (a token), so it goes only to the
    // address asked, and no message of the client repeats it.
    QString authorization;
};

// A reply as it arrived, whatever its status.
struct HttpReply {
    long status = 0;
    QByteArray statusLine; // "HTTP/1.1 500 Internal Server Error"
    QByteArray contentType;
    QByteArray retryAfter; // the Retry-After value of the final reply, as sent; empty when none
    QByteArray body;       // undecoded
};

// The reply's status as a person reads it: the server's status line, or,
// where there was none, its code.
QString StatusLineOf(const HttpReply& reply);

// The service's HTTP client: one libcurl easy handle, an in-memory
// cookie store that lasts as long as the client. Every failure throws Error
// with a message that says what happened (for a status: the status line);
// the transport's own failures throw TransportFailure.
class HttpClient {
public:
    explicit HttpClient(HttpLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpRequestValues request;
    bool handleRedirects = false;

    // Form post as HTTP/1.0 on a new connection; returns the decoded reply.
    QString Post(const QString& url, const QStringList& formFields);
    // Posts body as it is (Content-Type from the request values) as HTTP/1.1,
    // on the connection an earlier request to the same server left open when
    // it still is, and returns the final reply whatever its status: a SOAP
    // fault comes with status 500. Only transport failures throw.
    HttpReply PostBytes(const QString& url, const QByteArray& body);
    // GET with the current request values and cookies; returns the decoded reply.
    QString Get(const QString& url);
    // GET with the current request values (Content-Type too: a JSON service
    // asks for it on a GET) on the connection an earlier request to the same
    // server left open; returns the final reply whatever its status. Only
    // transport failures throw.
    HttpReply GetBytes(const QString& url);
    // Closes the open connection; the cookies stay.
    void Disconnect();
    // Ends the request under way on another thread at once, and fails every
    // later one until Resume. Cancel and Resume are safe from any thread; the
    // other calls belong to the thread that uses the client.
    void Cancel();
    // Requests run again after a Cancel.
    void Resume();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
