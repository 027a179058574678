// The token service as a search's service: its settings, its keyring entry,
// and the service the settings make, against the double.

#include "common/settingssource.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/httpclient.h"
#include "tracking/servicesettings.h"
#include "tracking/tokentracking.h"
#include "tracking/trackingapi.h"
#include "tracking/trackingservice.h"
#include "trackingapisamples.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Answer = TokenApiDouble::Answer;
using namespace TrackingApiSamples;

// One setting as a key and its value. The struct holds bare pointers and copies nothing, so
// whatever owns the characters has to outlive the call to read(). String literals always do. A
// byte array must be a named local, not a temporary.
struct Entry {
    const char* key;
    const char* value;
};

// Passes the entries through a real ini file and a made-up environment, so a test covers the same
// reading code as the program and does not depend on the variables of the machine it runs on. The
// temporary directory is removed on return, after the settings have been read.
ServiceSettings read(const QList<Entry>& ini, const QList<Entry>& environment) {
    QTemporaryDir directory;
    const QString file = directory.path() + QStringLiteral("/zelmora.ini");
    {
        // The inner block matters: QSettings writes its pending values when it is destroyed.
        // Without the block the file could still be missing or empty when SettingsSource reads it.
        QSettings settings(file, QSettings::IniFormat);
        for (const Entry& entry : ini)
            settings.setValue(QLatin1String(entry.key), QString::fromUtf8(entry.value));
    }
    QProcessEnvironment variables;
    for (const Entry& entry : environment)
        variables.insert(QLatin1String(entry.key), QString::fromUtf8(entry.value));
    // Only this file and these variables are handed over, so an empty list stands for a source
    // that sets nothing.
    const SettingsSource source({file}, variables);
    return ReadServiceSettings(source);
}

// Settings for a search against the double: the API choice makes MakeTrackingService build the
// token service, and the address leads it to the local port. The other fields keep their defaults.
ServiceSettings tokenSettings(const QString& url) {
    ServiceSettings settings;
    settings.api = ServiceApi::TrackingToken;
    settings.tokenUrl = url;
    return settings;
}

// The account for the searches. Its secret is the sample token, the same one the token check sends
// as the right token.
const ServiceAccount kAccount{QStringLiteral("post"),
                              QString::fromLatin1(TokenApiSamples::SampleToken())};

} // namespace

// Each test with a _data partner runs once per row of that table. The tests that talk to the
// service start a double of their own, so request counts begin at zero in every row.
class TestTokenTrackingService : public QObject {
    Q_OBJECT

private slots:
    void settings_data();
    void settings();
    void tokenNeverFromAFile();
    void secretEntriesOfTheServicesDiffer();
    void loginsOfTheServices_data();
    void loginsOfTheServices();
    void tokenCheckSpendsNoItem_data();
    void tokenCheckSpendsNoItem();
    void searchThroughTheSettingsService();
    void searchFailures_data();
    void searchFailures();
};

