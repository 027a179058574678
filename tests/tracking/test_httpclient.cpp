#include "common/error.h"
#include "servicedouble.h"
#include "socketfaults.h"
#include "tracking/httpclient.h"
#include "tracking/redirectrule.h"

#include <QElapsedTimer>
#include <QTest>

using Fault = ServiceDouble::Fault;
using Route = ServiceDouble::Route;

namespace {

// Keeps the failure tests quick: a silent server meets the 1 s stall limit before the 3 s total.
// maxReplyBytes stays at the default of HttpLimits, so the test of the cap sets it itself.
HttpLimits shortLimits() {
    HttpLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(2000);
    limits.stallTimeout = std::chrono::milliseconds(1000);
    limits.totalTimeout = std::chrono::milliseconds(3000);
    return limits;
}

// The values stay in client.request for later requests too. Tests call this once and override
// single fields afterwards; an override made before the call would be lost.
void setServiceValues(HttpClient& client, const QString& host) {
    client.request.host = host;
    client.request.userAgent =
        QStringLiteral("Opera/9.80 (Windows NT 5.1) Presto/2.12.388 Version/12.16");
    client.request.accept = QStringLiteral("text/html, */*;q=0.1");
    client.request.acceptLanguage = QStringLiteral("ru-RU,ru;q=0.9,en;q=0.8");
    client.request.acceptEncoding = QStringLiteral("gzip, deflate");
    client.request.connection = QStringLiteral("Keep-Alive");
    // There is no scheme in front, and the post test expects the header to arrive in exactly this
    // form.
    client.request.referer = host + QStringLiteral("/jsp/index.jsp");
    client.request.contentType = QStringLiteral("application/x-www-form-urlencoded");
    // With this off, a redirect reply ends the call with an Error, so tests that follow redirects
    // depend on it.
    client.handleRedirects = true;
}

// Each entry is a whole name=value pair. The client joins them with & in list order, so a change
// of order here changes the body the post test compares.
QStringList signInFields(const QString& password = QLatin1String(ServiceDouble::kPassword)) {
    return {QStringLiteral("action=login"), QStringLiteral("login=post"),
            QStringLiteral("password=") + password, QStringLiteral("submit=OK")};
}

// What these fields bring back depends on the session: the result page after a sign-in, the
// sign-in page without one.
QStringList searchFields(const QString& number) {
    return {QStringLiteral("action=search"), QStringLiteral("searchType=barCode"),
            QStringLiteral("show_form=yes"), QStringLiteral("barCode=") + number,
            QStringLiteral("page=1"),        QStringLiteral("barCodeSearchBtn=%CF%EE%E8%F1%EA")};
}

QString url(const ServiceDouble& service, const char* path) {
    return QStringLiteral("http://") + service.host() + QLatin1String(path);
}

// Gives the message of the Error that action throws, or an empty string when it finishes normally.
// Other exception types pass through and are not taken for an expected failure.
QString failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void postGoesOutAsHttp10WithTheRequestValues();
    void identityIsNamedOnlyOnce();
    void getCarriesCookiesAndValues();
    void redirectsKeepOrDropTheBody_data();
    void redirectsKeepOrDropTheBody();
    void redirectNotFollowedIsAFailure();
    void redirectStaysWithTheServer_data();
    void redirectStaysWithTheServer();
    void cookiesOutliveDisconnect();
    void compressedRepliesAreDecoded();
    void repliesAreDecodedByTheirCharset();
    void failuresCarryPlainMessages_data();
    void failuresCarryPlainMessages();
    void statusLineNamesTheStatus_data();
    void statusLineNamesTheStatus();
    void refusedAndUnreachable();
    void replyOverTheCapFails();
};

