// The token service client against its double: the request as the service
// receives it, and what each kind of answer gives.

#include "common/error.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/httpclient.h"
#include "tracking/tokentracking.h"
#include "tracking/trackingapi.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QScopeGuard>
#include <QTest>

namespace {

using Answer = TokenApiDouble::Answer;
using namespace TrackingApiSamples;

// The limits keep a call that gets no answer from holding up the run: connecting may take 2 s, a
// silent connection 1 s, and the whole exchange 3 s. The doubles answer from this computer, so the
// tests expect to stay far below them.
HttpLimits shortLimits() {
    HttpLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(2000);
    limits.stallTimeout = std::chrono::milliseconds(1000);
    limits.totalTimeout = std::chrono::milliseconds(3000);
    return limits;
}

// The same sample value is used on both sides: track() hands it to the client, the request test
// expects it in the Authorization header, and answers() searches the messages for it.
QString token() {
    return QString::fromLatin1(TokenApiSamples::SampleToken());
}

// What one call gave, in words a table can hold.
struct Outcome {
    // Chosen by track() alone; the test tables compare it as text, so a word changed there must
    // change in the rows too.
    QString kind; // "records", "not found", "limit", "refused", "error"
    QString message;
    // Filled only for "records". For the other kinds both lists stay empty, which is why the error
    // rows can expect empty operations and an empty path.
    TokenRecords records;
    QString retryAfter;
};

// Folds the two ways a call can end, a returned variant or a thrown exception, into one value.
// Exceptions other than AccountRefused and Error are let through and fail the test that made the
// call.
Outcome track(TokenTrackingClient& client, const QString& number) {
    Outcome outcome;
    try {
        TokenAnswer answer = client.Track(number, token());
        if (auto* records = std::get_if<TokenRecords>(&answer)) {
            outcome.kind = QStringLiteral("records");
            outcome.records = *records;
        } else if (auto* limit = std::get_if<DailyLimitReached>(&answer)) {
            outcome.kind = QStringLiteral("limit");
            outcome.retryAfter = limit->retryAfter;
        } else {
            // Takes whatever alternative is left in the variant. A new alternative in TokenAnswer
            // would land here and be called "not found" until it gets a branch of its own.
            outcome.kind = QStringLiteral("not found");
        }
    } catch (const AccountRefused& refused) {
        // Handlers are tried in the order written, so the refusal has to come before the general
        // Error handler to keep a kind of its own.
        outcome.kind = QStringLiteral("refused");
        outcome.message = refused.message();
    } catch (const Error& error) {
        outcome.kind = QStringLiteral("error");
        outcome.message = error.message();
    }
    return outcome;
}

// An answer for kDomesticItem with the given groups (JSON text).
QByteArray withGroups(const char* groups, const char* itemFields = "") {
    // Both arguments go into the JSON unchecked, so rows can also pass broken shapes. itemFields
    // stands before another field and must end with a comma unless it is empty. The barcode is
    // always kDomesticItem, so a row using this text has to ask for that number, or the client
    // complains about another item first.
    return QByteArray("{\"barcode\":\"") + kDomesticItem + "\"," + itemFields +
           "\"trackingItemOperationGroupStatuses\":" + groups + "}";
}

// One complete group with one event. Rows that spoil something else, such as the weight or the end
// of the text, use it so that the error they expect can only come from what they spoiled.
constexpr char kOneEvent[] =
    R"([{"title":"В пути","code":"IN_WAY","direction":"TO_RECIPIENT","future":false,)"
    R"("originTrackingHistoryItems":[{"date":"2026-12-01T10:15:00+03:00","humanStatus":"Приём",)"
    R"("operationType":1,"operationAttr":1,"index":"101000","cityName":"Москва"}]}])";

} // namespace

// Qt Test finds the tests by their being private slots and runs each name_data() before name(),
// once per row. Each test builds its own double and client, so none depends on requests or
// settings left by another and their order does not matter.
class TestTokenTrackingClient : public QObject {
    Q_OBJECT

private slots:
    void requestAsTheServiceReceivesIt();
    void answers_data();
    void answers();
    void recordsOfAnItem();
    void sameStoryAsTheSoapService_data();
    void sameStoryAsTheSoapService();
    void growingItemGrows();
    void datesWithoutAnOffsetAreMoscowTime();
    void serviceWordsStayShort();
};

