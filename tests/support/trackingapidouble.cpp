/*
 * Plays the SOAP tracking service on an HTTP server with its own thread. A request goes to
 * Impl::answer, which records it, checks path, method, redirect and content type in that order,
 * and lets judge decide from the body alone between a fault and an operation; an operation's reply
 * goes out through faultyReplies. Handlers and the test's calls run on different threads and meet
 * in Impl under its mutex. The constructor returns only when the server runs; stop ends the server
 * and joins the thread, and nothing starts it again.
 */
#include "trackingapidouble.h"

#include "trackingapisamples.h"

#include <httplib.h>

#include <QDomDocument>
#include <QDomElement>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using namespace TrackingApiSamples;

constexpr char kSoapType[] = "application/soap+xml;charset=utf-8";
const QString kEnvelopeNs = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
// The envelope is SOAP 1.2, but mustUnderstand on AuthorizationHeader is looked up in this SOAP
// 1.1 namespace, so both constants are needed.
const QString kSoap11Ns = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kOperationsNs = QStringLiteral("http://russianpost.org/operationhistory");
const QString kDataNs = QStringLiteral("http://russianpost.org/operationhistory/data");
const QString kEsppNs = QStringLiteral("http://www.russianpost.org/RTM/DataExchangeESPP/Data");

QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// httplib adds these to the request's headers itself; they are dropped so that a recorded request
// holds only what the client sent.
bool isAddedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// What the service makes of a request: a fault, or the operation's answer.
struct Verdict {
    bool fault = false;
    FaultKind kind = FaultKind::Sender;
    QString reason;
    std::optional<TrackingApiDouble::Route> route;
    QString barcode;
};

Verdict senderFault(const QString& reason) {
    Verdict verdict;
    verdict.fault = true;
    verdict.reason = reason;
    return verdict;
}

Verdict fault(FaultKind kind, const char* reason) {
    Verdict verdict;
    verdict.fault = true;
    verdict.kind = kind;
    verdict.reason = QString::fromUtf8(reason);
    return verdict;
}

// Text and comments are skipped, so white space between elements does not count as a child. A null
// parent gives an empty list.
QList<QDomElement> childElements(const QDomElement& parent) {
    QList<QDomElement> children;
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        children.append(child);
    return children;
}

bool is(const QDomElement& element, const QString& ns, const char* name) {
    return element.namespaceURI() == ns && element.localName() == QLatin1String(name);
}

// The only child element of that name; null when there is none or more than one.
QDomElement only(const QDomElement& parent, const QString& ns, const char* name) {
    QDomElement found;
    for (const QDomElement& child : childElements(parent)) {
        if (!is(child, ns, name))
            continue;
        // A repeated element counts as missing: it reads as null with empty text, and the callers'
        // checks treat it that way.
        if (!found.isNull())
            return {};
        found = child;
    }
    return found;
}

// Accepts 14 digits, or two capital letters, nine digits and two capital letters, 13 characters in
// all: RA123456789CN passes, ra123456789cn does not.
bool isBarcode(const QString& barcode) {
    static const QRegularExpression shape(
        QStringLiteral("^(?:[0-9]{14}|[A-Z]{2}[0-9]{9}[A-Z]{2})$"));
    return shape.match(barcode).hasMatch();
}

// The account, as the service checks it: the header must be understood.
std::optional<Verdict> checkAccount(const QDomElement& operation) {
    const QDomElement header = only(operation, kDataNs, "AuthorizationHeader");
    if (header.isNull())
        return senderFault(QStringLiteral("AuthorizationHeader is missing"));
    const QString understand = header.attributeNS(kSoap11Ns, QStringLiteral("mustUnderstand"));
    if (understand != QLatin1String("1") && understand != QLatin1String("true"))
        return senderFault(QStringLiteral("AuthorizationHeader must carry mustUnderstand=\"1\""));
    // A missing element gives empty text and is then compared like any wrong value, so it ends as
    // an authorization fault, not as a sender fault.
    const QString login = only(header, kDataNs, "login").text();
    const QString password = only(header, kDataNs, "password").text();
    if (login != QLatin1String(kLogin) || password != QLatin1String(kPassword))
        return fault(FaultKind::Authorization, kAuthorizationReason);
    return std::nullopt;
}

