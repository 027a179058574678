#include "tracking/httpclient.h"

#include "common/curlhandle.h"
#include "common/error.h"
#include "tracking/formencoding.h"
#include "tracking/redirectrule.h"
#include "tracking/replydecoding.h"
#include "tracking/transportfailure.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace {

// What one transfer collects through libcurl's callbacks.
struct Transfer {
    QByteArray body;
    QByteArray statusLine;  // of the last reply (redirect replies come first)
    QByteArray contentType; // of the last reply
    QByteArray retryAfter;  // of the last reply
    qint64 maxBytes = 0;
    bool overSize = false;
    // Stall watch: a transfer that moves no byte for this long is aborted.
    std::chrono::milliseconds stallLimit{0};
    std::chrono::steady_clock::time_point lastMovement = std::chrono::steady_clock::now();
    curl_off_t lastCount = 0;
    bool stalled = false;
    const std::atomic_bool* cancelled = nullptr;
};

// libcurl's own low-speed check averages over several seconds, so a reply
// that stops after a burst would run on; this watches the byte counts.
int watchProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->cancelled->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t count = downloaded + uploaded;
    if (count != transfer->lastCount) {
        transfer->lastCount = count;
        transfer->lastMovement = now;
        return 0;
    }
    if (now - transfer->lastMovement >= transfer->stallLimit) {
        transfer->stalled = true;
        return 1;
    }
    return 0;
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // libcurl's own size limit does not stop a chunked reply, so count here.
    if (transfer->body.size() + qint64(bytes) > transfer->maxBytes) {
        transfer->overSize = true;
        return 0;
    }
    transfer->body.append(data, qsizetype(bytes));
    transfer->lastMovement = std::chrono::steady_clock::now();
    return bytes;
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    transfer->lastMovement = std::chrono::steady_clock::now();
    if (line.startsWith("HTTP/")) {
        transfer->statusLine = line;
        transfer->contentType.clear();
        transfer->retryAfter.clear();
    } else if (line.toLower().startsWith("content-type:")) {
        transfer->contentType = line.mid(13).trimmed();
    } else if (line.toLower().startsWith("retry-after:")) {
        transfer->retryAfter = line.mid(12).trimmed();
    }
    return bytes;
}

QString secondsText(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'g', 3);
}

void appendHeader(CurlSlist& headers, const char* name, const QString& value) {
    if (value.isEmpty())
        return;
    const QByteArray line = QByteArray(name) + ": " + value.toUtf8();
    CurlSlistAppend(headers, line.constData());
}

// The client names identity itself when the value leaves it out.
QByteArray acceptEncodingOnWire(const QString& value) {
    if (value.isEmpty())
        return {};
    if (value.contains(QLatin1String("identity"), Qt::CaseInsensitive))
        return value.toUtf8();
    return value.toUtf8() + ", identity";
}

constexpr int kMaxRedirects = 10;

// How a post goes out: as HTTP/1.0 on a new connection (the form posts), or
// as HTTP/1.1 on the connection an earlier request to the server left open.
enum class PostConnection { Fresh, Reused };

// Whether a GET names the request values' Content-Type (a post always does).
enum class GetContentType { Left, Sent };

bool isFollowedRedirect(long status) {
    return status >= 300 && status <= 399 && status != 304;
}

struct CurlMultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;

CurlMultiHandle makeMulti() {
    EnsureCurlGlobalInit();
    CurlMultiHandle handle(curl_multi_init());
    if (!handle)
        throw std::bad_alloc();
    return handle;
}

} // namespace

QString StatusLineOf(const HttpReply& reply) {
    return reply.statusLine.isEmpty() ? QStringLiteral("код ответа HTTP %1").arg(reply.status)
                                      : QString::fromLatin1(reply.statusLine);
}

struct HttpClient::Impl {
    explicit Impl(HttpLimits limits) : limits(limits) {
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        renew();
    }

    HttpLimits limits;
    // The cookie store lives in the share, so a new easy handle (a closed
    // connection) keeps the cookies. Declared first: it outlives the handle.
    CurlShareHandle share = MakeCurlShare();
    // The transfer runs in a multi handle of the client's own, as
    // curl_easy_perform would in one it hides: the same connection cache, but
    // one that another thread can wake (Cancel). Guarded by multiMutex only
    // where it is replaced and where Cancel wakes it.
    CurlMultiHandle multi;
    std::mutex multiMutex;
    CurlEasyHandle easy;
    std::atomic_bool cancelled{false};
    char errorText[CURL_ERROR_SIZE] = {};

