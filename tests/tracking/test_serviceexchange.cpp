// The sign-in and search exchanges as the service receives them.

#include "common/error.h"
#include "servicedouble.h"
#include "tracking/httpclient.h"
#include "tracking/serviceexchange.h"

#include <QTest>

namespace {

// Keeps a hanging exchange from holding up the test run: whatever happens, a request has 3000 ms
// in total, which is the sum of the 2000 ms for connecting and the 1000 ms for a stall.
HttpLimits shortLimits() {
    HttpLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(2000);
    limits.stallTimeout = std::chrono::milliseconds(1000);
    limits.totalTimeout = std::chrono::milliseconds(3000);
    return limits;
}

const QByteArray kAccept = "text/html, application/xml;q=0.9, application/xhtml+xml, image/png, "
                           "image/webp, image/jpeg, image/gif, image/x-xbitmap, */*;q=0.1";

// One service, one client and one list of form fields for each test, so nothing carries over
// between tests. Within a test, signIn() and search() share the client and the list, as a session
// needs. The service is declared before the client and so is destroyed after it.
struct Exchange {
    ServiceDouble service;
    HttpClient http{shortLimits()};
    QStringList formFields;

    // The default is the password the double knows; a test passes another to make the sign-in go
    // wrong.
    void signIn(const QString& password = QLatin1String(ServiceDouble::kPassword)) {
        SignIn(http, service.host(), QStringLiteral("post"), password, formFields);
    }
    QString search(const QString& number) {
        return SearchItem(http, service.host(), formFields, number);
    }
    // As bytes, ready to be compared with the recorded headers.
    QByteArray host() const { return service.host().toLatin1(); }
};

} // namespace

// Runs SignIn and SearchItem against a local ServiceDouble and then reads back the requests it
// recorded, so the checks are on what was received and not on what the client meant to send. The
// tests cover the exact wire form, cookies across redirects and repeated searches, redirects that
// would carry the password elsewhere, and failures on each route. Redirects and faults are set on
// the service before the step they are to affect.
class TestServiceExchange : public QObject {
    Q_OBJECT

private slots:
    void requestsOnTheWire();
    void formFieldsAreFilled();
    void cookieOfARedirectReachesTheSearch_data();
    void cookieOfARedirectReachesTheSearch();
    void signInRedirectMayNotLeaveTheService_data();
    void signInRedirectMayNotLeaveTheService();
    void cookiesPersistIntoTheNextSearch();
    void numberIsSentEncoded();
    void searchWithoutSessionGetsTheSignInPage();
    void failuresReachTheCaller();
    void refusalPerRoute_data();
    void refusalPerRoute();
};

