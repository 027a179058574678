// What a search brings back from each service, as data, and the requests it
// sends for it: the site's block with its cash-on-delivery text, the API's
// records with their payment events, and the answers that end a search.

#include "common/error.h"
#include "servicedouble.h"
#include "tracking/apitrackingservice.h"
#include "tracking/cashondelivery.h"
#include "tracking/extraction.h"
#include "tracking/httpclient.h"
#include "tracking/replydecoding.h"
#include "tracking/sitetrackingservice.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QStringDecoder>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs both search clients against HTTP doubles and compares the answer they return with the
// requests the double recorded. A site search signs in first, unless told not to, and then
// searches with the same list of form fields; the expected block and text come from the double's
// own data, decoded as the program decodes it. The API cases set up their own double and client
// and also expect an exception, since a refused account is thrown and not returned. A new double
// for each run means its list of requests starts empty. The limits below bound how long a silent
// double can hold up a case.
HttpLimits shortLimits() {
    HttpLimits limits;
    limits.connectTimeout = 2s;
    limits.stallTimeout = 1s;
    limits.totalTimeout = 3s;
    return limits;
}

const ServiceAccount kSiteAccount{QLatin1String(ServiceDouble::kLogin),
                                  QLatin1String(ServiceDouble::kPassword)};
const ServiceAccount kApiAccount{QLatin1String(TrackingApiSamples::kLogin),
                                 QLatin1String(TrackingApiSamples::kPassword)};

// The double's cash-on-delivery text for number, as the client decodes it.
QString fetchedText(const QString& number) {
    // The double hands out the text as windows-1251 bytes, so it has to be decoded before it can
    // be compared with the QString in the answer.
    QStringDecoder decoder("windows-1251");
    return decoder.decode(ServiceDouble::CashOnDeliveryText(number));
}

// The block the site's result page for number holds.
QStringList expectedBlock(const QString& number) {
    QStringList block;
    // The expectation is built with the program's own decoding and extraction. A page in which
    // they found nothing would make both sides of a comparison empty and equal, which is why
    // siteResult also checks that the block is not empty.
    ExtractResultBlock(
        DecodeReply(ServiceDouble::ResultPage(number), "text/html").split(QStringLiteral("\r\n")),
        block);
    return block;
}

// The order of the members matters: tracking is built from http and from the host of service, so
// both must exist before it, and it is destroyed before them.
struct Site {
    ServiceDouble service;
    HttpClient http{shortLimits()};
    SiteTrackingService tracking{http, service.host()};
    // Passed to SignIn and then to Search, so the search works with what the sign-in left here.
    QStringList formFields;

    // With signIn false the search is the first request of all and goes out with empty form
    // fields; the double then answers with its sign-in page.
    SearchAnswer search(const QString& number, bool signIn = true) {
        if (signIn)
            tracking.SignIn(kSiteAccount, formFields);
        return tracking.Search(number, kSiteAccount, formFields);
    }
};

} // namespace

// Qt Test finds the cases through the private slots. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestTrackingService : public QObject {
    Q_OBJECT

private slots:
    void siteResult_data();
    void siteResult();
    void siteCashOnDeliveryRequest();
    void siteCashOnDeliveryFetchFails_data();
    void siteCashOnDeliveryFetchFails();
    void siteSignInPageFetchesNothingMore();
    void cashOnDeliveryAddress_data();
    void cashOnDeliveryAddress();
    void apiAnswers_data();
    void apiAnswers();
};

// The block comes back as the page holds it; the cash-on-delivery text is
// fetched right after the search for an item whose page mentions it, and
// only then.
void TestTrackingService::siteResult_data() {
    // Names and types of the columns must agree with the QFETCH lines in siteResult; they are
    // matched at run time, so the compiler reports no mismatch.
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("cashOnDelivery");
    QTest::newRow("cash on delivery") << QString(ServiceDouble::kCashOnDeliveryItem) << true;
    QTest::newRow("domestic") << QString(ServiceDouble::kDomesticItem) << false;
    // For the site an unknown item is still a SiteResult with a block that says so; NotFound is
    // expected only from the API.
    QTest::newRow("not found block") << QString(ServiceDouble::kNotFoundItem) << false;
}