// Checks from the outside in and returns at the first failure, so a request with several errors is
// answered for the outermost. It reads no shared state and needs no lock.
Verdict judge(const QByteArray& body) {
    QDomDocument document;
    QString error;
    // The argument true turns on namespace processing; without it localName() would be null and
    // the is() tests would fail.
    if (!document.setContent(body, true, &error))
        return senderFault(QStringLiteral("Couldn't create SOAP message: ") + error);
    const QDomElement envelope = document.documentElement();
    if (!is(envelope, kEnvelopeNs, "Envelope"))
        return senderFault(QStringLiteral("Not a SOAP 1.2 envelope: {%1}%2")
                               .arg(envelope.namespaceURI(), envelope.localName()));
    for (const QDomElement& part : childElements(envelope))
        if (!is(part, kEnvelopeNs, "Header") && !is(part, kEnvelopeNs, "Body"))
            return senderFault(QStringLiteral("Unexpected element in the envelope: ") +
                               part.localName());
    // No header block is understood here, so one that must be is refused.
    for (const QDomElement& block : childElements(only(envelope, kEnvelopeNs, "Header")))
        if (block.attributeNS(kEnvelopeNs, QStringLiteral("mustUnderstand")) ==
            QLatin1String("true"))
            return senderFault(QStringLiteral("MustUnderstand headers are not understood"));
    // only() gives null for two Body elements as well as for none, so both end in the same fault.
    const QDomElement soapBody = only(envelope, kEnvelopeNs, "Body");
    const QList<QDomElement> operations = childElements(soapBody);
    if (soapBody.isNull() || operations.size() != 1)
        return senderFault(QStringLiteral("The body must hold one operation"));
    const QDomElement& operation = operations.first();

    if (is(operation, kOperationsNs, "getOperationHistory")) {
        if (const auto refused = checkAccount(operation))
            return *refused;
        const QDomElement request = only(operation, kDataNs, "OperationHistoryRequest");
        if (request.isNull())
            return senderFault(QStringLiteral("OperationHistoryRequest is missing"));
        const QString barcode = only(request, kDataNs, "Barcode").text();
        const QString messageType = only(request, kDataNs, "MessageType").text();
        const QString language = only(request, kDataNs, "Language").text();
        // The language is tested before the number, so a request with both wrong gets the language
        // fault.
        if (language != QLatin1String("RUS") && language != QLatin1String("ENG"))
            return fault(FaultKind::Language, kLanguageReason);
        if (!isBarcode(barcode) ||
            (messageType != QLatin1String("0") && messageType != QLatin1String("1")))
            return fault(FaultKind::OperationHistory, kBarcodeReason);
        // This number is refused after the account has been accepted, so a test gets an
        // authorization fault with the right login.
        if (barcode == QLatin1String(kAuthorizationFaultItem))
            return fault(FaultKind::Authorization, kAuthorizationReason);
        Verdict verdict;
        verdict.route = TrackingApiDouble::Route::History;
        verdict.barcode = barcode;
        return verdict;
    }
    if (is(operation, kOperationsNs, "PostalOrderEventsForMail")) {
        if (const auto refused = checkAccount(operation))
            return *refused;
        const QDomElement input = only(operation, kEsppNs, "PostalOrderEventsForMailInput");
        if (input.isNull())
            return senderFault(QStringLiteral("PostalOrderEventsForMailInput is missing"));
        // Here number and language are attributes of the input element, not child elements as in
        // the history request, and there is no message type to check.
        const QString barcode = input.attribute(QStringLiteral("Barcode"));
        const QString language = input.attribute(QStringLiteral("Language"));
        if (language != QLatin1String("RUS") && language != QLatin1String("ENG"))
            return fault(FaultKind::Language, kLanguageReason);
        if (!isBarcode(barcode))
            return fault(FaultKind::OperationHistory, kBarcodeReason);
        if (barcode == QLatin1String(kAuthorizationFaultItem))
            return fault(FaultKind::Authorization, kAuthorizationReason);
        Verdict verdict;
        verdict.route = TrackingApiDouble::Route::CashOnDelivery;
        verdict.barcode = barcode;
        return verdict;
    }
    return senderFault(QStringLiteral("Cannot find dispatch method for {%1}%2")
                           .arg(operation.namespaceURI(), operation.localName()));
}