// Pins both requests down to the byte, so a change in header values, field order or encoding shows
// up here.
void TestServiceExchange::requestsOnTheWire() {
    Exchange exchange;
    exchange.signIn();
    const QString page = exchange.search(QStringLiteral("RA123456789CN"));
    QVERIFY(page.contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
    QVERIFY(!page.contains(SignInPageMarker()));

    // The list is held in a local variable because the two references taken below point into it.
    const auto requests = exchange.service.requests();
    QCOMPARE(requests.size(), 2);
    const auto& signIn = requests.at(0);
    const auto& search = requests.at(1);
    QCOMPARE(signIn.requestLine, QByteArray("POST /servlet/user HTTP/1.0"));
    QCOMPARE(search.requestLine, QByteArray("POST /servlet/track_post_item HTTP/1.0"));
    // These headers must be the same on both requests; those that differ, Referer and Cookie, are
    // checked after the loop.
    for (const auto* request : {&signIn, &search}) {
        QCOMPARE(request->header("Host"), exchange.host());
        QCOMPARE(request->header("User-Agent"),
                 QByteArray("Opera/9.80 (Windows NT 5.1) Presto/2.12.388 Version/12.16"));
        QCOMPARE(request->header("Accept"), kAccept);
        QCOMPARE(request->header("Accept-Language"), QByteArray("ru-RU,ru;q=0.9,en;q=0.8"));
        QCOMPARE(request->header("Accept-Encoding"), QByteArray("gzip, deflate, identity"));
        QCOMPARE(request->header("Connection"), QByteArray("Keep-Alive"));
        QCOMPARE(request->header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Compared with the length of the body as received, so the check holds for any body.
        QCOMPARE(request->header("Content-Length"), QByteArray::number(request->body.size()));
    }
    QCOMPARE(signIn.header("Referer"), exchange.host() + "/jsp/index.jsp");
    QCOMPARE(search.header("Referer"), "http://" + exchange.host() + "/servlet/track_post_item");
    // The sign-in goes out before any cookie is known; the search must then carry the session it
    // brought.
    QVERIFY(signIn.header("Cookie").isNull());
    QVERIFY(search.header("Cookie").startsWith("JSESSIONID="));

    QCOMPARE(signIn.body, QByteArray("action=login&login=post&password=") +
                              ServiceDouble::kPassword + "&submit=OK");
    // The button's value is a string that already holds percent signs, and encoding the form
    // escapes them again: %CF in the field becomes %25CF on the wire.
    QCOMPARE(search.body, QByteArray("action=search&searchType=barCode&show_form=yes&barCode="
                                     "RA123456789CN&page=1&barCodeSearchBtn=%25CF%25EE%25E8%25F1%"
                                     "25EA"));
}

void TestServiceExchange::formFieldsAreFilled() {
    Exchange exchange;
    // An entry from before, to show how each step treats a list that is not empty.
    exchange.formFields = QStringList{QStringLiteral("left=over")};
    exchange.signIn();
    // The sign-in adds to what is there; the search starts the list afresh.
    QCOMPARE(exchange.formFields.size(), 5);
    // Index 0 still holds the old entry, so the first of the four sign-in fields is at index 1:
    // one plus four gives the size of 5 above.
    QCOMPARE(exchange.formFields.at(1), QStringLiteral("action=login"));
    exchange.search(QStringLiteral("14572356012345"));
    // The fields are kept unencoded: the button's value has single percent signs here, while
    // requestsOnTheWire() sees them escaped.
    QCOMPARE(exchange.formFields,
             (QStringList{QStringLiteral("action=search"), QStringLiteral("searchType=barCode"),
                          QStringLiteral("show_form=yes"), QStringLiteral("barCode=14572356012345"),
                          QStringLiteral("page=1"),
                          QStringLiteral("barCodeSearchBtn=%CF%EE%E8%F1%EA")}));
    // Both steps must leave redirects switched on in the client they share with later requests.
    QVERIFY(exchange.http.handleRedirects);
}

// followedMethod is the method expected on the second request. It also decides the expected body:
// a POST repeats the first one, a GET has none.
void TestServiceExchange::cookieOfARedirectReachesTheSearch_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("followedMethod");
    QTest::newRow("302 re-posts") << 302 << QByteArray("POST");
    QTest::newRow("303 turns into GET") << 303 << QByteArray("GET");
}

void TestServiceExchange::cookieOfARedirectReachesTheSearch() {
    QFETCH(int, status);
    QFETCH(QByteArray, followedMethod);
    Exchange exchange;
    exchange.service.setSignInRedirect(status);
    exchange.signIn();
    const QString page = exchange.search(QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(page.contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));

    const auto requests = exchange.service.requests();
    // Sign-in, the request that follows the redirect, and the search, in this order.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).method, followedMethod);
    QCOMPARE(requests.at(1).body, followedMethod == "POST" ? requests.at(0).body : QByteArray());
    // The session cookie came only with the redirect reply.
    const QByteArray cookies = requests.at(2).header("Cookie");
    // Both cookies are looked for by content, as their order in the header does not matter; on
    // failure the whole header is printed.
    QVERIFY2(cookies.contains("JSESSIONID=") && cookies.contains("ESPP_LANG=ru"),
             cookies.constData());
}

void TestServiceExchange::signInRedirectMayNotLeaveTheService_data() {
    // In locations, OTHER stands for the other server's port, SERVICE for the service's.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("otherAddress");
    QTest::addColumn<QByteArray>("secondHop"); // where /jsp/next.jsp sends on, or nothing
    QTest::addColumn<QString>("statusLine");
    // The port may well differ too, but here the address alone is enough to make it another
    // server.
    QTest::newRow("another host") << 302 << QByteArray("http://127.0.0.2:OTHER/collect")
                                  << QByteArray("127.0.0.2") << QByteArray()
                                  << QStringLiteral("HTTP/1.1 302 Found");
    // The address is the service's own and just the port differs, so a comparison by address alone
    // would let this one through. A 307 asks for the same method and body again, which would hand
    // over the password.
    QTest::newRow("another port") << 307 << QByteArray("http://127.0.0.1:OTHER/collect")
                                  << QByteArray("127.0.0.1") << QByteArray()
                                  << QStringLiteral("HTTP/1.1 307 Temporary Redirect");
    // Address and port are both the service's, which leaves the scheme as the sole difference.
    QTest::newRow("another scheme")
        << 301 << QByteArray("ftp://127.0.0.1:SERVICE/collect") << QByteArray("127.0.0.1")
        << QByteArray() << QStringLiteral("HTTP/1.1 301 Moved Permanently");
    // A 303 is followed by GET, without the body; leaving the service is refused all the same.
    QTest::newRow("another host by GET")
        << 303 << QByteArray("http://127.0.0.2:OTHER/collect") << QByteArray("127.0.0.2")
        << QByteArray() << QStringLiteral("HTTP/1.1 303 See Other");
    // The status line expected is that of the reply which points away: the 302 of /jsp/next.jsp,
    // not the 307 of the sign-in. The check therefore has to be made on every hop and not just on
    // the first.
    QTest::newRow("leaves on the second hop")
        << 307 << QByteArray("/jsp/next.jsp") << QByteArray("127.0.0.2")
        << QByteArray("http://127.0.0.2:OTHER/collect") << QStringLiteral("HTTP/1.1 302 Found");
}

// The sign-in's body holds the password: a redirect may re-send it to the
// service itself and nowhere else.
void TestServiceExchange::signInRedirectMayNotLeaveTheService() {
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, otherAddress);
    QFETCH(QByteArray, secondHop);
    QFETCH(QString, statusLine);
    Exchange exchange;
    ServiceDouble other(0, otherAddress);
    // The rows cannot know the ports, which are settled when the two servers exist, so they hold
    // words that are replaced here. The text is taken by value because replace() changes it in
    // place.
    const auto placed = [&](QByteArray text) {
        return text.replace("OTHER", QByteArray::number(other.port()))
            .replace("SERVICE", QByteArray::number(exchange.service.port()));
    };
    // The redirects have to be in place before signIn(), which follows the whole chain in one
    // call.
    exchange.service.setSignInRedirect(status, placed(location));
    if (!secondHop.isEmpty())
        exchange.service.setRedirect("/jsp/next.jsp", 302, placed(secondHop));
    // Stays empty if no error is thrown; the check of the status line then fails, so a redirect
    // that was followed silently is caught too.
    QString message;
    try {
        exchange.signIn();
    } catch (const Error& error) {
        message = error.message();
    }
    // Looked at before the message, so that if something did get out, the test reports the body
    // that was sent.
    const auto leaked = other.requests();
    QVERIFY2(leaked.isEmpty(), leaked.isEmpty() ? "" : leaked.first().body.constData());
    // The colon shows that the status line is followed by an explanation, whose wording is checked
    // next.
    QVERIFY2(message.startsWith(statusLine + QLatin1Char(':')), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("другой сервер")), qPrintable(message));
    // The first hop of the chain stays with the service and is followed.
    const auto requests = exchange.service.requests();
    QCOMPARE(requests.size(), secondHop.isEmpty() ? 1 : 2);
    if (!secondHop.isEmpty()) {
        QCOMPARE(requests.at(1).path(), QByteArray("/jsp/next.jsp"));
        // A 307 within the service repeats the body, so the second request again holds the
        // password when the chain turns away.
        QCOMPARE(requests.at(1).body, requests.at(0).body);
    }
}

