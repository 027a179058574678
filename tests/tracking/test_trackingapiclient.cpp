// The tracking API client against the double, and the double's own checks
// of what it receives, which stand for the service's.

#include "common/error.h"
#include "tracking/httpclient.h"
#include "tracking/trackingapi.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QTest>

namespace {

using namespace TrackingApiSamples;
using Route = TrackingApiDouble::Route;

// Bounds each exchange to three seconds in total, so a post that gets no answer ends a test with
// an error instead of holding up the run. The stall limit of 1 s lies below the total of 3 s.
HttpLimits shortLimits() {
    HttpLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(2000);
    limits.stallTimeout = std::chrono::milliseconds(1000);
    limits.totalTimeout = std::chrono::milliseconds(3000);
    return limits;
}

// The login and password pair the double accepts. faultsOfTheService() builds its own account
// instead, because it varies the password.
const TrackingApiAccount kAccount{QLatin1String(kLogin), QLatin1String(kPassword)};

// Wraps an operation in an envelope written by hand, independent of the client's own request
// builders. The fragments passed in must use the prefixes bound here: e for the envelope, o for
// operations, d for data and u for the SOAP 1.1 namespace that qualifies mustUnderstand on the
// account header. The text is joined as it is, without XML escaping. Another envelopeNs changes
// only what e means, which is how the SOAP 1.1 row gets its body.
QByteArray request(const QByteArray& operation,
                   const QByteArray& envelopeNs = "http://www.w3.org/2003/05/soap-envelope") {
    return "<e:Envelope xmlns:e=\"" + envelopeNs +
           "\" xmlns:o=\"http://russianpost.org/operationhistory\" "
           "xmlns:d=\"http://russianpost.org/operationhistory/data\" "
           "xmlns:u=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" +
           operation + "</e:Body></e:Envelope>";
}

// The attributes are glued straight to the element name, so they must begin with a blank. The u
// prefix of the default is bound by request(), so the result is namespace-valid only inside its
// envelope.
QByteArray account(const QByteArray& attributes = " u:mustUnderstand=\"1\"") {
    return "<d:AuthorizationHeader" + attributes + "><d:login>" + QByteArray(kLogin) +
           "</d:login><d:password>" + QByteArray(kPassword) +
           "</d:password></d:AuthorizationHeader>";
}

// Builds the one operation the hand-made rows start from. Its defaults give a request the double
// answers with status 200, so a row that alters a single detail shows what that detail causes.
QByteArray historyOperation(const QByteArray& barcode = kDomesticItem,
                            const QByteArray& language = "RUS") {
    return "<o:getOperationHistory>" + account() + "<d:OperationHistoryRequest><d:Language>" +
           language + "</d:Language><d:MessageType>0</d:MessageType><d:Barcode>" + barcode +
           "</d:Barcode></d:OperationHistoryRequest></o:getOperationHistory>";
}

} // namespace

// Each test makes its own double and its own HttpClient, so request lists, connection counts and
// set faults start fresh and no test depends on another's order. Qt Test pairs a slot with the one
// of the same name ending in _data and runs it once per row; for samples that means five runs,
// each with a new double.
class TestTrackingApiClient : public QObject {
    Q_OBJECT

private slots:
    void requestAsTheServiceReceivesIt();
    void samples_data();
    void samples();
    void faultsOfTheService_data();
    void faultsOfTheService();
    void errorStatusWithoutFault();
    void answerAboutAnotherItemIsRefused();
    void redirectIsNotFollowed_data();
    void redirectIsNotFollowed();
    void doubleChecksLikeTheService_data();
    void doubleChecksLikeTheService();
    void postsShareOneConnection();
};