void TestTrackingService::siteResult() {
    QFETCH(QString, number);
    QFETCH(bool, cashOnDelivery);
    Site site;

    const SearchAnswer answer = site.search(number);

    // The pointer is null when the answer holds another alternative, so the check after it must
    // come before any use. It points into answer and is valid only as long as that is.
    const auto* result = std::get_if<SiteResult>(&answer);
    QVERIFY(result);
    QCOMPARE(result->serviceHost, site.service.host());
    QCOMPARE(result->block, expectedBlock(number));
    QVERIFY(!result->block.isEmpty());
    // Two levels are kept apart: has_value() tells whether the text was asked for at all, ok()
    // whether the fetch worked.
    QCOMPARE(result->cashOnDeliveryText.has_value(), cashOnDelivery);
    QStringList paths;
    // Comparing the whole list of paths catches a missing request, an additional one and a wrong
    // order alike; a domestic item must show exactly the sign-in and the search.
    for (const ServiceDouble::Request& request : site.service.requests())
        paths << QString::fromLatin1(request.path());
    QStringList expectedPaths{"/servlet/user", "/servlet/track_post_item"};
    if (cashOnDelivery) {
        QVERIFY2(result->cashOnDeliveryText->ok(), qPrintable(result->cashOnDeliveryText->error()));
        QCOMPARE(result->cashOnDeliveryText->value(), fetchedText(number));
        expectedPaths << "/servlet/ESPPTrackingServlet";
    }
    QCOMPARE(paths, expectedPaths);
}

// The text is asked for through the search's client, with the search's
// header values, the number in the query.
void TestTrackingService::siteCashOnDeliveryRequest() {
    Site site;
    const QString number = QLatin1String(ServiceDouble::kCashOnDeliveryItem);

    const SearchAnswer answer = site.search(number);

    QVERIFY(std::holds_alternative<SiteResult>(answer));
    // The search's own request serves as the reference for the headers compared at the end.
    const auto search = site.service.requestsTo("/servlet/track_post_item");
    const auto requests = site.service.requestsTo("/servlet/ESPPTrackingServlet");
    // Must hold before first() is called below, which needs a list that is not empty.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(requests.first().target, "/servlet/ESPPTrackingServlet?barcode=" + number.toLatin1());
    // Referer is checked apart from the other headers because it has to name the search page, not
    // repeat the value the search itself sent.
    QCOMPARE(requests.first().header("Referer"),
             "http://" + site.service.host().toLatin1() + "/servlet/track_post_item");
    for (const QByteArray name : {"User-Agent", "Accept", "Accept-Language", "Cookie"})
        QCOMPARE(requests.first().header(name), search.first().header(name));
}

// A failed fetch is no failed search: the block stands, and the answer says
// why the text is missing, for the caller to tell.
void TestTrackingService::siteCashOnDeliveryFetchFails_data() {
    QTest::addColumn<ServiceDouble::Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("error status") << ServiceDouble::Fault::Status500 << "500";
    // An empty reason is contained in every string, so for this row and the next only the check
    // for a non-empty message counts.
    QTest::newRow("connection refused") << ServiceDouble::Fault::Refuse << "";
    QTest::newRow("reset") << ServiceDouble::Fault::Reset << "";
}