void TestHttpClient::postGoesOutAsHttp10WithTheRequestValues() {
    ServiceDouble service;
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    client.Post(url(service, "/servlet/user"), signInFields());

    const auto requests = service.requests();
    // QCOMPARE leaves the test when it fails, so first() below is not reached with an empty list.
    QCOMPARE(requests.size(), 1);
    const auto& request = requests.first();
    QCOMPARE(request.requestLine, QByteArray("POST /servlet/user HTTP/1.0"));
    QCOMPARE(request.header("Host"), service.host().toLatin1());
    QCOMPARE(request.header("User-Agent"),
             QByteArray("Opera/9.80 (Windows NT 5.1) Presto/2.12.388 Version/12.16"));
    QCOMPARE(request.header("Accept"), QByteArray("text/html, */*;q=0.1"));
    QCOMPARE(request.header("Accept-Language"), QByteArray("ru-RU,ru;q=0.9,en;q=0.8"));
    // The client adds identity to the configured "gzip, deflate", so the header differs from the
    // value that was set.
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("gzip, deflate, identity"));
    QCOMPARE(request.header("Connection"), QByteArray("Keep-Alive"));
    QCOMPARE(request.header("Referer"), service.host().toLatin1() + "/jsp/index.jsp");
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
    // libcurl can add an Expect header to a post by itself, which would make the client wait for
    // an interim reply before it sends the body.
    QVERIFY(request.header("Expect").isNull());
    QVERIFY(request.header("Cookie").isNull());
    // A value check alone does not reveal a second header of the same name, such as a library
    // default sent beside the configured one, so the occurrences are counted as well.
    for (const char* name : {"Host", "Accept", "User-Agent", "Connection", "Content-Type"})
        QCOMPARE(request.headerCount(name), 1);
    QCOMPARE(request.body, QByteArray("action=login&login=post&password=") +
                               ServiceDouble::kPassword + "&submit=OK");
}

// The other side of adding identity: a list that already names it, here "gzip, identity", must go
// out unchanged and not end in a second identity.
void TestHttpClient::identityIsNamedOnlyOnce() {
    ServiceDouble service;
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    client.request.acceptEncoding = QStringLiteral("gzip, identity");
    client.Post(url(service, "/servlet/user"), signInFields());
    QCOMPARE(service.requests().first().header("Accept-Encoding"), QByteArray("gzip, identity"));
}

void TestHttpClient::getCarriesCookiesAndValues() {
    ServiceDouble service;
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    // The sign-in comes first because its reply sets the JSESSIONID cookie that the GET is checked
    // for.
    client.Post(url(service, "/servlet/user"), signInFields());
    // Changed between two requests of one client, to show that the values are read anew for each
    // request and not fixed by the first.
    client.request.referer =
        QStringLiteral("http://") + service.host() + QStringLiteral("/servlet/track_post_item");
    const QString text = client.Get(url(service, "/servlet/ESPPTrackingServlet?barcode=") +
                                    QLatin1String(ServiceDouble::kCashOnDeliveryItem));
    QVERIFY(text.contains(QStringLiteral("Сумма наложенного платежа")));

    // requestsTo is given the path without the query, although the request was sent with one.
    const auto get = service.requestsTo("/servlet/ESPPTrackingServlet").first();
    // The comparison stops at "HTTP/1.", which leaves the minor version open; the exact version is
    // checked for posts.
    QVERIFY(get.requestLine.startsWith(
        "GET /servlet/ESPPTrackingServlet?barcode=14572356054321 HTTP/1."));
    QVERIFY(get.header("Cookie").contains("JSESSIONID="));
    QCOMPARE(get.header("Referer"),
             "http://" + service.host().toLatin1() + "/servlet/track_post_item");
    QVERIFY(get.body.isEmpty());
}

// For 301 and 302 the post is repeated with its body, where browsers commonly switch to GET. Only
// the 303 row expects a GET, and with it an empty body.
void TestHttpClient::redirectsKeepOrDropTheBody_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("bodyResent");
    QTest::newRow("301 re-posts") << 301 << QByteArray("POST") << true;
    QTest::newRow("302 re-posts") << 302 << QByteArray("POST") << true;
    QTest::newRow("303 turns into GET") << 303 << QByteArray("GET") << false;
    QTest::newRow("307 re-posts") << 307 << QByteArray("POST") << true;
}