void TestTrackingApiClient::requestAsTheServiceReceivesIt() {
    TrackingApiDouble api;
    HttpClient http(shortLimits());
    // Values an earlier form exchange left on the client do not go along.
    http.request.referer = QStringLiteral("http://example.invalid/servlet/track_post_item");
    // A form content type is left on the client on purpose: the check below expects the SOAP type
    // in its place, so the tracking client has to set its own.
    http.request.contentType = QStringLiteral("application/x-www-form-urlencoded");
    TrackingApiClient client(http, api.url());
    // The answers are dropped here, since only what arrived at the double is examined.
    client.OperationHistory(QLatin1String(kCashOnDeliveryItem), kAccount);
    client.PostalOrderEventsForMail(QLatin1String(kCashOnDeliveryItem), kAccount);

    const QList<TrackingApiDouble::Request> requests = api.requests();
    // The size is checked first because at(0) and at(1) below need two entries; QCOMPARE leaves
    // the function when it fails.
    QCOMPARE(requests.size(), 2);
    for (const TrackingApiDouble::Request& sent : requests) {
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/rtm34"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/soap+xml;charset=UTF-8"));
        QVERIFY(sent.header("Referer").isNull());
        QVERIFY(sent.header("Cookie").isNull());
    }
    // The bodies are compared with the output of the client's own builders. This shows that the
    // text goes out unchanged and in call order, not that the text is right; for that the double
    // has to accept it.
    QCOMPARE(requests.at(0).body,
             OperationHistoryRequest(QLatin1String(kCashOnDeliveryItem), kAccount));
    QCOMPARE(requests.at(1).body,
             PostalOrderEventsForMailRequest(QLatin1String(kCashOnDeliveryItem), kAccount));
    // Both operations go to the same path with the same content type, so these counts show that
    // the double tells them apart by something other than those.
    QCOMPARE(api.requestsTo(Route::History).size(), 1);
    QCOMPARE(api.requestsTo(Route::CashOnDelivery).size(), 1);
}

// Values in a row must follow the order and types of the columns. The events column holds the
// names expected from the postal order call, which is made for every row.
void TestTrackingApiClient::samples_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<bool>("cashOnDelivery");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("domestic") << QString::fromLatin1(kDomesticItem)
                              << QStringList{"Приём", "Обработка", "Обработка", "Обработка",
                                             "Вручение"}
                              << false << QStringList{};
    QTest::newRow("international")
        << QString::fromLatin1(kInternationalItem)
        << QStringList{"Приём", "Экспорт", "Импорт", "Таможенное оформление", "Обработка"} << false
        << QStringList{};
    QTest::newRow("cash on delivery")
        << QString::fromLatin1(kCashOnDeliveryItem) << QStringList{"Приём", "Обработка", "Вручение"}
        << true << QStringList{"Приём наложенного платежа", "Оплата наложенного платежа"};
    // An item without records is an ordinary answer with empty lists, not a fault.
    QTest::newRow("unknown") << QString::fromLatin1(kUnknownItem) << QStringList{} << false
                             << QStringList{};
    QTest::newRow("another unknown")
        << QStringLiteral("RA999999995RU") << QStringList{} << false << QStringList{};
}

void TestTrackingApiClient::samples() {
    QFETCH(QString, number);
    QFETCH(QStringList, operations);
    QFETCH(bool, cashOnDelivery);
    QFETCH(QStringList, events);

    TrackingApiDouble api;
    HttpClient http(shortLimits());
    TrackingApiClient client(http, api.url());
    const QList<HistoryRecord> history = client.OperationHistory(number, kAccount);
    QStringList names;
    for (const HistoryRecord& record : history) {
        names << record.operTypeName;
        // With an empty history this loop does not run, so for the unknown items the comparison of
        // names with an empty list carries the check.
        QCOMPARE(record.barcode, number);
        QVERIFY(record.operDate.isValid());
    }
    // Lists are compared element by element, so order and repeats count: the domestic item must
    // give "Обработка" three times, between "Приём" and "Вручение".
    QCOMPARE(names, operations);
    QCOMPARE(HasCashOnDelivery(history), cashOnDelivery);

    QStringList eventNames;
    // Asked also for items without cash on delivery, where the call must return an empty list and
    // not throw.
    for (const PostalOrderEvent& event : client.PostalOrderEventsForMail(number, kAccount))
        eventNames << event.eventName;
    QCOMPARE(eventNames, events);
}