// Upper case, spaces, quotes and other parameters are tolerated: application/soap+xml;
// Charset="UTF-8" is lowered, trimmed and stripped of quotes, compares as utf-8 and passes. No
// charset at all passes too; another charset does not. An absent header reads as empty and fails.
bool isSoapContentType(const std::string& value) {
    const QList<QByteArray> parts = bytes(value).toLower().split(';');
    if (parts.value(0).trimmed() != "application/soap+xml")
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        if (parameter.startsWith("charset=") && parameter.mid(8).replace('"', "") != "utf-8")
            return false;
    }
    return true;
}

} // namespace

// Keeps an empty header apart from an absent one: the first gives an empty but non-null value, the
// second null.
QByteArray TrackingApiDouble::Request::header(const QByteArray& name) const {
    for (const auto& [headerName, value] : headers)
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    return {};
}

// State shared by the server's handler threads and the test. The mutex guards the lists, maps,
// counters and settings below it; port is written before the thread starts, and faultyReplies is
// called without the lock.
struct TrackingApiDouble::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    QList<Request> requests;
    QList<std::pair<Route, Request>> operationRequests;
    std::map<Route, Fault> faults;
    qint64 hugeReplyBytes = 33 * 1024 * 1024;
    QByteArray redirectLocation;
    FaultyReplies faultyReplies;
    std::map<QString, Fault> numberFaults;
    std::map<QString, QByteArray> numberAnswers;
    std::chrono::milliseconds answerDelay{0};
    std::set<QString> growing{QLatin1String(kGrowingItem), QLatin1String(kOtherGrowingItem)};
    // Drives the growing answers and is not reset by clearRequests or clearFaults.
    std::map<QString, int> historyCounts;
    int inFlight = 0;
    int mostInFlight = 0;
    std::set<std::pair<std::string, int>> clientEnds; // address and port of each connection

    void answer(const httplib::Request& request, httplib::Response& response);
    // Counts the request as being answered while it lives.
    class InFlight {
    public:
        explicit InFlight(Impl& impl) : m_impl(impl) {
            const std::lock_guard lock(m_impl.mutex);
            // Raised and compared under one lock: with 2 running and a peak of 2, a third request
            // makes both 3.
            m_impl.mostInFlight = std::max(m_impl.mostInFlight, ++m_impl.inFlight);
        }
        ~InFlight() {
            const std::lock_guard lock(m_impl.mutex);
            --m_impl.inFlight;
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        Impl& m_impl;
    };

    // Takes the mutex, which is not recursive, so call it only when the lock is not held.
    Fault faultOf(Route route) const {
        const std::lock_guard lock(mutex);
        const auto found = faults.find(route);
        return found == faults.end() ? Fault::None : found->second;
    }
    void start(const QByteArray& address, quint16 requestedPort);
    void stop();
};