// Checks the request from the receiving end: what the double recorded, not what the client
// believes it sent. The client object is made dirty first and used again afterwards, so the test
// covers values leaking into the token request as well as out of it.
void TestTokenTrackingClient::requestAsTheServiceReceivesIt() {
    TokenApiDouble service;
    HttpClient http(shortLimits());
    // Values an earlier form exchange left on the client do not go along.
    http.request.referer = QStringLiteral("http://example.invalid/servlet/track_post_item");
    http.request.contentType = QStringLiteral("application/x-www-form-urlencoded");
    TokenTrackingClient client(http, service.url());
    const Outcome outcome = track(client, QLatin1String(kDomesticItem));
    QCOMPARE(outcome.kind, QStringLiteral("records"));

    // Has to hold before first() is called, which needs a list that is not empty.
    QCOMPARE(service.requests().size(), 1);
    const TokenApiDouble::Request sent = service.requests().first();
    QCOMPARE(sent.method, QByteArray("GET"));
    QCOMPARE(sent.path, QByteArray(TokenApiSamples::kPath));
    // A list of pairs and not a map, so the comparison also fails on a changed order, a repeated
    // parameter or an extra one.
    const QList<QPair<QString, QString>> query{{"barcodeList", QLatin1String(kDomesticItem)},
                                               {"language", "RU"}};
    QCOMPARE(sent.query, query);
    QCOMPARE(sent.header("Authorization"), "ApiKey " + TokenApiSamples::SampleToken());
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(sent.header("Referer").isNull());

    // The token stays with that request: a later exchange on the client sends none.
    QVERIFY(http.request.authorization.isEmpty());
    // A plain request on the same HttpClient, not through TokenTrackingClient. It would carry the
    // token if the token had been left in the shared request settings.
    http.GetBytes(service.url());
    QCOMPARE(service.requests().size(), 2);
    QVERIFY(service.requests().last().header("Authorization").isNull());
}