void TestTrackingApiClient::faultsOfTheService_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<TrackingApiFault::Kind>("kind");
    QTest::addColumn<QString>("reason");

    using Kind = TrackingApiFault::Kind;
    QTest::newRow("wrong password") << QString::fromLatin1(kDomesticItem) << QStringLiteral("wrong")
                                    << Kind::Authorization << QStringLiteral("Ошибка авторизации");
    QTest::newRow("empty password") << QString::fromLatin1(kDomesticItem) << QString()
                                    << Kind::Authorization << QStringLiteral("Ошибка авторизации");
    // Login and password are the accepted ones here; the item number alone brings the
    // authorization fault.
    QTest::newRow("account refused for the item")
        << QString::fromLatin1(kAuthorizationFaultItem) << QString::fromLatin1(kPassword)
        << Kind::Authorization << QStringLiteral("Ошибка авторизации");
    // The number has a blank inside. Both operations must report it with the kind
    // OperationHistory, the postal order call too.
    QTest::newRow("number the service cannot read")
        << QStringLiteral("RA 23456785CN") << QString::fromLatin1(kPassword)
        << Kind::OperationHistory << QString::fromUtf8(kBarcodeReason);
}

void TestTrackingApiClient::faultsOfTheService() {
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(TrackingApiFault::Kind, kind);
    QFETCH(QString, reason);

    TrackingApiDouble api;
    HttpClient http(shortLimits());
    TrackingApiClient client(http, api.url());
    const TrackingApiAccount account{QLatin1String(kLogin), password};
    // Both operations run against each row and must give the same kind and reason.
    for (const bool history : {true, false}) {
        try {
            if (history)
                client.OperationHistory(number, account);
            else
                client.PostalOrderEventsForMail(number, account);
            // QFAIL returns from the test function, so the second operation is not tried once the
            // first has failed to throw.
            QFAIL("no fault thrown");
        } catch (const TrackingApiFault& fault) {
            QCOMPARE(fault.kind(), kind);
            QCOMPARE(fault.message(), reason);
        }
    }
    // Calls that ended in these faults do not count under the History route. The plain requests()
    // list does hold such a post: postsShareOneConnection() has one among its six.
    QVERIFY(api.requestsTo(Route::History).isEmpty());
}

void TestTrackingApiClient::errorStatusWithoutFault() {
    TrackingApiDouble api;
    // The double answers with a bare 500 and no SOAP fault, so the client has only the status line
    // to report.
    api.setFault(Route::History, TrackingApiDouble::Fault::Status500);
    HttpClient http(shortLimits());
    TrackingApiClient client(http, api.url());
    try {
        client.OperationHistory(QLatin1String(kDomesticItem), kAccount);
        QFAIL("no error thrown");
    } catch (const TrackingApiFault& fault) {
        // Handlers are tried in order, so the one for faults stands before the one for Error. A
        // fault here would mean that the client read one out of an answer that holds none.
        QFAIL(qPrintable(fault.message()));
    } catch (const Error& error) {
        QVERIFY2(error.message().startsWith(QLatin1String("HTTP/1.1 500")),
                 qPrintable(error.message()));
    }

    // A path the service does not serve.
    TrackingApiClient elsewhere(http, api.url() + QStringLiteral("x"));
    // The path becomes /rtm34x. Any Error will do here; its text is not looked at.
    QVERIFY_THROWS_EXCEPTION(Error,
                             elsewhere.OperationHistory(QLatin1String(kDomesticItem), kAccount));
}

// The service (or someone on its path) answers with another item's records:
// none of them may pass for the asked item's history.
void TestTrackingApiClient::answerAboutAnotherItemIsRefused() {
    TrackingApiDouble api;
    const QString asked = QStringLiteral("RA000000014RU");
    // The answer is well formed and has records, but they carry the international item's barcode
    // while the request asked for another number.
    api.setAnswer(asked, HistoryAnswer(QLatin1String(kInternationalItem)));
    HttpClient http(shortLimits());
    TrackingApiClient client(http, api.url());
    try {
        const QList<HistoryRecord> history = client.OperationHistory(asked, kAccount);
        // Returning an empty list fails as well: the client has to throw, so that a wrong answer
        // is not mistaken for an item without records.
        QFAIL(qPrintable(QStringLiteral("taken as the history: %1 records").arg(history.size())));
    } catch (const Error& error) {
        // The message must name both numbers, the one received and the one asked for.
        QVERIFY2(error.message().contains(QLatin1String(kInternationalItem)) &&
                     error.message().contains(asked),
                 qPrintable(error.message()));
    }
    // The item's own answer still is its history.
    QVERIFY(!client.OperationHistory(QLatin1String(kInternationalItem), kAccount).isEmpty());
}

