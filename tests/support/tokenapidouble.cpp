/*
 * Runs an HTTP server on a thread of its own and answers tracking requests from sample data or
 * from settings the test makes. The handler first records the request, then copies the settings
 * that apply to it under the mutex, and builds the answer after letting go of the lock. The checks
 * go in a fixed order: path, method, token, shape of the number, then the chosen answer. Setters
 * may therefore be called while requests are running, and they affect requests that have not yet
 * taken their copy.
 */
#include "tokenapidouble.h"

#include "tokenapisamples.h"
#include "trackingapisamples.h"

#include <httplib.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using Answer = TokenApiDouble::Answer;

constexpr char kJsonType[] = "application/json";
// Past the client's bound on an answer (4 MiB), within the HTTP client's cap.
constexpr qsizetype kHugeAnswerBytes = 5 * 1024 * 1024;

QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The HTTP library puts these entries among the request headers itself; they are left out so that
// the record holds only what the client sent.
bool isAddedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Accepts 14 digits, or two capitals, nine digits and two capitals. The caller upper-cases first,
// so "ra123456789ru" passes; a check digit is not verified.
bool isBarcode(const QString& barcode) {
    static const QRegularExpression shape(
        QStringLiteral("^(?:[0-9]{14}|[A-Z]{2}[0-9]{9}[A-Z]{2})$"));
    return shape.match(barcode).hasMatch();
}

void sendJson(httplib::Response& response, int status, const QByteArray& body) {
    response.status = status;
    response.set_content(body.constData(), size_t(body.size()), kJsonType);
}

} // namespace

QByteArray TokenApiDouble::Request::header(const QByteArray& name) const {
    for (const auto& [headerName, value] : headers)
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    return {};
}

QString TokenApiDouble::Request::queryValue(const QString& name) const {
    for (const auto& [itemName, value] : query)
        if (itemName == name)
            return value.isNull() ? QStringLiteral("") : value;
    return {};
}

struct TokenApiDouble::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the fields below, which the server's threads and the test's thread share. The port
    // above needs no lock: it is set before the server thread starts.
    mutable std::mutex mutex;
    QList<Request> requests;
    Answer answer = Answer::Normal;
    // The per-number maps and the growing set are looked up with the trimmed, upper-case number,
    // so their keys must be given in that form.
    std::map<QString, Answer> numberAnswers;
    std::map<QString, std::pair<int, QByteArray>> numberBodies;
    QByteArray retryAfter = "3600";
    std::set<QString> growing{QLatin1String(TrackingApiSamples::kGrowingItem),
                              QLatin1String(TrackingApiSamples::kOtherGrowingItem)};
    // Counts per number drive the growing history. Neither clearRequests() nor clearAnswers()
    // resets them, so a history goes on from where it was.
    std::map<QString, int> counts;
    std::chrono::milliseconds answerDelay{0};

    void handle(const httplib::Request& request, httplib::Response& response);
    void start(const QByteArray& address, quint16 requestedPort);
    void stop();
};