// Two rounds on one client. The connection is closed and the fields are emptied in between, so the
// cookie can reach the second sign-in through the client alone. Emptying is needed because a
// sign-in adds to the list it is given.
void TestServiceExchange::cookiesPersistIntoTheNextSearch() {
    Exchange exchange;
    exchange.signIn();
    exchange.search(QLatin1String(ServiceDouble::kDomesticItem));
    exchange.http.Disconnect();
    exchange.formFields.clear();
    exchange.signIn();
    exchange.search(QLatin1String(ServiceDouble::kInternationalItem));

    const auto signIns = exchange.service.requestsTo("/servlet/user");
    QCOMPARE(signIns.size(), 2);
    // Cookie header of the first search, the first request sure to carry the session. The second
    // sign-in has to contain it but may carry more.
    const QByteArray firstSession =
        exchange.service.requestsTo("/servlet/track_post_item").first().header("Cookie");
    QVERIFY(signIns.at(1).header("Cookie").contains(firstSession));
}

// The number holds a space and the Cyrillic letter U+0410, which looks like a Latin A. The space
// is sent as +, the letter as its two UTF-8 bytes D0 90, hence %D0%90.
void TestServiceExchange::numberIsSentEncoded() {
    Exchange exchange;
    exchange.signIn();
    exchange.search(QStringLiteral("RA 2345678\u0410CN"));
    QVERIFY(exchange.service.requestsTo("/servlet/track_post_item")
                .first()
                .body.contains("&barCode=RA+2345678%D0%90CN&page=1&"));
}