// The values of each row are streamed in the order of the columns declared here, and answers()
// fetches them by name. A column added in the middle means a new value at the same place in every
// row.
void TestTokenTrackingClient::answers_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("body"); // when not empty, the double's answer with status
    // Used only together with a body. Rows that leave the body empty still hold 200 here, even
    // those whose double answers 403, 429 or 500.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    // Searched for inside the message, so a row may give only the telling part. An empty text is
    // found in any message and checks nothing.
    QTest::addColumn<QString>("messagePart");
    QTest::addColumn<QStringList>("operations"); // "type/attr name" in the order given back
    QTest::addColumn<QStringList>("expectedPath");
    // How many of the records IsReturnRecord() accepts, counted over the whole history.
    QTest::addColumn<int>("returnRecords");

    const QString domestic = QLatin1String(kDomesticItem);
    const QString international = QLatin1String(kInternationalItem);
    // Taken from the program and not written out again, so the rows follow a change of its wording
    // and fix only the detail after it.
    const QString unreadable = UnreadableTokenAnswerText();
    const QByteArray none;

    // The double repeats events across groups and writes each group's newest first.
    QTest::newRow("delivered item: sorted, one of each")
        << domestic << Answer::Normal << none << 200 << "records" << QString()
        << QStringList{"Приём/Единичный", "Обработка/Покинуло место приёма",
                       "Обработка/Прибыло в сортировочный центр",
                       "Обработка/Прибыло в место вручения", "Вручение/Вручение адресату"}
        << QStringList{} << 0;
    // An operation whose attribute has no name keeps the bare slash, as in "Экспорт/". The two
    // codes ahead must appear only in the path and not as operations that took place.
    QTest::newRow("item on its way: the path ahead apart")
        << international << Answer::Normal << none << 200 << "records" << QString()
        << QStringList{"Приём/Единичный", "Экспорт/", "Импорт/Международная обработка",
                       "Таможенное оформление/Выпущено таможней",
                       "Обработка/Покинуло место международного обмена"}
        << QStringList{"READY_FOR_DELIVERY", "GIVING"} << 0;
    QTest::newRow("sample without history")
        << QString::fromLatin1(kUnknownItem) << Answer::Normal << none << 200 << "not found"
        << QString() << QStringList{} << QStringList{} << 0;
    QTest::newRow("null history") << domestic << Answer::NullHistory << none << 200 << "not found"
                                  << QString() << QStringList{} << QStringList{} << 0;
    QTest::newRow("empty history")
        << domestic << Answer::Normal << withGroups("[]") << 200 << "not found" << QString()
        << QStringList{} << QStringList{} << 0;
    // Only the service's null or [] says it knows nothing; without the field
    // the answer is not one it sends.
    QTest::newRow("no groups field")
        << domestic << Answer::Normal
        << QByteArray("{\"barcode\":\"") + kDomesticItem + "\",\"mailType\":\"ПИСЬМО\"}" << 200
        << "error" << unreadable + ": в ответе нет поля trackingItemOperationGroupStatuses"
        << QStringList{} << QStringList{} << 0;
    // Both the barcode and the groups are absent, so the row asks only for the common text and
    // leaves open which of the two is complained about.
    QTest::newRow("an empty object")
        << domestic << Answer::Normal << QByteArray("{}") << 200 << "error" << unreadable
        << QStringList{} << QStringList{} << 0;
    // One future group is enough for "records" although the history is empty. Code that receives
    // "records" therefore cannot count on a first history record.
    QTest::newRow("only the path ahead")
        << domestic << Answer::Normal
        << withGroups(R"([{"title":"Оформлено","code":"RECEPTION_EXPECTED","future":true,)"
                      R"("direction":"TO_RECIPIENT","originTrackingHistoryItems":null}])")
        << 200 << "records" << QString() << QStringList{} << QStringList{"RECEPTION_EXPECTED"} << 0;
    // The answer puts the return of 20 December before the acceptance of 1 December, and the
    // records must come back the other way round. Only the first of these two groups counts as a
    // return, hence 1.
    QTest::newRow("a return group")
        << domestic << Answer::Normal
        << withGroups(
               R"([{"title":"Возврат","code":"RETURN","direction":"TO_SENDER","future":false,)"
               R"("originTrackingHistoryItems":[{"date":"2026-12-20T09:00:00+03:00",)"
               R"("humanStatus":"Возврат","humanOperationStatus":"Истек срок хранения",)"
               R"("operationType":3,"operationAttr":1,"index":"236000"}]},)"
               R"({"title":"В пути","code":"IN_WAY","direction":"TO_RECIPIENT","future":false,)"
               R"("originTrackingHistoryItems":[{"date":"2026-12-01T10:15:00+03:00",)"
               R"("humanStatus":"Приём","operationType":1,"operationAttr":1}]}])")
        << 200 << "records" << QString() << QStringList{"Приём/", "Возврат/Истек срок хранения"}
        << QStringList{} << 1;
    // Unknown fields are passed over at every level, and unknown codes do not cost the event. The
    // attribute number written as text, "7", is accepted here too, unlike the weight written as
    // text in a later row.
    QTest::newRow("unknown fields and codes")
        << domestic << Answer::Normal
        << withGroups(R"([{"title":"Новое","code":"SOMETHING_NEW","direction":"SIDEWAYS",)"
                      R"("future":false,"extra":{"a":[1,2]},"originTrackingHistoryItems":[)"
                      R"({"kind":"NEW_KIND","date":"2026-12-01T10:15:00+03:00","humanStatus":)"
                      R"("Приём","operationType":99,"operationAttr":"7","ukd":{"x":1},)"
                      R"("mozgr":[true],"newField":"x"}]}])",
                      R"("mailCtgNew":{"deep":[null]},"somethingElse":12.5,)")
        << 200 << "records" << QString() << QStringList{"Приём/"} << QStringList{} << 0;
    // 10:00+03:00 and 08:00+01:00 are the same instant, 07:00 UTC, so the two dated events tie and
    // keep the order of the answer. Sorting by the clock time as written would put 08:00 first.
    // The undated event comes first in the answer and must end up last.
    QTest::newRow("undated event after the dated")
        << domestic << Answer::Normal
        << withGroups(R"([{"future":false,"originTrackingHistoryItems":[)"
                      R"({"humanStatus":"Без даты"},{"date":"2026-12-02T10:00:00+03:00",)"
                      R"("humanStatus":"Второе"},{"date":"2026-12-02T08:00:00+01:00",)"
                      R"("humanStatus":"Первое"}]}])")
        << 200 << "records" << QString() << QStringList{"Второе/", "Первое/", "Без даты/"}
        << QStringList{} << 0;

    // The number is readable but has the wrong JSON type, and that fails the whole answer instead
    // of dropping the one field. The message says the field belongs to the item and not to an
    // event.
    QTest::newRow("weight as text")
        << domestic << Answer::Normal << withGroups(kOneEvent, R"("weight":"120",)") << 200
        << "error" << unreadable + ": отправление: поле weight" << QStringList{} << QStringList{}
        << 0;
    // Amounts are whole numbers: 1500.5 is an error and is not rounded to 1500 or 1501.
    QTest::newRow("amount with a fraction")
        << domestic << Answer::Normal << withGroups(kOneEvent, R"("insuranceMoney":1500.5,)") << 200
        << "error"
        << "поле insuranceMoney не целое число" << QStringList{} << QStringList{} << 0;
    // An object in place of the list must not pass for an empty history, which would turn an
    // unreadable answer into "not found".
    QTest::newRow("groups not a list")
        << domestic << Answer::Normal << withGroups(R"({"future":false})") << 200 << "error"
        << "поле trackingItemOperationGroupStatuses не список" << QStringList{} << QStringList{}
        << 0;
    // Messages count groups from 1, so the element at index 0 is "группа 1"; operations within a
    // group are counted the same way.
    QTest::newRow("group not an object")
        << domestic << Answer::Normal << withGroups(R"(["IN_WAY"])") << 200 << "error"
        << "группа 1 не объект" << QStringList{} << QStringList{} << 0;
    // The flag decides whether a group is history or the path ahead, so a text is refused and not
    // read as one or the other. The group holds no events, which shows that the flag is checked
    // regardless.
    QTest::newRow("future not a flag")
        << domestic << Answer::Normal
        << withGroups(R"([{"future":"no","originTrackingHistoryItems":[]}])") << 200 << "error"
        << "поле future не true или false" << QStringList{} << QStringList{} << 0;
    QTest::newRow("event not an object")
        << domestic << Answer::Normal
        << withGroups(R"([{"future":false,"originTrackingHistoryItems":[42]}])") << 200 << "error"
        << "группа 1, операция 1 не объект" << QStringList{} << QStringList{} << 0;
    // The digits look like a date, but only a JSON string is taken as one.
    QTest::newRow("date as a number")
        << domestic << Answer::Normal
        << withGroups(R"([{"future":false,"originTrackingHistoryItems":[{"date":20261201}]}])")
        << 200 << "error"
        << "поле date не строка" << QStringList{} << QStringList{} << 0;
    // This is valid JSON of the wrong shape, and its message differs from the one for text that is
    // not JSON at all.
    QTest::newRow("an array, not an object")
        << domestic << Answer::Normal << QByteArray("[]") << 200 << "error"
        << unreadable + ": ответ не объект JSON" << QStringList{} << QStringList{} << 0;
    // Written out by hand because withGroups() always puts a barcode in.
    QTest::newRow("no barcode beside the groups")
        << domestic << Answer::Normal
        << QByteArray("{\"trackingItemOperationGroupStatuses\":") + kOneEvent + "}" << 200
        << "error"
        << "barcode" << QStringList{} << QStringList{} << 0;
    // With the source in UTF-8 the last 20 bytes are the colon, the quoted "Москва" (14 bytes) and
    // five closing brackets, so the text breaks off right after the key "cityName".
    QTest::newRow("truncated") << domestic << Answer::Normal << withGroups(kOneEvent).chopped(20)
                               << 200 << "error" << unreadable + ": это не JSON" << QStringList{}
                               << QStringList{} << 0;
    // A single space and not an empty array: answers() takes an empty body to mean the double's
    // own answer, and this row would then get a normal one.
    QTest::newRow("empty body") << domestic << Answer::Normal << QByteArray(" ") << 200 << "error"
                                << unreadable << QStringList{} << QStringList{} << 0;
    QTest::newRow("huge") << domestic << Answer::Huge << none << 200 << "error"
                          << unreadable + ": ответ больше" << QStringList{} << QStringList{} << 0;
    // The message names the barcode received first and the one asked for second.
    QTest::newRow("another barcode")
        << domestic << Answer::OtherBarcode << none << 200 << "error"
        << "о другом отправлении (" + international + " вместо " + domestic + ")" << QStringList{}
        << QStringList{} << 0;
    // The item's barcode is right here and only the event's is foreign, so the check has to reach
    // down to each event that names one.
    QTest::newRow("an event of another barcode")
        << domestic << Answer::Normal
        << withGroups(R"([{"future":false,"originTrackingHistoryItems":[)"
                      R"({"date":"2026-12-01T10:15:00+03:00","barcode":"RA123456785CN"}]}])")
        << 200 << "error"
        << "о другом отправлении" << QStringList{} << QStringList{} << 0;
    // The barcode is checked before the null history is believed. Otherwise an answer about
    // another item would tell the user that this one is unknown.
    QTest::newRow("another barcode, no history")
        << domestic << Answer::Normal
        << QByteArray(R"({"barcode":"RA123456785CN","trackingItemOperationGroupStatuses":null})")
        << 200 << "error"
        << "о другом отправлении" << QStringList{} << QStringList{} << 0;

    QTest::newRow("403: token refused")
        << domestic << Answer::RefusedToken << none << 200 << "refused"
        << "Токен выдается в настройках личного кабинета юридического лица на сайте Почты России."
        << QStringList{} << QStringList{} << 0;
    QTest::newRow("400: the service's words")
        << QStringLiteral("RA12") << Answer::Normal << none << 200 << "error"
        << "Validation error: [barcodeList: неверный формат ШПИ RA12]" << QStringList{}
        << QStringList{} << 0;
    // The body is not the JSON that would carry the service's words, so the message falls back on
    // the status line.
    QTest::newRow("400 without words")
        << domestic << Answer::Normal << QByteArray("<html>Bad</html>") << 400 << "error"
        << "HTTP/1.1 400 Bad Request" << QStringList{} << QStringList{} << 0;
    // The limit comes back as a value and not as an exception, so there is no message to check;
    // answers() checks the waiting time instead.
    QTest::newRow("429: the day's limit")
        << domestic << Answer::DailyLimit << none << 200 << "limit" << QString() << QStringList{}
        << QStringList{} << 0;
    // Here the number brings on the limit while the double stays in its normal mode, the reverse
    // of the row before.
    QTest::newRow("429 for the sample item at its limit")
        << QString::fromLatin1(TokenApiSamples::kDailyLimitItem) << Answer::Normal << none << 200
        << "limit" << QString() << QStringList{} << QStringList{} << 0;
    QTest::newRow("500") << domestic << Answer::Status500 << none << 200 << "error"
                         << "HTTP/1.1 500 Internal Server Error" << QStringList{} << QStringList{}
                         << 0;
    QTest::newRow("redirect not followed")
        << domestic << Answer::Redirect << none << 200 << "error"
        << "перенаправляет запрос в другое место (HTTP/1.1 302 Found); запрос туда не отправлен"
        << QStringList{} << QStringList{} << 0;
}