void TokenApiDouble::Impl::handle(const httplib::Request& request, httplib::Response& response) {
    Request recorded;
    recorded.method = bytes(request.method);
    recorded.path = bytes(request.path);
    // The query is read from the raw target to keep the order and the repeats of its items.
    const qsizetype queryStart = bytes(request.target).indexOf('?');
    if (queryStart >= 0) {
        const QUrlQuery query(QString::fromUtf8(bytes(request.target).mid(queryStart + 1)));
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            recorded.query.append({name, value});
    }
    for (const auto& [name, value] : request.headers)
        if (!isAddedByServer(name))
            recorded.headers.append({bytes(name), bytes(value)});
    {
        // Recording comes before the checks, so requests answered 404, 405 or 403 show up in
        // requests() too.
        const std::lock_guard lock(mutex);
        requests.append(recorded);
    }

    if (request.path != TokenApiSamples::kPath) {
        sendJson(response, 404, R"({"status":404,"error":"Not Found"})");
        return;
    }
    if (request.method != "GET") {
        sendJson(response, 405, R"({"status":405,"error":"Method Not Allowed"})");
        return;
    }
    // Of several numbers the service answers the first.
    const QString number =
        recorded.queryValue(QStringLiteral("barcodeList")).split(u',').value(0).trimmed().toUpper();
    Answer asked;
    bool askedForNumber = false;
    std::optional<std::pair<int, QByteArray>> body;
    int count = 0;
    bool grows = false;
    QByteArray retry;
    std::chrono::milliseconds delay{0};
    {
        const std::lock_guard lock(mutex);
        // The count includes this request, so the first one sees 1. It is raised before the token
        // check: a request refused with 403 still moves a growing history on.
        count = ++counts[number];
        const auto found = numberAnswers.find(number);
        asked = found == numberAnswers.end() ? answer : found->second;
        askedForNumber = found != numberAnswers.end();
        // Only Normal is replaced here, so another answer set for this item, or for every request,
        // wins over its built-in 429.
        if (asked == Answer::Normal && number == QLatin1String(TokenApiSamples::kDailyLimitItem))
            asked = Answer::DailyLimit;
        if (const auto given = numberBodies.find(number); given != numberBodies.end())
            body = given->second;
        grows = growing.count(number) > 0;
        retry = retryAfter;
        delay = answerDelay;
    }
    // The wait happens with the mutex free, so setters and other requests are not held up. The 404
    // and 405 answers above do not wait.
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);

    const QByteArray authorization = recorded.header("Authorization");
    // A missing header is null and never equals the expected text, so it gets the same 403 as a
    // wrong token.
    if (asked == Answer::RefusedToken ||
        authorization != "ApiKey " + TokenApiSamples::SampleToken()) {
        response.status = 403;
        return;
    }
    // An answer or a body set for this very number is given even when it is malformed.
    if (asked == Answer::ValidationError ||
        (!isBarcode(number) && !(askedForNumber && asked != Answer::Normal) && !body)) {
        sendJson(response, 400,
                 TokenApiSamples::ValidationErrorAnswer(
                     recorded.queryValue(QStringLiteral("barcodeList"))));
        return;
    }
    switch (asked) {
    case Answer::DailyLimit:
        if (!retry.isEmpty())
            response.set_header("Retry-After", retry.toStdString());
        sendJson(response, 429, R"({"status":429,"error":"Too Many Requests"})");
        return;
    case Answer::Redirect:
        response.status = 302;
        // The query is copied undecoded from the raw target, so the redirect carries it exactly as
        // the client encoded it.
        response.set_header("Location",
                            std::string("http://127.0.0.2:9/") + TokenApiSamples::kPath + "?" +
                                bytes(request.target).mid(queryStart + 1).toStdString());
        return;
    case Answer::Status500:
        response.status = 500;
        response.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>",
                             "text/html");
        return;
    case Answer::NullHistory:
        sendJson(response, 200, TokenApiSamples::NullHistoryAnswer(number));
        return;
    case Answer::OtherBarcode: {
        const QString other = number == QLatin1String(TrackingApiSamples::kDomesticItem)
                                  ? QLatin1String(TrackingApiSamples::kInternationalItem)
                                  : QLatin1String(TrackingApiSamples::kDomesticItem);
        sendJson(response, 200, TokenApiSamples::ItemAnswer(other));
        return;
    }
    case Answer::Huge: {
        QByteArray padded = TokenApiSamples::ItemAnswer(number);
        // The compact JSON ends in a brace, and the spaces go in just before it. Whitespace there
        // is legal, so the answer is refused for its size alone, not for its syntax.
        padded.insert(padded.size() - 1, QByteArray(kHugeAnswerBytes, ' '));
        sendJson(response, 200, padded);
        return;
    }
    case Answer::Normal:
    // Both were answered before the switch; they are listed to cover the whole enum.
    case Answer::RefusedToken:
    case Answer::ValidationError:
        break;
    }
    // A body set for the number wins over a growing history, and that over the sample. A
    // well-formed number without a sample gets an answer with null history.
    if (body)
        sendJson(response, body->first, body->second);
    else if (grows)
        sendJson(response, 200, TokenApiSamples::GrowingItemAnswer(number, count));
    else
        sendJson(response, 200, TokenApiSamples::ItemAnswer(number));
}