void TestTrackingApiClient::redirectIsNotFollowed_data() {
    QTest::addColumn<bool>("toOtherServer");
    QTest::newRow("to another server") << true;
    QTest::newRow("to the same path") << false;
}

// The envelope holds the password: a redirect must not carry it anywhere.
void TestTrackingApiClient::redirectIsNotFollowed() {
    QFETCH(bool, toOtherServer);
    TrackingApiDouble api;
    TrackingApiDouble other;
    // Redirecting to the double's own address catches a client that follows only within one
    // server.
    api.setRedirect((toOtherServer ? other.url() : api.url()).toUtf8());
    HttpClient http(shortLimits());
    TrackingApiClient client(http, api.url());
    try {
        client.OperationHistory(QLatin1String(kDomesticItem), kAccount);
        QFAIL("no error thrown");
    } catch (const TrackingApiFault& fault) {
        QFAIL(qPrintable(fault.message()));
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(QLatin1String("HTTP/1.1 302")),
                 qPrintable(error.message()));
    }
    // Each row leans on a different check. Redirected to itself, the first double would see two
    // requests if the client followed; redirected elsewhere, the other double would see one.
    QCOMPARE(api.requests().size(), 1);
    QVERIFY(other.requests().isEmpty());
}

void TestTrackingApiClient::doubleChecksLikeTheService_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // The column is long, like the status it is compared with, so the rows need the L suffix: Qt
    // Test checks a value's type against its column and QCOMPARE wants equal types.
    QTest::addColumn<long>("status");
    QTest::addColumn<QString>("answerPart"); // a record's or the fault's text

    const QByteArray soap = "application/soap+xml;charset=UTF-8";
    QTest::newRow("other prefixes and order are fine")
        << soap << request(historyOperation()) << 200L << QStringLiteral("Калининград");
    QTest::newRow("charset left out is fine")
        << QByteArray("application/soap+xml") << request(historyOperation()) << 200L
        << QStringLiteral("Калининград");
    // The body is the one that passes in the rows above, so the header alone causes the 415.
    QTest::newRow("SOAP 1.1 content type")
        << QByteArray("text/xml;charset=UTF-8") << request(historyOperation()) << 415L
        << QStringLiteral("Unsupported Content-Type");
    QTest::newRow("another charset")
        << QByteArray("application/soap+xml;charset=windows-1251") << request(historyOperation())
        << 415L << QStringLiteral("Unsupported Content-Type");
    // The content type is right this time and e is bound to the same namespace as u, so the
    // refusal comes from the envelope and has status 500, not 415.
    QTest::newRow("SOAP 1.1 envelope")
        << soap << request(historyOperation(), "http://schemas.xmlsoap.org/soap/envelope/") << 500L
        << QStringLiteral("Not a SOAP 1.2 envelope");
    QTest::newRow("not XML") << soap << QByteArray("barcode=RA123456785CN") << 500L
                             << QStringLiteral("Couldn't create SOAP message");
    QByteArray noUnderstand = request(historyOperation());
    // The text must match the default in account() exactly. If that default changes, nothing is
    // removed, the request stays valid and this row fails with a 200.
    noUnderstand.replace(" u:mustUnderstand=\"1\"", "");
    QTest::newRow("no mustUnderstand")
        << soap << noUnderstand << 500L << QStringLiteral("mustUnderstand");
    QByteArray wrongNs = request(historyOperation());
    // Start and end tag change together, which keeps the XML well formed; the elements inside stay
    // in the data namespace.
    wrongNs.replace("<d:OperationHistoryRequest>", "<o:OperationHistoryRequest>")
        .replace("</d:OperationHistoryRequest>", "</o:OperationHistoryRequest>");
    QTest::newRow("request in the operations namespace")
        << soap << wrongNs << 500L << QStringLiteral("OperationHistoryRequest is missing");
    // The extra block has a namespace of its own, and its mustUnderstand belongs to the SOAP 1.2
    // envelope, unlike the account header's. The replacement matches only the opening Body tag.
    QTest::newRow("header block that must be understood")
        << soap
        << request(historyOperation())
               .replace("<e:Body>", "<e:Header><x:Trace xmlns:x=\"urn:x\" "
                                    "e:mustUnderstand=\"true\"/></e:Header><e:Body>")
        << 500L << QStringLiteral("MustUnderstand");
    QTest::newRow("language") << soap << request(historyOperation(kDomesticItem, "DEU")) << 500L
                              << QString::fromUtf8(kLanguageReason);
    // The name differs from the known operation only at its end, so a match on the beginning would
    // not be enough.
    QTest::newRow("unknown operation") << soap << request("<o:getOperationHistories/>") << 500L
                                       << QStringLiteral("Cannot find dispatch method");
}