// Each row gets a fresh double, which is what makes the request count at the end exact. The kind
// is compared first because QCOMPARE leaves the function on a mismatch, and a wrong kind explains
// any difference that would follow.
void TestTokenTrackingClient::answers() {
    QFETCH(QString, number);
    QFETCH(Answer, answer);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, kind);
    QFETCH(QString, messagePart);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, expectedPath);
    QFETCH(int, returnRecords);

    TokenApiDouble service;
    service.setAnswer(answer);
    // setAnswerBody() is tied to the number, so the row's body is given only when the client asks
    // for that same number.
    if (!body.isEmpty())
        service.setAnswerBody(number, body, status);
    HttpClient http(shortLimits());
    TokenTrackingClient client(http, service.url());
    const Outcome outcome = track(client, number);

    QCOMPARE(outcome.kind, kind);
    QVERIFY2(outcome.message.contains(messagePart), qPrintable(outcome.message));
    // Nothing of the answer is in a message; above all no token.
    QVERIFY(!outcome.message.contains(token()));
    QStringList given;
    int returns = 0;
    for (const HistoryRecord& record : outcome.records.history) {
        // Joins both names so that one comparison covers the number of records, their order and
        // their texts.
        given << record.operTypeName + u'/' + record.operAttrName;
        returns += IsReturnRecord(record) ? 1 : 0;
    }
    QCOMPARE(given, operations);
    QStringList path;
    for (const ExpectedStep& step : outcome.records.expectedPath)
        path << step.code;
    QCOMPARE(path, expectedPath);
    QCOMPARE(returns, returnRecords);
    // The waiting time is kept as the text the service sent, with no conversion to a number.
    if (kind == QLatin1String("limit"))
        QCOMPARE(outcome.retryAfter, QStringLiteral("3600"));
    // One request for each call, whatever came back: a redirect is not followed.
    QCOMPARE(service.requests().size(), 1);
}