void TestHttpClient::redirectsKeepOrDropTheBody() {
    QFETCH(int, status);
    QFETCH(QByteArray, method);
    QFETCH(bool, bodyResent);
    ServiceDouble service;
    service.setSignInRedirect(status);
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    const QString text = client.Post(url(service, "/servlet/user"), signInFields());
    QVERIFY(text.contains(QStringLiteral("вход выполнен")));

    const auto requests = service.requests();
    // One sign-in post and one followed request: entry 0 is the original and entry 1 the one that
    // went to the redirect target.
    QCOMPARE(requests.size(), 2);
    const auto& followed = requests.at(1);
    QCOMPARE(followed.method, method);
    QCOMPARE(followed.path(), QByteArray("/jsp/welcome.jsp"));
    // The expected body comes from the first recorded request, so a re-post has to match it byte
    // for byte.
    QCOMPARE(followed.body, bodyResent ? requests.at(0).body : QByteArray());
    // The cookie set by the redirect reply goes with the request that follows it.
    QVERIFY(followed.header("Cookie").contains("JSESSIONID="));
}

void TestHttpClient::redirectNotFollowedIsAFailure() {
    ServiceDouble service;
    service.setSignInRedirect(302);
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    // Must come after setServiceValues, which turns redirects on.
    client.handleRedirects = false;
    QCOMPARE(failureOf([&] { client.Post(url(service, "/servlet/user"), signInFields()); }),
             QStringLiteral("HTTP/1.1 302 Found"));
    // A single request proves that the target was not fetched before the failure was reported.
    QCOMPARE(service.requests().size(), 1);
}

// The rows pin down the rule: host and port must match, with host case ignored and a missing port
// read as the default of the scheme. A step from http to https on the same host is allowed
// whatever the ports, and the step back is refused.
void TestHttpClient::redirectStaysWithTheServer_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("stays");
    const QString from = QStringLiteral("http://tracking.example/servlet/user");
    QTest::newRow("same server") << from << QStringLiteral("http://tracking.example/jsp/a.jsp")
                                 << true;
    // The first address names no port, which means 80 for http, so the explicit :80 is the same
    // server.
    QTest::newRow("default port named")
        << from << QStringLiteral("http://TRACKING.example:80/jsp/a.jsp") << true;
    QTest::newRow("http to https, same host")
        << from << QStringLiteral("https://tracking.example/jsp/a.jsp") << true;
    // Ports are not compared on the step up to https: 8080 to 8443 still stays.
    QTest::newRow("http to https, same host, other port")
        << QStringLiteral("http://tracking.example:8080/servlet/user")
        << QStringLiteral("https://tracking.example:8443/jsp/a.jsp") << true;
    QTest::newRow("https to http") << QStringLiteral("https://tracking.example/servlet/user")
                                   << QStringLiteral("http://tracking.example/jsp/a.jsp") << false;
    QTest::newRow("another host") << from << QStringLiteral("http://collector.example/x") << false;
    QTest::newRow("a subdomain") << from << QStringLiteral("http://evil.tracking.example/x")
                                 << false;
    // Same scheme, but 81 against the implied 80, so it counts as another server.
    QTest::newRow("another port") << from << QStringLiteral("http://tracking.example:81/x")
                                  << false;
    QTest::newRow("https elsewhere")
        << from << QStringLiteral("https://collector.example/x") << false;
    QTest::newRow("ftp") << from << QStringLiteral("ftp://tracking.example/x") << false;
    // Text before the @ is a user name; the host here is collector.example, although the address
    // begins like the original one.
    QTest::newRow("user part hides the host")
        << from << QStringLiteral("http://tracking.example@collector.example/x") << false;
    QTest::newRow("not an address") << from << QStringLiteral("http://") << false;
    // A link-local address names a host only together with its interface.
    const QString linkLocal = QStringLiteral("http://[fe80::1%25eth0]:8080/servlet/user");
    // The hex digits differ in case only and the zone is the same, so both name one host.
    QTest::newRow("IPv6, same zone")
        << linkLocal << QStringLiteral("http://[FE80::1%25eth0]:8080/jsp/a.jsp") << true;
    QTest::newRow("IPv6, another zone")
        << linkLocal << QStringLiteral("http://[fe80::1%25eth1]:8080/x") << false;
    // The percent sign is not escaped as %25 here. Such an address must not pass as the original
    // host by losing its zone on the way.
    QTest::newRow("IPv6, another zone, unescaped")
        << linkLocal << QStringLiteral("http://[fe80::1%eth1]:8080/x") << false;
    QTest::newRow("IPv6, zone added") << QStringLiteral("http://[fe80::1]:8080/servlet/user")
                                      << QStringLiteral("http://[fe80::1%25eth0]:8080/x") << false;
    QTest::newRow("IPv6, zone dropped")
        << linkLocal << QStringLiteral("http://[fe80::1]:8080/x") << false;
}