// Values in a row follow the order of the columns, and their types must match too. An empty input
// column means that the key or variable is not set at all, not that it is set to an empty text.
void TestTokenTrackingService::settings_data() {
    QTest::addColumn<QString>("iniApi");
    QTest::addColumn<QString>("iniUrl");
    QTest::addColumn<QString>("environmentApi");
    QTest::addColumn<QString>("environmentUrl");
    QTest::addColumn<ServiceApi>("api");
    QTest::addColumn<QString>("tokenUrl");
    QTest::addColumn<QString>("accountHost");
    QTest::addColumn<QString>("problemPart"); // empty: none

    const QString standard = QString::fromLatin1(kDefaultTokenTrackingUrl);
    QTest::newRow("named in the file, the default address")
        << "tracking-token" << QString() << QString() << QString() << ServiceApi::TrackingToken
        << standard << "postapi.pochta.ru" << QString();
    // Both sources give both values, and the environment wins for each. The name also shows that
    // spaces around it and its letter case do not matter: " Tracking-Token " is read as
    // TrackingToken. Plain http is accepted here because the address is this computer's own, and
    // the account host keeps the port.
    QTest::newRow("environment over the file")
        << "site"
        << "https://file.example/info"
        << " Tracking-Token "
        << "http://127.0.0.1:8125/tracking/api/external/v1/info" << ServiceApi::TrackingToken
        << "http://127.0.0.1:8125/tracking/api/external/v1/info"
        << "127.0.0.1:8125" << QString();
    // An address in the file replaces the default one, and the account host follows it.
    QTest::newRow("address from the file")
        << "tracking-token"
        << "https://file.example/info" << QString() << QString() << ServiceApi::TrackingToken
        << "https://file.example/info"
        << "file.example" << QString();
    // The token goes with every request: never unencrypted across a network.
    QTest::newRow("plain http to another computer")
        << "tracking-token"
        << "http://postapi.example/info" << QString() << QString() << ServiceApi::TrackingToken
        << "http://postapi.example/info"
        << "postapi.example"
        << "(service/token_url)";
    // Without a scheme the text has no host to take, so the account host is empty. The text itself
    // is still kept as the setting, and the problem names the variable that can correct it.
    QTest::newRow("no address at all")
        << "tracking-token"
        << "postapi.example/info" << QString() << QString() << ServiceApi::TrackingToken
        << "postapi.example/info" << QString() << "ZELMORA_SERVICE_TOKEN_URL";
    QTest::newRow("a bad token address does not matter to the SOAP API")
        << "tracking-api"
        << "nonsense" << QString() << QString() << ServiceApi::TrackingApi << "nonsense"
        << "tracking.russianpost.ru" << QString();
    // With an unknown name the account host is the site's, which settings() writes into every
    // file. The token address is still read, here as the default.
    QTest::newRow("an unknown name lists the three")
        << "rest" << QString() << QString() << QString() << ServiceApi::Unknown << standard
        << "site.example"
        << "site, tracking-api или tracking-token";
}

void TestTokenTrackingService::settings() {
    QFETCH(QString, iniApi);
    QFETCH(QString, iniUrl);
    QFETCH(QString, environmentApi);
    QFETCH(QString, environmentUrl);
    QFETCH(ServiceApi, api);
    QFETCH(QString, tokenUrl);
    QFETCH(QString, accountHost);
    QFETCH(QString, problemPart);

    // Entry keeps only pointers, so the UTF-8 bytes need names that live until read() returns.
    // Calling constData() on a temporary would leave a dangling pointer.
    const QByteArray iniApiBytes = iniApi.toUtf8();
    const QByteArray iniUrlBytes = iniUrl.toUtf8();
    const QByteArray environmentApiBytes = environmentApi.toUtf8();
    const QByteArray environmentUrlBytes = environmentUrl.toUtf8();
    // The site's host is given in every row. A row that expects another account host thereby shows
    // that the host came from the chosen API's address.
    QList<Entry> ini{{"service/host", "site.example"}};
    if (!iniApi.isEmpty())
        ini.append(Entry{"service/api", iniApiBytes.constData()});
    if (!iniUrl.isEmpty())
        ini.append(Entry{"service/token_url", iniUrlBytes.constData()});
    QList<Entry> environment;
    if (!environmentApi.isEmpty())
        environment.append(Entry{"ZELMORA_SERVICE_API", environmentApiBytes.constData()});
    if (!environmentUrl.isEmpty())
        environment.append(Entry{"ZELMORA_SERVICE_TOKEN_URL", environmentUrlBytes.constData()});

    const ServiceSettings settings = read(ini, environment);
    QCOMPARE(settings.api, api);
    QCOMPARE(settings.tokenUrl, tokenUrl);
    // The SOAP API's endpoint is a setting of its own.
    QCOMPARE(settings.apiUrl, QString::fromLatin1(kDefaultTrackingApiUrl));
    QCOMPARE(ServiceAccountHost(settings), accountHost);
    const QString problem = ServiceApiProblem(settings);
    // The empty case needs a check of its own: every text contains the empty string, so contains()
    // alone would pass whatever the problem said.
    if (problemPart.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(problemPart), qPrintable(problem));
}