// Three items are asked for through one client, each chosen for fields the others lack: the letter
// for plain details, the cash-on-delivery item for amounts, the international one for the path
// ahead.
void TestTokenTrackingClient::recordsOfAnItem() {
    TokenApiDouble service;
    HttpClient http(shortLimits());
    TokenTrackingClient client(http, service.url());

    const Outcome domestic = track(client, QLatin1String(kDomesticItem));
    QCOMPARE(domestic.kind, QStringLiteral("records"));
    // Refers into domestic, which lives to the end of the function; the later calls fill outcomes
    // of their own.
    const HistoryRecord& accepted = domestic.records.history.first();
    QCOMPARE(accepted.barcode, QLatin1String(kDomesticItem));
    QCOMPARE(accepted.operTypeId, QStringLiteral("1"));
    QCOMPARE(accepted.operAttrId, QStringLiteral("1"));
    // The text keeps the offset of the place of the event, +04:00, and is not turned into Moscow
    // time or UTC.
    QCOMPARE(accepted.operDateText, QStringLiteral("2026-12-01T10:15:00.000+04:00"));
    QCOMPARE(accepted.operDate.offsetFromUtc(), 4 * 60 * 60);
    // The clock time stays 10:15 beside its offset; converted to UTC it would be 06:15.
    QCOMPARE(accepted.operDate.time(), QTime(10, 15));
    QCOMPARE(accepted.operationIndex, QStringLiteral("443001"));
    QCOMPARE(accepted.operationPlace, QStringLiteral("Самара 443001"));
    QCOMPARE(accepted.operationCountryName, QStringLiteral("Россия"));
    QCOMPARE(accepted.direction, QStringLiteral("TO_RECIPIENT"));
    QCOMPARE(accepted.stageCode, QStringLiteral("IN_WAY"));
    // The item's details go with every record, as the report and the list read them.
    for (const HistoryRecord& record : domestic.records.history) {
        QCOMPARE(record.complexItemName, QStringLiteral("Заказное письмо 1 класса"));
        QCOMPARE(record.sender, QStringLiteral("ООО \"Ромашка\""));
        QCOMPARE(record.recipient, QStringLiteral("СМИРНОВА Е В"));
        QCOMPARE(record.destinationIndex, QStringLiteral("236000"));
        QCOMPARE(record.destinationPlace, QStringLiteral("Калининград 236000"));
    }
    // Compared as an optional, so a weight that was not read fails here as surely as a wrong one.
    QCOMPARE(accepted.mass, std::optional<qint64>(120));
    QCOMPARE(domestic.records.history.last().rate, std::optional<qint64>(450));
    QVERIFY(!HasCashOnDelivery(domestic.records.history));

    const Outcome cod = track(client, QLatin1String(kCashOnDeliveryItem));
    QCOMPARE(cod.kind, QStringLiteral("records"));
    QCOMPARE(cod.records.history.first().payment, std::optional<qint64>(150000));
    QCOMPARE(cod.records.history.first().value, std::optional<qint64>(150000));
    QCOMPARE(cod.records.history.first().mass, std::optional<qint64>(2350));
    QVERIFY(HasCashOnDelivery(cod.records.history));

    const Outcome international = track(client, QLatin1String(kInternationalItem));
    QCOMPARE(international.records.expectedPath.size(), 2);
    QCOMPARE(international.records.expectedPath.first().title, QStringLiteral("Готово к вручению"));
    // A step ahead may have no date, so code that shows the path has to check isValid() first.
    QVERIFY(!international.records.expectedPath.first().date.isValid());
}