    // A new easy handle and connection cache: the open connection closes.
    void renew() {
        easy.reset();
        CurlMultiHandle fresh = makeMulti();
        {
            const std::lock_guard lock(multiMutex);
            std::swap(multi, fresh);
        }
        easy = makeHandle();
    }
    // Runs the easy handle's transfer to its end, or until Cancel.
    CURLcode run(CURL* handle);

    // A handle with the options every request shares.
    CurlEasyHandle makeHandle();
    // Transport failures throw; the reply comes back whatever its status.
    // Redirects are followed here, not by libcurl, so each target is checked
    // before anything is sent to it.
    HttpReply perform(const HttpRequestValues& request, bool followRedirects, const QString& url,
                      const QByteArray* postBody, PostConnection connection,
                      GetContentType getContentType = GetContentType::Left);
    // One request, no redirect followed; location receives a redirect's
    // target as an absolute address.
    HttpReply performOnce(const HttpRequestValues& request, bool sendHost, const QString& url,
                          const QByteArray* postBody, PostConnection connection,
                          GetContentType getContentType, std::chrono::milliseconds timeLeft,
                          QString& location);
};

CurlEasyHandle HttpClient::Impl::makeHandle() {
    CurlEasyHandle made = MakeCurlEasy();
    CURL* const handle = made.get();
    curl_easy_setopt(handle, CURLOPT_SHARE, share.get());
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A request ended while its host name is still being looked up would
    // otherwise wait for the lookup thread (as long as the name server takes)
    // when the handle leaves the transfer; with this the thread is left to
    // finish on its own, so Cancel and closing the window end at once.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(limits.totalTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watchProgress);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    return made;
}

HttpReply HttpClient::Impl::perform(const HttpRequestValues& request, bool followRedirects,
                                    const QString& url, const QByteArray* postBody,
                                    PostConnection connection, GetContentType getContentType) {
    const auto deadline = std::chrono::steady_clock::now() + limits.totalTimeout;
    const QString firstServer = ServerOfUrl(url);
    QString current = url;
    const QByteArray* body = postBody;
    for (int redirects = 0;; ++redirects) {
        const auto timeLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The Host value names the first server; another port has a Host of its own.
        const bool sendHost = redirects == 0 || ServerOfUrl(current) == firstServer;
        QString location;
        HttpReply reply = performOnce(request, sendHost, current, body, connection, getContentType,
                                      std::max(timeLeft, std::chrono::milliseconds(1)), location);
        if (!followRedirects || !isFollowedRedirect(reply.status) || location.isEmpty())
            return reply;
        if (redirects == kMaxRedirects)
            throw Error(QStringLiteral("превышено наибольшее число перенаправлений (%1)")
                            .arg(kMaxRedirects));
        if (!RedirectStaysWithServer(current, location)) {
            const QString server = ServerOfUrl(location);
            throw Error(QStringLiteral("%1: перенаправление ведёт на другой сервер (%2), запрос "
                                       "туда не отправлен")
                            .arg(StatusLineOf(reply),
                                 server.isEmpty() ? QStringLiteral("адрес не распознан") : server));
        }
        // 303 asks for the new address with GET; the others repeat the request, body and all.
        if (reply.status == 303)
            body = nullptr;
        current = location;
    }
}