void TestHttpClient::redirectStaysWithTheServer() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, stays);
    QCOMPARE(RedirectStaysWithServer(from, to), stays);
}

void TestHttpClient::cookiesOutliveDisconnect() {
    ServiceDouble service;
    service.setSignInRedirect(302);
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    client.Post(url(service, "/servlet/user"), signInFields());
    // Placed between sign-in and search, so the search can send the session cookie only if the
    // client keeps it beyond the connection.
    client.Disconnect();
    const QString page =
        client.Post(url(service, "/servlet/track_post_item"),
                    searchFields(QLatin1String(ServiceDouble::kInternationalItem)));
    // The result page itself shows that the session was accepted; the header check below then
    // shows that both cookies were sent.
    QVERIFY(page.contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
    const QByteArray cookies =
        service.requestsTo("/servlet/track_post_item").first().header("Cookie");
    QVERIFY2(cookies.contains("JSESSIONID=") && cookies.contains("ESPP_LANG=ru"),
             cookies.constData());
}

void TestHttpClient::compressedRepliesAreDecoded() {
    // The double compresses text replies when asked to; the client undoes it.
    ServiceDouble service;
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    client.Post(url(service, "/servlet/user"), signInFields());
    const QString page = client.Post(url(service, "/servlet/track_post_item"),
                                     searchFields(QLatin1String(ServiceDouble::kDomesticItem)));
    QVERIFY(page.contains(QStringLiteral("Информация предоставлена")));
    // The Cyrillic text above needs both inflating and the right charset. This ASCII call reads
    // the same in many charsets, so it checks the inflating by itself.
    QVERIFY(page.contains(QStringLiteral("javascript:ShowRatesInfo('12.50','0.00','3.10','0');")));
}

void TestHttpClient::repliesAreDecodedByTheirCharset() {
    ServiceDouble service;
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    // Without a session the search gets the sign-in page.
    const QString declared =
        client.Post(url(service, "/servlet/track_post_item"), searchFields("RA123456789CN"));
    QVERIFY(declared.contains(QStringLiteral("Авторизация")));

    // The fault is set on the search route because that is the one being posted to, even though
    // the sign-in page is what comes back.
    service.setFault(Route::Search, Fault::NoCharset);
    const QString undeclared =
        client.Post(url(service, "/servlet/track_post_item"), searchFields("RA123456789CN"));
    QVERIFY(!undeclared.contains(QStringLiteral("Авторизация")));
    // With no charset each byte becomes the character of the same number, so the text must equal
    // the Latin-1 reading of the raw page exactly.
    QCOMPARE(undeclared, QString::fromLatin1(ServiceDouble::SignInPage(false)));
}

// The fault travels as an int and is cast back in the test. The second column is a part of the
// message to look for, compared without regard to case.
void TestHttpClient::failuresCarryPlainMessages_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("500") << int(Fault::Status500)
                         << QStringLiteral("HTTP/1.1 500 Internal Server Error");
    QTest::newRow("reset mid-reply") << int(Fault::Reset) << QStringLiteral("reset");
    QTest::newRow("never answers") << int(Fault::NoAnswer) << QStringLiteral("No data received");
    QTest::newRow("stalls half-way") << int(Fault::Stall) << QStringLiteral("No data received");
    // An empty part is contained in any string, so this row asks only that the post fails with
    // some message.
    QTest::newRow("chunked reply cut off") << int(Fault::ChunkedUnterminated) << QString();
    QTest::newRow("redirect loop")
        << int(Fault::RedirectLoop) << QStringLiteral("наибольшее число перенаправлений (10)");
    QTest::newRow("redirect to ftp") << int(Fault::RedirectToOtherScheme) << QStringLiteral("ftp");
}