void TokenApiDouble::Impl::start(const QByteArray& address, quint16 requestedPort) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server.Get(".*", handler);
    // POST is registered so that a wrong method is recorded and answered 405 by the handler.
    // Methods such as PUT have no handler here and are not recorded.
    server.Post(".*", handler);
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    // As servers of kept connections do: the answer's head and body go out
    // at once, not the body held back until the head is acknowledged.
    server.set_tcp_nodelay(true);
    if (requestedPort == 0) {
        // Binding is done on the caller's thread, so a failure is thrown out of the constructor
        // before any server thread exists.
        port = server.bind_to_any_port(address.toStdString());
        if (port <= 0)
            throw std::runtime_error("the token service double cannot bind a port");
    } else {
        if (!server.bind_to_port(address.toStdString(), requestedPort))
            throw std::runtime_error("the token service double cannot bind port " +
                                     std::to_string(requestedPort));
        port = requestedPort;
    }
    thread = std::thread([this] { server.listen_after_bind(); });
    // Waiting until the server runs lets the test connect at once, and lets a stop() that follows
    // immediately take effect.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TokenApiDouble::Impl::stop() {
    // After a join the thread is no longer joinable, so a second call does nothing. The join must
    // come before Impl is destroyed, because the handler uses its fields.
    if (thread.joinable()) {
        server.stop();
        thread.join();
    }
}

TokenApiDouble::TokenApiDouble(quint16 port, const QByteArray& address)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->start(address, port);
}

TokenApiDouble::~TokenApiDouble() {
    m_impl->stop();
}

quint16 TokenApiDouble::port() const {
    return quint16(m_impl->port);
}

QString TokenApiDouble::url() const {
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(port())
        .arg(QLatin1String(TokenApiSamples::kPath));
}

QList<TokenApiDouble::Request> TokenApiDouble::requests() const {
    // The list is returned as a copy taken under the lock, so later requests do not change what
    // the caller holds.
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

void TokenApiDouble::clearRequests() {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}

void TokenApiDouble::setAnswer(Answer answer) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->answer = answer;
}

void TokenApiDouble::setAnswer(const QString& number, Answer answer) {
    const std::lock_guard lock(m_impl->mutex);
    // A second call for the same number replaces its answer. This entry also wins over the general
    // one when it is Normal.
    m_impl->numberAnswers[number] = answer;
}

void TokenApiDouble::setAnswerBody(const QString& number, const QByteArray& body, int status) {
    const std::lock_guard lock(m_impl->mutex);
    // The body is sent only when the answer chosen for the request is Normal; any other answer
    // goes out instead of it.
    m_impl->numberBodies[number] = {status, body};
}

void TokenApiDouble::clearAnswers() {
    // The Retry-After value, the delay and the growing numbers stay as they were set.
    const std::lock_guard lock(m_impl->mutex);
    m_impl->answer = Answer::Normal;
    m_impl->numberAnswers.clear();
    m_impl->numberBodies.clear();
}

void TokenApiDouble::setRetryAfter(const QByteArray& value) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->retryAfter = value;
}

void TokenApiDouble::setAnswerDelay(std::chrono::milliseconds delay) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->answerDelay = delay;
}

void TokenApiDouble::setGrowing(const QString& number) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->growing.insert(number);
}

int TokenApiDouble::requestsFor(const QString& number) const {
    const std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->counts.find(number);
    return found == m_impl->counts.end() ? 0 : found->second;
}