HttpReply HttpClient::Impl::performOnce(const HttpRequestValues& request, bool sendHost,
                                        const QString& url, const QByteArray* postBody,
                                        PostConnection connection, GetContentType getContentType,
                                        std::chrono::milliseconds timeLeft, QString& location) {
    CURL* const handle = easy.get();
    Transfer transfer;
    transfer.maxBytes = limits.maxReplyBytes;
    transfer.stallLimit = limits.stallTimeout;
    errorText[0] = '\0';

    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(timeLeft.count()));
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);

    const QByteArray acceptEncoding = acceptEncodingOnWire(request.acceptEncoding);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING,
                     acceptEncoding.isEmpty() ? nullptr : acceptEncoding.constData());

    CurlSlist headers;
    if (sendHost)
        appendHeader(headers, "Host", request.host);
    appendHeader(headers, "User-Agent", request.userAgent);
    appendHeader(headers, "Accept", request.accept);
    appendHeader(headers, "Accept-Language", request.acceptLanguage);
    appendHeader(headers, "Connection", request.connection);
    appendHeader(headers, "Referer", request.referer);
    appendHeader(headers, "Authorization", request.authorization);
    if (postBody) {
        appendHeader(headers, "Content-Type", request.contentType);
        CurlSlistAppend(headers, "Expect:");
    } else if (getContentType == GetContentType::Sent) {
        appendHeader(headers, "Content-Type", request.contentType);
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    if (postBody) {
        const bool fresh = connection == PostConnection::Fresh;
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                         long(fresh ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, postBody->constData());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_NONE));
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 0L);
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    transfer.cancelled = &cancelled;
    const CURLcode result = run(handle);
    // The handle keeps no pointer into this call's buffers.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
    if (cancelled.load())
        throw Error(QStringLiteral("The request to %1 was cancelled").arg(url));
    if (transfer.overSize)
        throw Error(QStringLiteral("ответ %1 больше %2 байт").arg(url).arg(limits.maxReplyBytes));
    // Nothing sent means no connection was made: the service never saw the request.
    long sent = 0;
    curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &sent);
    if (transfer.stalled)
        throw TransportFailure(TransportFailure::Kind::Timeout, sent > 0,
                               QStringLiteral("No data received from %1 for %2 seconds")
                                   .arg(url, secondsText(limits.stallTimeout)));
    if (result != CURLE_OK) {
        const QString text = errorText[0] != '\0' ? QString::fromUtf8(errorText)
                                                  : QString::fromUtf8(curl_easy_strerror(result));
        throw TransportFailure(TransportFailureKind(result), sent > 0, text);
    }
    HttpReply reply;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* redirectUrl = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirectUrl);
    location = redirectUrl ? QString::fromUtf8(redirectUrl) : QString();
    reply.statusLine = std::move(transfer.statusLine);
    reply.contentType = std::move(transfer.contentType);
    reply.retryAfter = std::move(transfer.retryAfter);
    reply.body = std::move(transfer.body);
    return reply;
}

CURLcode HttpClient::Impl::run(CURL* handle) {
    if (cancelled.load())
        return CURLE_ABORTED_BY_CALLBACK;
    CURLM* const transfers = multi.get();
    if (curl_multi_add_handle(transfers, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(transfers, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(transfers, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        if (done)
            break;
        if (cancelled.load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // The same bound curl_easy_perform waits with; Cancel wakes it at once.
        curl_multi_poll(transfers, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(transfers, handle);
    return result;
}

namespace {

// A final status outside the 200 range fails with the status line.
QString successfulText(const HttpReply& reply) {
    if (reply.status < 200 || reply.status > 299)
        throw Error(StatusLineOf(reply));
    return DecodeReply(reply.body, reply.contentType);
}

} // namespace

HttpClient::HttpClient(HttpLimits limits) : m_impl(std::make_unique<Impl>(limits)) {}

HttpClient::~HttpClient() = default;

QString HttpClient::Post(const QString& url, const QStringList& formFields) {
    // A connection left open by an earlier request is closed, not pooled.
    Disconnect();
    const QByteArray body = EncodeFormFields(formFields);
    return successfulText(
        m_impl->perform(request, handleRedirects, url, &body, PostConnection::Fresh));
}

HttpReply HttpClient::PostBytes(const QString& url, const QByteArray& body) {
    // A series of posts to one server (a refresh of many items) pays for one
    // connection, not one per post.
    return m_impl->perform(request, handleRedirects, url, &body, PostConnection::Reused);
}

QString HttpClient::Get(const QString& url) {
    return successfulText(
        m_impl->perform(request, handleRedirects, url, nullptr, PostConnection::Reused));
}

HttpReply HttpClient::GetBytes(const QString& url) {
    return m_impl->perform(request, handleRedirects, url, nullptr, PostConnection::Reused,
                           GetContentType::Sent);
}

void HttpClient::Disconnect() {
    m_impl->renew();
}

void HttpClient::Resume() {
    m_impl->cancelled.store(false);
}

void HttpClient::Cancel() {
    m_impl->cancelled.store(true);
    const std::lock_guard lock(m_impl->multiMutex);
    if (m_impl->multi)
        curl_multi_wakeup(m_impl->multi.get());
}