void TestHttpClient::failuresCarryPlainMessages() {
    QFETCH(int, fault);
    QFETCH(QString, messagePart);
    ServiceDouble service;
    service.setFault(Route::SignIn, Fault(fault));
    HttpClient client(shortLimits());
    setServiceValues(client, service.host());
    QElapsedTimer timer;
    timer.start();
    const QString message =
        failureOf([&] { client.Post(url(service, "/servlet/user"), signInFields()); });
    QVERIFY2(!message.isEmpty(), "the post did not fail");
    QVERIFY2(message.contains(messagePart, Qt::CaseInsensitive), qPrintable(message));
    // The stall limit (1 s, checked about once a second) ends it, not the total limit.
    QVERIFY2(timer.elapsed() < 3000 + 1000, qPrintable(QString::number(timer.elapsed())));
    // The sign-in post plus the 10 redirects allowed make 11 requests; the redirect after those
    // ends the call.
    if (Fault(fault) == Fault::RedirectLoop)
        QCOMPARE(service.requests().size(), 11);
}

void TestHttpClient::statusLineNamesTheStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the server's line") << 500 << QByteArray("HTTP/1.1 500 Internal Server Error")
                                       << QStringLiteral("HTTP/1.1 500 Internal Server Error");
    // No line was kept: the code alone, in words of the program's own.
    QTest::newRow("no line") << 503 << QByteArray() << QStringLiteral("код ответа HTTP 503");
}

void TestHttpClient::statusLineNamesTheStatus() {
    QFETCH(int, status);
    QFETCH(QByteArray, statusLine);
    QFETCH(QString, shown);
    HttpReply reply;
    reply.status = status;
    reply.statusLine = statusLine;
    QCOMPARE(StatusLineOf(reply), shown);
}

void TestHttpClient::refusedAndUnreachable() {
    HttpClient client(shortLimits());
    const QString host = UnusedLoopbackHost();
    setServiceValues(client, host);
    const QString refused = failureOf([&] {
        client.Post(QStringLiteral("http://") + host + QStringLiteral("/servlet/user"),
                    signInFields());
    });
    QVERIFY2(refused.contains(QStringLiteral("connect"), Qt::CaseInsensitive), qPrintable(refused));

    // The same client is used again, so a refused connection must leave it able to report the next
    // failure. The .invalid domain is reserved and does not resolve in public DNS.
    const QString unknown = failureOf([&] {
        client.Post(QStringLiteral("http://no-such-host.invalid/servlet/user"), signInFields());
    });
    QVERIFY2(unknown.contains(QStringLiteral("resolve"), Qt::CaseInsensitive), qPrintable(unknown));
}

// The double sends 300 KiB (307200 bytes) against a cap of 200 KiB, which is the 204800 named in
// the message.
void TestHttpClient::replyOverTheCapFails() {
    ServiceDouble service;
    service.setHugeReplyBytes(300 * 1024);
    HttpLimits limits = shortLimits();
    limits.maxReplyBytes = 200 * 1024;
    HttpClient client(limits);
    setServiceValues(client, service.host());
    // Without a content coding the length is what counts, declared or chunked.
    client.request.acceptEncoding = QStringLiteral("identity");
    // One client meets both faults in turn, so hitting the cap must not spoil the next request.
    for (const Fault fault : {Fault::Huge, Fault::ChunkedEndless}) {
        service.setFault(Route::SignIn, fault);
        const QString message =
            failureOf([&] { client.Post(url(service, "/servlet/user"), signInFields()); });
        QVERIFY2(message.contains(QStringLiteral("больше 204800 байт")), qPrintable(message));
    }
    // Under the cap the same huge page arrives whole.
    limits.maxReplyBytes = 400 * 1024;
    // A new client carries the raised cap of 400 KiB (409600 bytes), which leaves room for the
    // 307200 bytes of the page.
    HttpClient roomy(limits);
    setServiceValues(roomy, service.host());
    service.setFault(Route::SignIn, Fault::Huge);
    QVERIFY(roomy.Post(url(service, "/servlet/user"), signInFields()).size() >= 300 * 1024);
}

// A QCoreApplication is enough, since nothing here shows a window. The moc include below is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_httpclient.moc"