void TestTokenTrackingClient::sameStoryAsTheSoapService_data() {
    QTest::addColumn<QString>("number");
    QTest::newRow("domestic") << QString::fromLatin1(kDomesticItem);
    QTest::newRow("international") << QString::fromLatin1(kInternationalItem);
    QTest::newRow("cash on delivery") << QString::fromLatin1(kCashOnDeliveryItem);
}

// Asks both services for the same item and compares the results, so no list of expected events has
// to be kept here. One HttpClient serves both, the SOAP request going first, so its settings must
// not disturb the token request either.
void TestTokenTrackingClient::sameStoryAsTheSoapService() {
    QFETCH(QString, number);
    TokenApiDouble service;
    TrackingApiDouble soap;
    HttpClient http(shortLimits());
    TokenTrackingClient client(http, service.url());
    const QList<HistoryRecord> soapRecords =
        TrackingApiClient(http, soap.url())
            .OperationHistory(number, {QLatin1String(kLogin), QLatin1String(kPassword)});
    const Outcome outcome = track(client, number);
    QCOMPARE(outcome.kind, QStringLiteral("records"));

    // Turns each record into one line of eight fields, so a mismatch shows up as readable text.
    // Item details, direction and stage are left out and may differ between the two services.
    const auto story = [](const QList<HistoryRecord>& records) {
        QStringList lines;
        for (const HistoryRecord& r : records)
            lines << QStringList{r.operDateText,   r.operTypeId,          r.operTypeName,
                                 r.operAttrId,     r.operAttrName,        r.operationIndex,
                                 r.operationPlace, r.operationCountryName}
                         .join(u'|');
        return lines;
    };
    QCOMPARE(story(outcome.records.history), story(soapRecords));
}