void TrackingApiDouble::Impl::answer(const httplib::Request& request, httplib::Response& response) {
    Request recorded;
    recorded.method = bytes(request.method);
    recorded.target = bytes(request.target);
    for (const auto& [name, value] : request.headers)
        if (!isAddedByServer(name))
            recorded.headers.append({bytes(name), bytes(value)});
    recorded.body = bytes(request.body);
    // Built before the delay so that waiting requests count as in flight, and outside the block
    // below because its constructor locks the mutex itself.
    const InFlight counted(*this);
    std::chrono::milliseconds delay;
    {
        const std::lock_guard lock(mutex);
        requests.append(recorded);
        clientEnds.insert({request.remote_addr, request.remote_port});
        // Copied out so that the sleep happens without the lock; otherwise delayed requests would
        // wait for one another.
        delay = answerDelay;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);

    if (request.path != kPath) {
        response.status = 404;
        response.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
        return;
    }
    if (request.method != "POST") {
        response.status = 405;
        return;
    }
    QByteArray location;
    {
        const std::lock_guard lock(mutex);
        location = redirectLocation;
    }
    // The redirect comes before the body is judged, so a redirected request is in requests() but
    // not in requestsTo().
    if (!location.isEmpty()) {
        response.status = 302;
        response.set_header("Location", location.toStdString());
        return;
    }
    if (!isSoapContentType(request.get_header_value("Content-Type"))) {
        response.status = 415;
        response.set_content(
            "Unsupported Content-Type: " + request.get_header_value("Content-Type") +
                " Supported ones are: [application/soap+xml]",
            "text/plain");
        return;
    }

    const Verdict verdict = judge(recorded.body);
    // Faults leave here with status 500 and are neither counted in historyCounts nor listed by
    // requestsTo.
    if (verdict.fault || !verdict.route) {
        const QByteArray body = FaultAnswer(verdict.kind, verdict.reason);
        response.status = 500;
        response.set_content(body.constData(), size_t(body.size()), kSoapType);
        return;
    }
    const Route route = *verdict.route;
    int asked = 0;
    bool grows = false;
    std::optional<Fault> numberFault;
    std::optional<QByteArray> numberAnswer;
    {
        const std::lock_guard lock(mutex);
        operationRequests.append({route, recorded});
        if (route == Route::History) {
            asked = ++historyCounts[verdict.barcode];
            grows = growing.count(verdict.barcode) > 0;
            if (const auto found = numberFaults.find(verdict.barcode); found != numberFaults.end())
                numberFault = found->second;
            if (const auto found = numberAnswers.find(verdict.barcode);
                found != numberAnswers.end())
                numberAnswer = found->second;
        }
    }
    PeerReply reply;
    reply.contentType = kSoapType;
    if (route == Route::CashOnDelivery)
        reply.body = PostalOrderEventsAnswer(verdict.barcode);
    else if (numberAnswer)
        reply.body = *numberAnswer;
    else if (grows)
        reply.body = GrowingHistoryAnswer(verdict.barcode, asked);
    else
        reply.body = HistoryAnswer(verdict.barcode);
    // A failing server in front of the service answers with a page of its own.
    PeerReply errorPage;
    errorPage.contentType = "text/html";
    errorPage.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
    qint64 hugeBytes;
    {
        const std::lock_guard lock(mutex);
        hugeBytes = hugeReplyBytes;
    }
    // A fault set for the number wins, even Fault::None: it exempts that number from the fault of
    // the route.
    const Fault fault = numberFault.value_or(faultOf(route));
    if (fault == Fault::NoCharset)
        reply.contentType = "application/soap+xml";
    // No lock is held here, so a reply that takes long does not stop other requests or the
    // setters.
    faultyReplies.send(fault, request, response, std::move(reply), errorPage, hugeBytes, {});
    // The next request is to be refused: stop listening now, this reply still goes out.
    if (route == Route::History && faultOf(Route::CashOnDelivery) == Fault::Refuse) {
        // The client has to open a new connection for its next request, and that one is refused.
        // The server is only told to stop; joining its thread from a handler would wait for
        // itself, so that is left to Impl::stop.
        response.set_header("Connection", "close");
        server.stop();
    }
}