void TestTrackingApiClient::doubleChecksLikeTheService() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(long, status);
    QFETCH(QString, answerPart);

    TrackingApiDouble api;
    HttpClient http(shortLimits());
    // The post goes through HttpClient directly, because TrackingApiClient sets its own content
    // type and could not send these bodies.
    http.request.contentType = QString::fromLatin1(contentType);
    // PostBytes hands back replies with status 415 and 500 instead of throwing, so their status
    // and body can be checked here.
    const HttpReply reply = http.PostBytes(api.url(), body);
    QCOMPARE(reply.status, status);
    QVERIFY2(QString::fromUtf8(reply.body).contains(answerPart), reply.body.constData());
    // The 500 answers must also be readable as faults by the client's own parser, which ties the
    // double's format to the code under test. The 415 answers are checked by their text alone.
    if (status == 500)
        QVERIFY_THROWS_EXCEPTION(TrackingApiFault, ThrowIfTrackingApiFault(reply.body));
}

// A refresh posts once per item: one client's posts go on one connection,
// a fault answer included, and one the server has closed since is replaced.
void TestTrackingApiClient::postsShareOneConnection() {
    TrackingApiDouble api;
    HttpClient http(shortLimits());
    TrackingApiClient client(http, api.url());
    for (const char* number : {kDomesticItem, kCashOnDeliveryItem, kUnknownItem})
        client.OperationHistory(QLatin1String(number), kAccount);
    client.PostalOrderEventsForMail(QLatin1String(kCashOnDeliveryItem), kAccount);
    QVERIFY_THROWS_EXCEPTION(
        TrackingApiFault,
        client.OperationHistory(QLatin1String(kAuthorizationFaultItem), kAccount));
    // A post after the fault is what shows that the fault answer left the connection usable.
    client.OperationHistory(QLatin1String(kDomesticItem), kAccount);
    // Three histories in the loop, one postal order call, one fault and one more history make 6.
    QCOMPARE(api.requests().size(), 6);
    QCOMPARE(api.connections(), 1);

    // Another client has a connection of its own.
    HttpClient other(shortLimits());
    TrackingApiClient(other, api.url()).OperationHistory(QLatin1String(kDomesticItem), kAccount);
    QCOMPARE(api.connections(), 2);

    // The double closes a connection idle for 2 s; the next post opens a new one.
    QTest::qWait(2500);
    // The caller must not notice the closed connection: this one call has to succeed without
    // throwing.
    QCOMPARE(client.OperationHistory(QLatin1String(kDomesticItem), kAccount).isEmpty(), false);
    // The count is of connections opened so far, not of those still open: one for the first
    // client, one for the other, one for the replacement.
    QCOMPARE(api.connections(), 3);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTrackingApiClient)
#include "test_trackingapiclient.moc"