void TestTokenTrackingClient::growingItemGrows() {
    TokenApiDouble service;
    HttpClient http(shortLimits());
    TokenTrackingClient client(http, service.url());
    const QString number = QLatin1String(kGrowingItem);
    // The double adds an event with each request for this item, so the number of the request is
    // also the number of records expected: 1, 2, 3. An answer remembered by the client would stay
    // at 1.
    for (int asked = 1; asked <= 3; ++asked) {
        const Outcome outcome = track(client, number);
        QCOMPARE(outcome.kind, QStringLiteral("records"));
        QCOMPARE(outcome.records.history.size(), asked);
    }
    QCOMPARE(service.requestsFor(number), 3);
}

// The service writes its offset; a date without one is its own zone's,
// whatever zone the computer reading it is in.
void TestTokenTrackingClient::datesWithoutAnOffsetAreMoscowTime() {
    // qgetenv() gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing; the guard needs that difference to restore either case.
    const QByteArray zoneBefore = qgetenv("TZ");
    // New York is at UTC-5 in December, so 09:00 read in the computer's zone would be 14:00 UTC
    // instead of the 06:00 expected below. The zone has to be in place before the client reads any
    // date.
    qputenv("TZ", "America/New_York");
    // A guard and not a line at the end, because a failed QCOMPARE returns early and the changed
    // zone would leak into the tests that follow.
    const auto restore = qScopeGuard([&zoneBefore] {
        if (zoneBefore.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zoneBefore);
    });
    TokenApiDouble service;
    service.setAnswerBody(
        QLatin1String(kDomesticItem),
        withGroups(R"([{"future":false,"originTrackingHistoryItems":[)"
                   R"({"date":"2026-12-01T09:00:00","humanStatus":"Без смещения"},)"
                   R"({"date":"2026-12-01T06:30:00Z","humanStatus":"В UTC"}]},)"
                   R"({"future":true,"code":"GIVING","date":"2026-12-03T12:00:00"}])"));
    HttpClient http(shortLimits());
    TokenTrackingClient client(http, service.url());
    const Outcome outcome = track(client, QLatin1String(kDomesticItem));
    QCOMPARE(outcome.kind, QStringLiteral("records"));
    QCOMPARE(outcome.records.history.size(), 2);
    // Its place is a check as well: 09:00 Moscow time is 06:00 UTC, before the event at 06:30 UTC.
    // Read as UTC or as New York time it would come second.
    const HistoryRecord& plain = outcome.records.history.first();
    QCOMPARE(plain.operTypeName, QStringLiteral("Без смещения"));
    QCOMPARE(plain.operDate.offsetFromUtc(), 3 * 60 * 60);
    QCOMPARE(plain.operDate.toUTC(), QDateTime(QDate(2026, 12, 1), QTime(6, 0), Qt::UTC));
    QCOMPARE(outcome.records.history.last().operTypeName, QStringLiteral("В UTC"));
    QCOMPARE(outcome.records.expectedPath.size(), 1);
    // Dates of the path ahead follow the same rule: 12:00 without an offset is 09:00 UTC.
    QCOMPARE(outcome.records.expectedPath.first().date.toUTC(),
             QDateTime(QDate(2026, 12, 3), QTime(9, 0), Qt::UTC));
}