// Puts secrets in the file first without and then with the variables. The token has to stay empty
// in the first reading, although the file selects the token service and holds a token.
void TestTokenTrackingService::tokenNeverFromAFile() {
    const QList<Entry> ini{{"service/api", "tracking-token"},
                           {"service/token", "from-the-file"},
                           {"service/password", "from-the-file"}};
    QCOMPARE(read(ini, {}).token, QString());
    const ServiceSettings fromEnvironment =
        read(ini, {{"ZELMORA_SERVICE_TOKEN", " eyJ.tok\r\n en.s ig \n"},
                   {"ZELMORA_SERVICE_PASSWORD", "the-api-password"}});
    // White space goes from the middle as well as from the ends, so a token pasted with line
    // breaks still works: "eyJ.tok", "en.s" and "ig" join into "eyJ.token.sig".
    QCOMPARE(fromEnvironment.token, QStringLiteral("eyJ.token.sig"));
    // Neither secret takes the other's place.
    QCOMPARE(fromEnvironment.password, QStringLiteral("the-api-password"));
}

// Keyring entries are told apart by name alone. If two services shared a name, saving one secret
// would overwrite the other.
void TestTokenTrackingService::secretEntriesOfTheServicesDiffer() {
    ServiceSettings settings;
    // The site, the API and the token service all get the same host and port, so the address
    // cannot be what keeps the entries apart.
    settings.host = QStringLiteral("127.0.0.1:8125");
    settings.apiUrl = QStringLiteral("http://127.0.0.1:8125/rtm34");
    settings.tokenUrl = QStringLiteral("http://127.0.0.1:8125/tracking/api/external/v1/info");
    // Even a login that spells the token entry's name does not share it.
    settings.login = QStringLiteral("tracking-token:127.0.0.1");
    QStringList entries;
    // The order of this list fixes the indexes used below: 0 is the site, 1 the SOAP API, 2 the
    // token service.
    for (const ServiceApi api :
         {ServiceApi::Site, ServiceApi::TrackingApi, ServiceApi::TrackingToken}) {
        settings.api = api;
        entries << ServiceSecretEntry(settings);
    }
    // The token's entry is a fixed prefix and the host with its port; no login takes part. The
    // API's entry is the login, an @ and the host, so even this login gives a different name.
    QCOMPARE(entries.at(2), QStringLiteral("tracking-token:127.0.0.1:8125"));
    QCOMPARE(entries.at(1), QStringLiteral("tracking-token:127.0.0.1@127.0.0.1:8125"));
    // The site's entry is not spelled out here; it only has to differ from the token's.
    QVERIFY(!entries.mid(0, 2).contains(entries.at(2)));
}

// searchLogin is what settings.login must hold for the selected service, and apiAccount is what
// settings.apiLogin must hold. The two can differ in one row, since the API's login is worked out
// whichever service searches.
void TestTokenTrackingService::loginsOfTheServices_data() {
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("login");    // service/login; empty: not in the file
    QTest::addColumn<QString>("apiLogin"); // service/api_login; empty: not in the file
    QTest::addColumn<QString>("searchLogin");
    QTest::addColumn<QString>("apiAccount");
    // A file of before the two logins: its one login serves the API still.
    QTest::newRow("API, old file") << "tracking-api"
                                   << "zelmora-demo"
                                   << ""
                                   << "zelmora-demo"
                                   << "zelmora-demo";
    // With the API selected, its own login also becomes the search login, and "post" from
    // service/login is passed over.
    QTest::newRow("API, both logins") << "tracking-api"
                                      << "post"
                                      << "shop-17"
                                      << "shop-17"
                                      << "shop-17";
    QTest::newRow("site, both logins") << "site"
                                       << "post"
                                       << "shop-17"
                                       << "post"
                                       << "shop-17";
    // The API's login falls back to service/login even when the site is the one that searches.
    QTest::newRow("site, its login only") << "site"
                                          << "office"
                                          << ""
                                          << "office"
                                          << "office";
    // Here service/api is written as an empty value, and neither login is in the file, so both
    // come out as the default "post".
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << ""
                                 << "post"
                                 << "post";
    // The token service takes its search login from service/login, as the site does, and not from
    // service/api_login.
    QTest::newRow("token service") << "tracking-token"
                                   << "post"
                                   << "shop-17"
                                   << "post"
                                   << "shop-17";
}

