/*
 * Plays the tracking web service for tests: an HTTP server on its own thread that signs a client
 * in, answers searches and cash-on-delivery queries, and misbehaves on request. Each route handler
 * first records the request, then builds its reply; the sign-in, search and cash-on-delivery
 * replies pass through send(), which applies the fault set for the route. The test thread steers
 * this through setters that share one mutex with the handlers. The constructor returns once the
 * server is running, and stop() ends it and joins the thread.
 */
#include "servicedouble.h"

#include "servicedoublepages.h"

#include <httplib.h>

#include <QRandomGenerator>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

constexpr char kHtmlType[] = "text/html; charset=windows-1251";
constexpr char kSessionCookie[] = "JSESSIONID";

// Connection details the server library adds to the request's headers.
bool isAddedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// The size is passed explicitly, so a body containing zero bytes is copied whole.
QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Form fields of a url-encoded body, decoded the way a servlet decodes them.
std::map<QString, QString> formFields(const std::string& body) {
    std::map<QString, QString> fields;
    // Split before decoding, so an encoded ampersand (%26) stays inside its value.
    for (QByteArray pair : bytes(body).split('&')) {
        // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc"
        // gives "a b+c".
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // emplace keeps the first value when a name is repeated. A pair without an equals sign is
        // stored with an empty value.
        fields.emplace(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

// From "ESPP_LANG=ru; JSESSIONID=AB12" the name JSESSIONID gives "AB12". The equals sign is part
// of the match, so a longer name with the same beginning is not taken. A missing cookie gives an
// empty string.
QString cookieValue(const httplib::Request& request, const QByteArray& name) {
    const QByteArray header = bytes(request.get_header_value("Cookie"));
    for (const QByteArray& part : header.split(';')) {
        const QByteArray cookie = part.trimmed();
        if (cookie.startsWith(name + '='))
            return QString::fromLatin1(cookie.mid(name.size() + 1));
    }
    return {};
}

const QByteArray& gifImage() {
    static const QByteArray image =
        QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    return image;
}

// A reply the route would give when nothing goes wrong.
struct Reply : PeerReply {
    Reply() { contentType = kHtmlType; }
};

} // namespace

// Returns the first match. A header sent without a value comes back empty but not null, so a null
// result means the header was absent.
QByteArray ServiceDouble::Request::header(const QByteArray& name) const {
    for (const auto& [headerName, value] : headers)
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    return {};
}

// Shows whether a header was sent more than once, which header() cannot tell.
int ServiceDouble::Request::headerCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    return count;
}

// For "/jsp/index.jsp?a=1" this is "/jsp/index.jsp".
QByteArray ServiceDouble::Request::path() const {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

struct ServiceDouble::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the recorded requests, settings and sessions below, which handlers and the test
    // thread both use; faultyReplies is used without it. It is not recursive, so a method that
    // locks it must not be called with it held. Mutable, so that const readers can lock.
    mutable std::mutex mutex;
    FaultyReplies faultyReplies;
    QList<Request> requests;
    std::map<Route, Fault> faults;
    // 0 means a sign-in is answered with the welcome page directly.
    int signInRedirect = 0;
    QByteArray signInRedirectLocation;
    std::map<std::string, std::pair<int, std::string>> redirects; // path: status, location
    int signInPagesLeft = 0;
    // 34,603,008 bytes unless a test sets another size.
    qint64 hugeReplyBytes = 33 * 1024 * 1024;
    // While this or the next text is empty, the reply is generated from the number asked for.
    QByteArray searchPage;
    QByteArray cashOnDeliveryText;
    std::chrono::milliseconds answerDelay{0};
    // Ids are only added, so a session stays valid as long as the double exists.
    std::set<QString> sessions;

    void routes();
    void start(const QByteArray& address, quint16 requestedPort);
    void stop();

    void record(const httplib::Request& request);
    Fault faultOf(Route route) const;
    QString newSession();
    bool hasSession(const httplib::Request& request) const;
    bool takeSignInPage();

    void send(Route route, const httplib::Request& request, httplib::Response& response,
              Reply reply);
    // Once a reply is made, before it is sent: stops listening when the
    // client's next connection is to be refused, so no connection can slip in.
    void afterReply(const httplib::Request& request, const httplib::Response& response);
    void signIn(const httplib::Request& request, httplib::Response& response);
    void search(const httplib::Request& request, httplib::Response& response);
};

void ServiceDouble::Impl::record(const httplib::Request& request) {
    Request recorded;
    recorded.method = bytes(request.method);
    recorded.target = bytes(request.target);
    recorded.version = bytes(request.version);
    recorded.requestLine = recorded.method + ' ' + recorded.target + ' ' + recorded.version;
    for (const auto& [name, value] : request.headers)
        if (!isAddedByServer(name))
            recorded.headers.append({bytes(name), bytes(value)});
    recorded.body = bytes(request.body);
    // The delay is copied under the lock but slept after its release, so other requests and the
    // setters are not held up.
    std::chrono::milliseconds delay;
    {
        const std::lock_guard lock(mutex);
        requests.append(recorded);
        delay = answerDelay;
    }
    // Recorded first, so a test sees the request while its answer is still due.
    std::this_thread::sleep_for(delay);
}

ServiceDouble::Fault ServiceDouble::Impl::faultOf(Route route) const {
    const std::lock_guard lock(mutex);
    const auto found = faults.find(route);
    return found == faults.end() ? Fault::None : found->second;
}

// 64 random bits as upper-case hex without padding, so the length varies: 255 would give "FF".
QString ServiceDouble::Impl::newSession() {
    const QString id = QString::number(QRandomGenerator::global()->generate64(), 16).toUpper();
    const std::lock_guard lock(mutex);
    sessions.insert(id);
    return id;
}

// A request without the cookie, or with an id not handed out here, has no session.
bool ServiceDouble::Impl::hasSession(const httplib::Request& request) const {
    const QString id = cookieValue(request, kSessionCookie);
    const std::lock_guard lock(mutex);
    return !id.isEmpty() && sessions.count(id) > 0;
}

// Test and decrement share one lock, so simultaneous searches cannot take the same page. With 2
// left, two calls answer true and the third false.
bool ServiceDouble::Impl::takeSignInPage() {
    const std::lock_guard lock(mutex);
    if (signInPagesLeft <= 0)
        return false;
    --signInPagesLeft;
    return true;
}

void ServiceDouble::Impl::send(Route route, const httplib::Request& request,
                               httplib::Response& response, Reply reply) {
    const Fault fault = faultOf(route);
    // The charset is named both in the page and in the Content-Type header, so both must go. The
    // replace works on exact bytes, line ending included, and has to follow any change to the
    // page's meta line.
    if (fault == Fault::NoCharset) {
        reply.body.replace(
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n",
            "");
        reply.contentType = "text/html";
    }
    Reply errorPage;
    errorPage.body = ServicePages::Windows1251(ServicePages::ServerErrorPage());
    // Copied out so that the mutex is not held while the reply is sent.
    qint64 hugeBytes;
    {
        const std::lock_guard lock(mutex);
        hugeBytes = hugeReplyBytes;
    }
    faultyReplies.send(fault, request, response, std::move(reply), errorPage, hugeBytes, "</body>");
}

// Wrong or missing credentials get the sign-in page again, with no session or cookie. The route's
// fault applies to that reply as well as to a successful one.
void ServiceDouble::Impl::signIn(const httplib::Request& request, httplib::Response& response) {
    const auto fields = formFields(request.body);
    const auto field = [&fields](const char* name) {
        const auto found = fields.find(QLatin1String(name));
        return found == fields.end() ? QString() : found->second;
    };
    Reply reply;
    if (field("login") != QLatin1String(kLogin) || field("password") != QLatin1String(kPassword)) {
        reply.body = ServicePages::Windows1251(ServicePages::SignInPage(true, true));
        send(Route::SignIn, request, response, reply);
        return;
    }
    // Path=/ makes the client send the cookie to /jsp/ as well; by default it would go only to
    // paths under /servlet. It is set on a redirect too, so the client has to keep cookies from
    // such a reply.
    const std::string cookie =
        std::string(kSessionCookie) + '=' + newSession().toStdString() + "; Path=/";
    reply.headers.emplace("Set-Cookie", cookie);
    int redirect;
    std::string location;
    {
        // Status and location are read under one lock, so they belong to the same
        // setSignInRedirect() call.
        const std::lock_guard lock(mutex);
        redirect = signInRedirect;
        location = signInRedirectLocation.toStdString();
    }
    if (redirect != 0) {
        reply.status = redirect;
        reply.headers.emplace("Location", location);
        reply.body = "<html><body>Moved</body></html>";
    } else {
        reply.body = ServicePages::Windows1251(ServicePages::WelcomePage());
    }
    send(Route::SignIn, request, response, reply);
}

void ServiceDouble::Impl::search(const httplib::Request& request, httplib::Response& response) {
    const auto fields = formFields(request.body);
    const auto number = fields.find(QStringLiteral("barCode"));
    Reply reply;
    QByteArray page;
    {
        // Released before hasSession() and takeSignInPage(), which lock the same mutex.
        const std::lock_guard lock(mutex);
        page = searchPage;
    }
    // The order matters: a request without a session gets the sign-in page anyway and, as the
    // second test is then skipped, does not use up one of the pages set for the next searches.
    if (!hasSession(request) || takeSignInPage())
        reply.body = ServicePages::Windows1251(ServicePages::SignInPage());
    else if (!page.isEmpty())
        reply.body = page;
    else
        reply.body = ServicePages::Windows1251(
            ServicePages::ResultPage(number == fields.end() ? QString() : number->second));
    // The cash-on-delivery request would reuse this connection otherwise.
    if (faultOf(Route::CashOnDelivery) == Fault::Refuse)
        reply.headers.emplace("Connection", "close");
    send(Route::Search, request, response, reply);
}

void ServiceDouble::Impl::afterReply(const httplib::Request& request,
                                     const httplib::Response& response) {
    // A sign-in answered with a redirect is not done yet: after a 302 the socket must stay open
    // for the client to fetch the welcome page, and serving that page completes it. Any other
    // status completes it at once, a rejected login included.
    const bool signInDone =
        (request.path == "/servlet/user" && (response.status < 300 || response.status >= 400)) ||
        request.path == "/jsp/welcome.jsp";
    const bool searchDone = request.path == "/servlet/track_post_item";
    if ((signInDone && faultOf(Route::Search) == Fault::Refuse) ||
        (searchDone && faultOf(Route::CashOnDelivery) == Fault::Refuse))
        server.stop(); // closes the listening socket only; this reply still goes out
}

void ServiceDouble::Impl::routes() {
    server.Post("/servlet/user",
                [this](const httplib::Request& request, httplib::Response& response) {
                    record(request);
                    signIn(request, response);
                    afterReply(request, response);
                });
    // Does not pass through send(), so no fault changes this page.
    const auto welcome = [this](const httplib::Request& request, httplib::Response& response) {
        record(request);
        response.set_header("Set-Cookie", "ESPP_LANG=ru; Path=/");
        const QByteArray page = ServicePages::Windows1251(ServicePages::WelcomePage());
        response.set_content(page.constData(), size_t(page.size()), kHtmlType);
        afterReply(request, response);
    };
    // Both methods are served because the redirect's status decides which one a client follows
    // with: 307 keeps POST, 303 turns it into GET.
    server.Get("/jsp/welcome.jsp", welcome);
    server.Post("/jsp/welcome.jsp", welcome);
    server.Post("/servlet/track_post_item",
                [this](const httplib::Request& request, httplib::Response& response) {
                    record(request);
                    search(request, response);
                    afterReply(request, response);
                });
    server.Get("/servlet/ESPPTrackingServlet",
               [this](const httplib::Request& request, httplib::Response& response) {
                   record(request);
                   Reply reply;
                   {
                       const std::lock_guard lock(mutex);
                       reply.body = cashOnDeliveryText;
                   }
                   // An empty text counts as not set, and the reply is then made for the barcode
                   // in the query.
                   if (reply.body.isEmpty())
                       reply.body = ServicePages::Windows1251(ServicePages::CashOnDeliveryText(
                           QString::fromStdString(request.get_param_value("barcode"))));
                   send(Route::CashOnDelivery, request, response, reply);
               });
    server.Get("/jsp/index.jsp",
               [this](const httplib::Request& request, httplib::Response& response) {
                   record(request);
                   const QByteArray page = ServicePages::Windows1251(ServicePages::SignInPage());
                   response.set_content(page.constData(), size_t(page.size()), kHtmlType);
               });
    server.Get("/images/.*", [this](const httplib::Request& request, httplib::Response& response) {
        record(request);
        // Style sheets are recognised by ending and the rates icon by its full path; any other
        // name below /images/ gets the same GIF.
        if (request.path.ends_with(".css")) {
            response.set_content("body { font-family: Tahoma, sans-serif; }", "text/css");
            return;
        }
        if (request.path == "/images/rates.gif") {
            // The rates link must be big enough to click in the demo.
            static const std::string icon =
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                "<circle cx=\"8\" cy=\"8\" r=\"7\" fill=\"#336699\"/>"
                "<text x=\"8\" y=\"12\" font-size=\"11\" font-family=\"sans-serif\" "
                "font-weight=\"bold\" fill=\"#ffffff\" text-anchor=\"middle\">i</text></svg>";
            response.set_content(icon, "image/svg+xml");
            return;
        }
        response.set_content(gifImage().constData(), size_t(gifImage().size()), "image/gif");
    });
    // Reached only by requests no other route takes, so a redirect set for a path with its own
    // route and method has no effect. The lookup uses the path without its query.
    const auto notFound = [this](const httplib::Request& request, httplib::Response& response) {
        record(request);
        std::optional<std::pair<int, std::string>> redirect;
        {
            const std::lock_guard lock(mutex);
            if (const auto found = redirects.find(request.path); found != redirects.end())
                redirect = found->second;
        }
        if (redirect) {
            response.status = redirect->first;
            response.set_header("Location", redirect->second);
            response.set_content("<html><body>Moved</body></html>", kHtmlType);
            return;
        }
        response.status = 404;
        response.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    };
    // httplib takes the first pattern that matches, so these catch-alls must be registered last.
    server.Get(".*", notFound);
    server.Post(".*", notFound);
}

void ServiceDouble::Impl::start(const QByteArray& address, quint16 requestedPort) {
    // Routes are in place before the thread starts, so no request can meet a half-filled table.
    routes();
    server.set_keep_alive_timeout(2);
    // Binding is separate from listening, so the port is known, and a failure is thrown to the
    // constructor's caller, before any thread exists.
    if (requestedPort == 0) {
        port = server.bind_to_any_port(address.toStdString());
        if (port <= 0)
            throw std::runtime_error("the service double cannot bind a port");
    } else {
        if (!server.bind_to_port(address.toStdString(), requestedPort))
            throw std::runtime_error("the service double cannot bind port " +
                                     std::to_string(requestedPort));
        port = requestedPort;
    }
    // listen_after_bind() blocks until the server is stopped, hence the separate thread.
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only takes effect once the loop runs.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held replies are released first, because the join waits for handlers still running. The joinable
// check lets the destructor call this again after refuseConnections(). It must not run inside a
// handler, which would wait for itself; afterReply() therefore calls server.stop() directly.
void ServiceDouble::Impl::stop() {
    faultyReplies.release();
    if (thread.joinable()) {
        server.stop();
        thread.join();
    }
}

ServiceDouble::ServiceDouble(quint16 port, const QByteArray& address)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->start(address, port);
}

ServiceDouble::~ServiceDouble() {
    m_impl->stop();
}

// Keeps its value after the server stops, so a test can still point a client at the refusing port.
quint16 ServiceDouble::port() const {
    return quint16(m_impl->port);
}

QString ServiceDouble::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

// A copy, so the test can walk through it while more requests arrive.
QList<ServiceDouble::Request> ServiceDouble::requests() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

// The path must match exactly; a query in the request is ignored.
QList<ServiceDouble::Request> ServiceDouble::requestsTo(const QByteArray& path) const {
    QList<Request> matching;
    for (const Request& request : requests())
        if (request.path() == path)
            matching.append(request);
    return matching;
}

// Empties the log only; sessions, faults and set pages stay.
void ServiceDouble::clearRequests() {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}

void ServiceDouble::setSignInRedirect(int status, const QByteArray& location) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->signInRedirect = status;
    m_impl->signInRedirectLocation = location;
}