void TestTrackingService::siteCashOnDeliveryFetchFails() {
    QFETCH(ServiceDouble::Fault, fault);
    QFETCH(QString, reason);
    Site site;
    // Only this route fails; sign-in and search still get their normal answers, so the block can
    // be complete.
    site.service.setFault(ServiceDouble::Route::CashOnDelivery, fault);
    const QString number = QLatin1String(ServiceDouble::kCashOnDeliveryItem);

    const SearchAnswer answer = site.search(number);

    const auto* result = std::get_if<SiteResult>(&answer);
    QVERIFY(result);
    QCOMPARE(result->block, expectedBlock(number));
    // A value that is present but not ok is what separates a failed fetch from an item that has no
    // such text.
    QVERIFY(result->cashOnDeliveryText.has_value());
    QVERIFY(!result->cashOnDeliveryText->ok());
    const QString error = result->cashOnDeliveryText->error();
    QVERIFY2(!error.isEmpty(), "the failure carries no message");
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestTrackingService::siteSignInPageFetchesNothingMore() {
    Site site;
    const SearchAnswer answer =
        site.search(QLatin1String(ServiceDouble::kCashOnDeliveryItem), false);
    QVERIFY(std::holds_alternative<SignInPage>(answer));
    // The one request is the search. The item does have a text, but a sign-in page holds no block
    // that mentions it, so nothing follows.
    QCOMPARE(site.service.requests().size(), 1);
}

void TestTrackingService::cashOnDeliveryAddress_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("query");
    QTest::newRow("domestic number unchanged") << "12345678901234"
                                               << "12345678901234";
    QTest::newRow("international number unchanged") << "RA123456789RU"
                                                    << "RA123456789RU";
    // A blank has to become %20 and not a plus sign.
    QTest::newRow("blank") << "RA1234 6789RU"
                           << "RA1234%206789RU";
    // Left as they are, & and # would end the value early, and the server would look up RA12 only.
    QTest::newRow("query characters") << "RA12&a=b#c?RU"
                                      << "RA12%26a%3Db%23c%3FRU";
    // The percent sign needs escaping itself, or what follows it could be read as an escape; a
    // bare plus would be read as a blank by form decoding.
    QTest::newRow("percent and plus") << "RA12%+56789RU"
                                      << "RA12%25%2B56789RU";
    // Ж is U+0416, two bytes in UTF-8: D0 96.
    QTest::newRow("cyrillic as utf-8") << "RA12345678ЖRU"
                                       << "RA12345678%D0%96RU";
    QTest::newRow("unreserved marks stay") << "A-B.C_D~E"
                                           << "A-B.C_D~E";
}

void TestTrackingService::cashOnDeliveryAddress() {
    QFETCH(QString, number);
    QFETCH(QString, query);
    const QString host = QStringLiteral("track.example.test");
    QCOMPARE(CashOnDeliveryAddress(number, host),
             "http://" + host + "/servlet/ESPPTrackingServlet?barcode=" + query);
}

// The API's answers: records with their payment events for an item with cash
// on delivery (and no second request for one without), NotFound for an empty
// history, AccountRefused when the service refuses the account.
void TestTrackingService::apiAnswers_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("requests");
    using namespace TrackingApiSamples;
    // Two requests: one for the history, one for the payment events.
    QTest::newRow("cash on delivery") << QString(kCashOnDeliveryItem) << "events" << 2;
    QTest::newRow("domestic") << QString(kDomesticItem) << "records" << 1;
    QTest::newRow("unknown") << QString(kUnknownItem) << "not found" << 1;
    QTest::newRow("account refused") << QString(kAuthorizationFaultItem) << "refused" << 1;
}

void TestTrackingService::apiAnswers() {
    QFETCH(QString, number);
    QFETCH(QString, kind);
    QFETCH(int, requests);
    TrackingApiDouble api;
    HttpClient http(shortLimits());
    ApiTrackingService tracking(http, api.url());
    QStringList formFields;

    try {
        const SearchAnswer answer = tracking.Search(number, kApiAccount, formFields);
        // Reached only when Search returned normally, which is itself the failure in the refused
        // row; the handler below makes the opposite check for the other rows.
        QVERIFY(kind != "refused");
        if (kind == "not found") {
            QVERIFY(std::holds_alternative<NotFound>(answer));
        } else {
            const auto* records = std::get_if<ApiRecords>(&answer);
            QVERIFY(records);
            QCOMPARE(records->serviceHost, QStringLiteral("127.0.0.1:%1").arg(api.port()));
            QVERIFY(!records->history.isEmpty());
            // Checks both directions: events must be there for the "events" row and must be absent
            // for the "records" row.
            QCOMPARE(records->cashOnDeliveryEvents.isEmpty(), kind != "events");
        }
    } catch (const AccountRefused& refused) {
        QCOMPARE(kind, QStringLiteral("refused"));
        QVERIFY(refused.message().contains(
            QString::fromUtf8(TrackingApiSamples::kAuthorizationReason)));
    }
    // Runs after a normal return and after a caught refusal alike, so a refused account is also
    // shown to cause no second attempt.
    QCOMPARE(api.requests().size(), requests);
    QVERIFY(formFields.isEmpty());
}

// Gives the tests a QCoreApplication, enough for networking and without need of a display. The
// .moc include must follow because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestTrackingService)
#include "test_trackingservice.moc"