void TrackingApiDouble::Impl::start(const QByteArray& address, quint16 requestedPort) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    // Both patterns match any path, so wrong paths and GET reach answer as well and are recorded
    // before the 404 or 405.
    server.Post(".*", handler);
    server.Get(".*", handler);
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    // As servers of kept connections do: the answer's head and body go out
    // at once, not the body held back until the head is acknowledged.
    server.set_tcp_nodelay(true);
    // Binding happens before the thread exists, so the port is known when the constructor returns
    // and a failure is thrown to the caller with no thread to join.
    if (requestedPort == 0) {
        port = server.bind_to_any_port(address.toStdString());
        if (port <= 0)
            throw std::runtime_error("the tracking API double cannot bind a port");
    } else {
        if (!server.bind_to_port(address.toStdString(), requestedPort))
            throw std::runtime_error("the tracking API double cannot bind port " +
                                     std::to_string(requestedPort));
        port = requestedPort;
    }
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TrackingApiDouble::Impl::stop() {
    // Released first, because the join below waits for handlers still busy with a reply.
    faultyReplies.release();
    // After a join the thread is no longer joinable, so the destructor may call this again after
    // refuseConnections.
    if (thread.joinable()) {
        server.stop();
        thread.join();
    }
}

TrackingApiDouble::TrackingApiDouble(quint16 port, const QByteArray& address)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->start(address, port);
}

TrackingApiDouble::~TrackingApiDouble() {
    m_impl->stop();
}

quint16 TrackingApiDouble::port() const {
    return quint16(m_impl->port);
}

QString TrackingApiDouble::url() const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QLatin1String(kPath));
}

// An empty location turns the redirect off.
void TrackingApiDouble::setRedirect(const QByteArray& location) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->redirectLocation = location;
}

QList<TrackingApiDouble::Request> TrackingApiDouble::requests() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

QList<TrackingApiDouble::Request> TrackingApiDouble::requestsTo(Route route) const {
    const std::lock_guard lock(m_impl->mutex);
    QList<Request> matching;
    for (const auto& [requestRoute, request] : m_impl->operationRequests)
        if (requestRoute == route)
            matching.append(request);
    return matching;
}

// historyCounts, the peak and the connections stay: a growing number asked twice before the call
// gets its third answer after it.
void TrackingApiDouble::clearRequests() {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
    m_impl->operationRequests.clear();
}

void TrackingApiDouble::setFault(Route route, Fault fault) {
    {
        const std::lock_guard lock(m_impl->mutex);
        m_impl->faults[route] = fault;
    }
    // Outside the lock: refuseConnections joins the server thread, and a handler waiting for the
    // mutex would never end. A refusal for the other route takes effect in answer, after a history
    // reply.
    if (route == Route::History && fault == Fault::Refuse)
        refuseConnections();
}

// Affects history requests only; unlike the version for a route, it does not stop the server here.
void TrackingApiDouble::setFault(const QString& number, Fault fault) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->numberFaults[number] = fault;
}

void TrackingApiDouble::setAnswer(const QString& number, const QByteArray& body) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->numberAnswers[number] = body;
}

// Drops the answers set per number as well, but not the redirect, the delay or the growing
// numbers, and a stopped server stays stopped.
void TrackingApiDouble::clearFaults() {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->faults.clear();
    m_impl->numberFaults.clear();
    m_impl->numberAnswers.clear();
}

void TrackingApiDouble::setAnswerDelay(std::chrono::milliseconds delay) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->answerDelay = delay;
}

void TrackingApiDouble::setGrowing(const QString& number) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->growing.insert(number);
}

int TrackingApiDouble::historyRequestsFor(const QString& number) const {
    const std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->historyCounts.find(number);
    return found == m_impl->historyCounts.end() ? 0 : found->second;
}

int TrackingApiDouble::mostInFlight() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->mostInFlight;
}

// A kept connection repeats the same address and port and so counts once, however many requests it
// carries.
int TrackingApiDouble::connections() const {
    const std::lock_guard lock(m_impl->mutex);
    return int(m_impl->clientEnds.size());
}

void TrackingApiDouble::setHugeReplyBytes(qint64 bytes) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->hugeReplyBytes = bytes;
}

// Blocks until running handlers have finished, so it must not be called from one.
void TrackingApiDouble::refuseConnections() {
    m_impl->stop();
}