// A second call for the same path replaces the first.
void ServiceDouble::setRedirect(const QByteArray& path, int status, const QByteArray& location) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->redirects[path.toStdString()] = {status, location.toStdString()};
}

// Sets the count rather than adding to it, so 0 cancels what is left.
void ServiceDouble::setSignInPageForNextSearches(int n) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->signInPagesLeft = n;
}

// No earlier reply precedes the sign-in, so refusing it stops the server here; for the search and
// cash-on-delivery routes afterReply() does so once the step before is answered. The lock is
// released first, since stopping waits for handlers that may need it.
void ServiceDouble::setFault(Route route, Fault fault) {
    {
        const std::lock_guard lock(m_impl->mutex);
        m_impl->faults[route] = fault;
    }
    if (route == Route::SignIn && fault == Fault::Refuse)
        refuseConnections();
}

// A server already stopped by a refusal stays stopped, as listening begins only in the
// constructor.
void ServiceDouble::clearFaults() {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->faults.clear();
}

void ServiceDouble::setHugeReplyBytes(qint64 bytes) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->hugeReplyBytes = bytes;
}

// The bytes go out as given, so the caller encodes them to match the announced charset. An empty
// page brings back the generated ones.
void ServiceDouble::setSearchPage(const QByteArray& page) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->searchPage = page;
}

void ServiceDouble::setCashOnDeliveryText(const QByteArray& text) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->cashOnDeliveryText = text;
}

// Applies to requests recorded from now on; one already waiting keeps the delay it read.
void ServiceDouble::setAnswerDelay(std::chrono::milliseconds delay) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->answerDelay = delay;
}

// Returns only when the running handlers have finished, so new connections fail from then on.
void ServiceDouble::refuseConnections() {
    m_impl->stop();
}

// The bytes the search route sends by default, already encoded, so a test can alter them and hand
// them to setSearchPage().
QByteArray ServiceDouble::ResultPage(const QString& number) {
    return ServicePages::Windows1251(ServicePages::ResultPage(number));
}

QByteArray ServiceDouble::SignInPage(bool withCharset) {
    return ServicePages::Windows1251(ServicePages::SignInPage(withCharset));
}

// Likewise the default cash-on-delivery reply, in the form setCashOnDeliveryText() takes.
QByteArray ServiceDouble::CashOnDeliveryText(const QString& number) {
    return ServicePages::Windows1251(ServicePages::CashOnDeliveryText(number));
}