void TestTokenTrackingService::loginsOfTheServices() {
    QFETCH(QString, api);
    QFETCH(QString, login);
    QFETCH(QString, apiLogin);
    QFETCH(QString, searchLogin);
    QFETCH(QString, apiAccount);
    const QByteArray apiBytes = api.toUtf8(), loginBytes = login.toUtf8(),
                     apiLoginBytes = apiLogin.toUtf8();
    // The API address is set in every row because its host becomes the part after the @ in the
    // expected keyring entry.
    QList<Entry> ini{{"service/api", apiBytes.constData()},
                     {"service/api_url", "https://tracking.example.ru/rtm34"}};
    if (!login.isEmpty())
        ini.append(Entry{"service/login", loginBytes.constData()});
    if (!apiLogin.isEmpty())
        ini.append(Entry{"service/api_login", apiLoginBytes.constData()});

    const ServiceSettings settings = read(ini, {});
    QCOMPARE(settings.login, searchLogin);
    QCOMPARE(settings.apiLogin, apiAccount);
    // The API's keyring entry goes by the API's login, whichever service searches.
    ServiceSettings asApi = settings;
    asApi.api = ServiceApi::TrackingApi;
    QCOMPARE(ServiceSecretEntry(asApi), apiAccount + QStringLiteral("@tracking.example.ru"));

    // The variables come before the file, each for its own login.
    const ServiceSettings fromEnvironment = read(
        ini, {{"ZELMORA_SERVICE_API_LOGIN", "env-api"}, {"ZELMORA_SERVICE_LOGIN", "env-site"}});
    QCOMPARE(fromEnvironment.apiLogin, QStringLiteral("env-api"));
    // Both variables are set, yet the API's search login follows ZELMORA_SERVICE_API_LOGIN. For
    // the other rows, including the one with an empty name, it follows ZELMORA_SERVICE_LOGIN.
    QCOMPARE(fromEnvironment.login, api == QLatin1String("tracking-api")
                                        ? QStringLiteral("env-api")
                                        : QStringLiteral("env-site"));
}

// The verdicts are texts so that an exception can be compared in the same column as a returned
// verdict. The status line is expected only with "unexpected"; the other verdicts leave it empty.
void TestTokenTrackingService::tokenCheckSpendsNoItem_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("body"); // when not empty, the answer, with status
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("rightToken");
    QTest::addColumn<QString>("verdict"); // "error": it throws
    QTest::addColumn<QString>("statusLine");
    // An empty body leaves the double's own answer in place, and the status beside it is then not
    // used.
    const QByteArray none;
    QTest::newRow("token works: 400, code 1003")
        << Answer::Normal << none << 0 << true << "works" << QString();
    // The code has to be recognised both as a JSON number and as a string.
    QTest::newRow("code 1003 as a number")
        << Answer::Normal << QByteArray(R"({"code":1003,"desc":"Validation error"})") << 400 << true
        << "works" << QString();
    QTest::newRow("token refused: 403")
        << Answer::Normal << none << 0 << false << "refused" << QString();
    QTest::newRow("day's limit reached: 429")
        << Answer::DailyLimit << none << 0 << true << "limit" << QString();
    // Nothing but the service's verdict on the number proves it took the token.
    QTest::newRow("200 for the number")
        << Answer::Normal << QByteArray(R"({"barcode":"0000"})") << 200 << true << "unexpected"
        << "HTTP/1.1 200 OK";
    // The body is one space because an empty one would mean that no answer is set, and the 204
    // would not be sent.
    QTest::newRow("204") << Answer::Normal << QByteArray(" ") << 204 << true << "unexpected"
                         << "HTTP/1.1 204 No Content";
    // The status alone is not enough: a 400 counts as proof of the token only with code 1003.
    QTest::newRow("400 of another code")
        << Answer::Normal << QByteArray(R"({"code":"1001","desc":"Что-то другое"})") << 400 << true
        << "unexpected"
        << "HTTP/1.1 400 Bad Request";
    QTest::newRow("service fails: 500") << Answer::Status500 << none << 0 << true << "unexpected"
                                        << "HTTP/1.1 500 Internal Server Error";
}