// The service's desc has no limit of its own: what the program shows of it
// is one line of at most 300 characters.
void TestTokenTrackingClient::serviceWordsStayShort() {
    // Sends about 5000 characters with control characters among them, then a short text that must
    // pass unchanged, so both sides of the limit are covered.
    TokenApiDouble service;
    const QString number = QLatin1String(kDomesticItem);
    // JSON escapes: a line break, a tab, a bell.
    const QByteArray longWords =
        "Validation error:\\n\\t[barcodeList: " + QByteArray(5000, 'x') + "]\\u0007\\r\\nend";
    service.setAnswerBody(number, R"({"code":"1003","desc":")" + longWords + "\"}", 400);
    HttpClient http(shortLimits());
    TokenTrackingClient client(http, service.url());
    const Outcome outcome = track(client, number);
    QCOMPARE(outcome.kind, QStringLiteral("error"));
    const QString prefix = QStringLiteral("Служба отслеживания не приняла запрос: ");
    // There are two spaces after "error:" because the line break and the tab each become one space
    // and are not merged.
    QVERIFY2(
        outcome.message.startsWith(prefix + QStringLiteral("Validation error:  [barcodeList: x")),
        qPrintable(outcome.message.left(200)));
    // Cutting by the length of the prefix is right only because the check above has shown that the
    // message starts with it.
    const QString words = outcome.message.mid(prefix.size());
    QVERIFY2(words.size() <= 300, qPrintable(QString::number(words.size())));
    // U+2026 marks that words were cut off, and it counts towards the 300 characters.
    QVERIFY(words.endsWith(QChar(0x2026)));
    for (const QChar c : words)
        QVERIFY2(c.category() != QChar::Other_Control, qPrintable(QString::number(c.unicode())));

    // Words within the limit come whole.
    service.setAnswerBody(number, R"({"code":"1003","desc":"Validation error: [RA12]"})", 400);
    // Compares the whole message, so a short text must come without the mark of a cut.
    QCOMPARE(track(client, number).message, prefix + QStringLiteral("Validation error: [RA12]"));
}

QTEST_GUILESS_MAIN(TestTokenTrackingClient)
#include "test_tokentrackingclient.moc"