void TestServiceExchange::searchWithoutSessionGetsTheSignInPage() {
    Exchange exchange;
    // A wrong password raises no error here: signIn() returns as usual, and the search answers
    // with the sign-in page. A caller must look for the marker to notice.
    exchange.signIn(QStringLiteral("Wrong123"));
    const QString page = exchange.search(QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(page.contains(SignInPageMarker()));
    QVERIFY(!page.contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
}

void TestServiceExchange::failuresReachTheCaller() {
    Exchange exchange;
    // The fault is on the search route alone, so the sign-in still goes through and the error can
    // come from nowhere else.
    exchange.service.setFault(ServiceDouble::Route::Search, ServiceDouble::Fault::Status500);
    exchange.signIn();
    try {
        exchange.search(QLatin1String(ServiceDouble::kDomesticItem));
        QFAIL("the search did not fail");
    } catch (const Error& error) {
        // The message is the bare status line, without the explanation that a refused redirect
        // adds.
        QCOMPARE(error.message(), QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    }
}

// The route travels as an int and is cast back in the test, so the enum need not be known to the
// meta-type system.
void TestServiceExchange::refusalPerRoute_data() {
    QTest::addColumn<int>("route");
    QTest::addColumn<int>("failingStep"); // 0 sign-in, 1 search, 2 cash-on-delivery text
    QTest::newRow("sign-in") << int(ServiceDouble::Route::SignIn) << 0;
    QTest::newRow("search") << int(ServiceDouble::Route::Search) << 1;
    QTest::newRow("cash on delivery") << int(ServiceDouble::Route::CashOnDelivery) << 2;
}

void TestServiceExchange::refusalPerRoute() {
    QFETCH(int, route);
    QFETCH(int, failingStep);
    Exchange exchange;
    exchange.service.setSignInRedirect(302);
    exchange.service.setFault(ServiceDouble::Route(route), ServiceDouble::Fault::Refuse);
    const QString item = QLatin1String(ServiceDouble::kCashOnDeliveryItem);
    // The position in this array is the step number that failingStep refers to, so the order must
    // match the one given in the data.
    const std::function<void()> steps[] = {
        [&] { exchange.signIn(); }, [&] { exchange.search(item); },
        [&] {
            exchange.http.Get(QStringLiteral("http://") + exchange.service.host() +
                              QStringLiteral("/servlet/ESPPTrackingServlet?barcode=") + item);
        }};
    // Steps before the failing one must succeed. With failingStep 1, step 0 has to return
    // normally, step 1 has to throw, and the test ends there without trying step 2.
    for (int step = 0; step < 3; ++step) {
        try {
            steps[step]();
            QVERIFY2(step != failingStep, "the step did not fail");
        } catch (const Error& error) {
            // An error from an earlier step is a failure as well: the refusal must hit its own
            // route and no other.
            QCOMPARE(step, failingStep);
            QVERIFY2(error.message().contains(QStringLiteral("connect"), Qt::CaseInsensitive),
                     qPrintable(error.message()));
            return;
        }
    }
}

// A core application without a GUI is enough for the network code.
QTEST_GUILESS_MAIN(TestServiceExchange)
#include "test_serviceexchange.moc"