void TestTokenTrackingService::tokenCheckSpendsNoItem() {
    QFETCH(Answer, answer);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, rightToken);
    QFETCH(QString, verdict);
    QFETCH(QString, statusLine);
    TokenApiDouble service;
    service.setAnswer(QLatin1String(kTokenCheckNumber), answer);
    // A row's own body is set after the answer kind and for the same number, so it decides what
    // the double sends.
    if (!body.isEmpty())
        service.setAnswerBody(QLatin1String(kTokenCheckNumber), body, status);
    HttpClient http;
    TokenTrackingClient client(http, service.url());
    const QString token = rightToken ? QString::fromLatin1(TokenApiSamples::SampleToken())
                                     : QStringLiteral("eyJ.wrong.token");
    QString given;
    QString givenStatusLine;
    try {
        const TokenCheckAnswer checked = client.Check(token);
        givenStatusLine = checked.statusLine;
        // There is no default branch, so a verdict added later leaves the text empty and fails the
        // comparison instead of passing as one of these four.
        switch (checked.verdict) {
        case TokenCheck::Works:
            given = QStringLiteral("works");
            break;
        case TokenCheck::Refused:
            given = QStringLiteral("refused");
            break;
        case TokenCheck::LimitReached:
            given = QStringLiteral("limit");
            break;
        case TokenCheck::Unexpected:
            given = QStringLiteral("unexpected");
            break;
        }
    } catch (const AccountRefused&) {
        // A refused token has to come back as a verdict. This text is in no row, so a thrown
        // refusal fails the test, even in the 403 row.
        given = QStringLiteral("thrown refusal");
    } catch (const Error& error) {
        given = QStringLiteral("error");
        givenStatusLine = error.message();
    }
    QCOMPARE(given, verdict);
    QCOMPARE(givenStatusLine, statusLine);
    // One request, for a number no item carries: no real item is asked.
    const auto asked = service.requests();
    // The count is checked first because QCOMPARE leaves the test on failure, and front() must not
    // be called on an empty list.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.front().queryValue(QStringLiteral("barcodeList")),
             QLatin1String(kTokenCheckNumber));
    // The token goes out unchanged after "ApiKey ", in the refused row too.
    QCOMPARE(asked.front().header("Authorization"), "ApiKey " + token.toLatin1());
}

// Goes the way a search does, from settings to service to sign-in to search, and counts the
// requests at each stage.
void TestTokenTrackingService::searchThroughTheSettingsService() {
    TokenApiDouble service;
    HttpClient http;
    const auto search = MakeTrackingService(tokenSettings(service.url()), http);
    QStringList formFields;
    search->SignIn(kAccount, formFields);
    // Signing in asks nothing of the service, so a bad token shows up only at the first search.
    QVERIFY(service.requests().isEmpty());

    const SearchAnswer found =
        search->Search(QLatin1String(kInternationalItem), kAccount, formFields);
    // get_if gives null when the answer holds another alternative, so the pointer is checked
    // before it is used.
    const auto* records = std::get_if<ApiRecords>(&found);
    QVERIFY(records);
    QCOMPARE(records->serviceHost, QStringLiteral("127.0.0.1:%1").arg(service.port()));
    QCOMPARE(records->history.size(), 5);
    QCOMPARE(records->expectedPath.size(), 2);
    // The list is empty and no failure is set, so missing cash-on-delivery events are not reported
    // as an error.
    QVERIFY(records->cashOnDeliveryEvents.isEmpty());
    QVERIFY(!records->cashOnDeliveryFailure);
    // The form fields pass through sign-in and search untouched by this service.
    QVERIFY(formFields.isEmpty());

    // An unknown item is an ordinary answer, not an exception. The failures that throw are covered
    // by searchFailures().
    QVERIFY(std::holds_alternative<NotFound>(
        search->Search(QLatin1String(kUnknownItem), kAccount, formFields)));
    // Two searches make two requests in all: one each, and still none for the sign-in.
    QCOMPARE(service.requests().size(), 2);
}

void TestTokenTrackingService::searchFailures_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QString>("messagePart");

    // The wait is shown in the largest unit that divides it evenly: 120 seconds become 2 minutes.
    QTest::newRow("429 with Retry-After in whole minutes")
        << Answer::DailyLimit << QByteArray("120") << "limit"
        << "Исчерпан дневной лимит запросов к службе отслеживания (API Трекинга). Повторите "
           "запрос завтра. Служба просит повторить не раньше чем через 2 мин.";
    // 90 is not a multiple of 60, so it stays in seconds and is not rounded to a minute or two.
    QTest::newRow("in seconds") << Answer::DailyLimit << QByteArray("90") << "limit"
                                << "Служба просит повторить не раньше чем через 90 с.";
    // 7200 seconds are 120 minutes but also exactly 2 hours, and the larger unit is the one shown.
    QTest::newRow("in whole hours") << Answer::DailyLimit << QByteArray("7200") << "limit"
                                    << "Служба просит повторить не раньше чем через 2 ч.";
    // An HTTP-date is shown in the computer's own time.
    QTest::newRow("as an HTTP-date")
        << Answer::DailyLimit << QByteArray("Wed, 06 Jan 2027 09:30:00 GMT") << "limit"
        << "Служба просит повторить не раньше " +
               QDateTime(QDate(2027, 1, 6), QTime(9, 30), Qt::UTC)
                   .toLocalTime()
                   .toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
               '.';
    QTest::newRow("unreadable Retry-After is left out")
        << Answer::DailyLimit << QByteArray("soon") << "limit"
        << "Повторите запрос завтра.";
    QTest::newRow("429 without") << Answer::DailyLimit << QByteArray() << "limit"
                                 << "Исчерпан дневной лимит запросов";
    // The message for a refused token also tells the user where tokens are issued.
    QTest::newRow("403") << Answer::RefusedToken << QByteArray() << "refused"
                         << "Токен выдается в настройках личного кабинета юридического лица на "
                            "сайте Почты России.";
    QTest::newRow("500") << Answer::Status500 << QByteArray() << "error"
                         << "HTTP/1.1 500 Internal Server Error";
}

void TestTokenTrackingService::searchFailures() {
    QFETCH(Answer, answer);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QString, thrown);
    QFETCH(QString, messagePart);

    TokenApiDouble service;
    service.setAnswer(answer);
    service.setRetryAfter(retryAfter);
    HttpClient http;
    const auto search = MakeTrackingService(tokenSettings(service.url()), http);
    QStringList formFields;
    // Stays empty if nothing is thrown, which matches no row, so a search that wrongly succeeds
    // fails the test.
    QString caught;
    QString message;
    QString givenRetryAfter;
    try {
        (void)search->Search(QLatin1String(kDomesticItem), kAccount, formFields);
    } catch (const ServiceLimitReached& limit) {
        // The two specific exceptions are caught before Error, so that a limit or a refusal is not
        // recorded as a general error.
        caught = QStringLiteral("limit");
        message = limit.message();
        givenRetryAfter = limit.retryAfter();
    } catch (const AccountRefused& refused) {
        caught = QStringLiteral("refused");
        message = refused.message();
    } catch (const Error& error) {
        caught = QStringLiteral("error");
        message = error.message();
    }
    QCOMPARE(caught, thrown);
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    // The exception carries the header as it was sent, "120" or even "soon", while only the
    // message holds the readable form. In the rows without the header both sides are empty.
    QCOMPARE(givenRetryAfter, QString::fromLatin1(retryAfter));
}

// A main function without a GUI application, so the tests need no display. The moc file has to be
// included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestTokenTrackingService)
#include "test_tokentrackingservice.moc"
