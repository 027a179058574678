// The list's refresh through the token tracking service's double on
// loopback, on real list files: the events stored as the service's past
// groups give them, the token in its header, the budget kept per service
// and account (across processes too), and the service's day limit (HTTP
// 429) ending a refresh at once with every item as it was.

#include "refreshing.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/tokentracking.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/watchsettings.h"
#include "watchlist/watchstore.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kDomestic = QString::fromLatin1(TrackingApiSamples::kDomesticItem);
const QString kInternational = QString::fromLatin1(TrackingApiSamples::kInternationalItem);
const QString kCashOnDelivery = QString::fromLatin1(TrackingApiSamples::kCashOnDeliveryItem);
const QString kUnknown = QString::fromLatin1(TrackingApiSamples::kUnknownItem);
const QString kGrowing = QString::fromLatin1(TrackingApiSamples::kGrowingItem);
const QString kLogin = QString::fromLatin1(TrackingApiSamples::kLogin);

QString token() {
    return QString::fromLatin1(TokenApiSamples::SampleToken());
}

// What the store must hold for a number: the events of the service's
// answer that already happened, as the client reads them.
QList<WatchEvent> pastEvents(const QByteArray& answer, const QString& number) {
    const auto parsed = ParseTokenTrackingAnswer(answer, number);
    const auto* records = std::get_if<TokenRecords>(&parsed);
    return records ? WatchEventsFrom(records->history) : QList<WatchEvent>{};
}

// An item accepted yesterday whose delivery the service only expects: the
// future group carries an operation of its own, a delivery (type 2).
QByteArray expectedDeliveryAnswer(const QString& number) {
    return QStringLiteral(
               R"({"barcode":"%1","trackingItemOperationGroupStatuses":[)"
               R"({"title":"Оформлено","code":"RECEPTION_EXPECTED","future":false,)"
               R"("direction":"TO_RECIPIENT","originTrackingHistoryItems":[)"
               R"({"date":"2026-12-01T10:00:00+03:00","operationType":1,"operationAttr":1,)"
               R"("humanStatus":"Прием","index":"101000","cityName":"Москва"}]},)"
               R"({"title":"Вручено","code":"GIVING","future":true,"direction":"TO_RECIPIENT",)"
               R"("originTrackingHistoryItems":[{"date":"2026-12-05T10:00:00+03:00",)"
               R"("operationType":2,"operationAttr":1,"humanStatus":"Вручение",)"
               R"("index":"443001","cityName":"Самара"}]}]})")
        .arg(number)
        .toUtf8();
}

// A list file in a temporary folder with both services' doubles in front of it.
struct Fixture {
    Fixture() {
        auto opened = WatchStore::Open(path());
        if (!opened)
            qFatal("%s", qPrintable(opened.error()));
        store = std::move(opened).value();
    }

    QString path() const { return folder.filePath(QStringLiteral("watchlist.sqlite")); }

    WatchRefreshOptions tokenOptions(int parallel = 2, int dailyLimit = 100000) const {
        WatchRefreshOptions made;
        made.databasePath = path();
        made.service = ServiceApi::TrackingToken;
        made.apiUrl = service.url();
        made.account = {{}, token()};
        made.parallel = parallel;
        made.dailyLimit = dailyLimit;
        return made;
    }

    WatchRefreshOptions apiOptions(int dailyLimit) const {
        WatchRefreshOptions made;
        made.databasePath = path();
        made.apiUrl = api.url();
        made.account = {kLogin, QString::fromLatin1(TrackingApiSamples::kPassword)};
        made.dailyLimit = dailyLimit;
        return made;
    }

    QString tokenBudget() const { return WatchBudgetAccount(tokenOptions()); }

    bool add(const QStringList& numbers) {
        QList<NewWatchItem> items;
        for (const QString& number : numbers)
            items.append({number, {}});
        return store->Add(items).ok();
    }

    WatchItem item(const QString& number) const { return store->Item(number)->value(); }
    QList<WatchEvent> events(const QString& number) const { return *store->Events(number); }
    int used(const QString& account) const { return *store->RequestsToday(account); }

    QTemporaryDir folder;
    TokenApiDouble service;
    TrackingApiDouble api;
    std::unique_ptr<WatchStore> store;
};

const ItemRefreshResult* resultFor(const RefreshRecord& record, const QString& number) {
    for (const ItemRefreshResult& result : record.items)
        if (result.number == number)
            return &result;
    return nullptr;
}

// A refresh in another process (watchrefresher), through the service named.
QStringList refreshElsewhere(const QString& list, const QString& service, const QString& url,
                             const QString& login, const QString& secret, int dailyLimit,
                             const QStringList& numbers) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELMORA_TEST_SERVICE"), service);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(ZELMORA_WATCH_REFRESHER),
                QStringList{list, url, login, secret, QString::number(dailyLimit)} + numbers);
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return {QStringLiteral("the refresher failed: ") +
                QString::fromUtf8(child.readAllStandardError())};
    return QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
}

} // namespace

class TestWatchRefreshToken : public QObject {
    Q_OBJECT

private slots:
    // Every item as the service answers it: its past events stored once,
    // an unknown one "Сведения не найдены", the path still ahead neither
    // stored nor taken for a delivery; each request with the token in its
    // header and the budget counted for the token service's account.
    void theListRefreshesThroughTheTokenService() {
        Fixture f;
        const QString expected = QStringLiteral("RA111111115RU");
        const QStringList numbers{kDomestic, kInternational, kUnknown, kGrowing, expected};
        QVERIFY(f.add(numbers));
        f.service.setAnswerBody(expected, expectedDeliveryAnswer(expected));

        WatchRefreshOptions options = f.tokenOptions();
        options.autoArchive = true;
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, numbers);

        QCOMPARE(record.finishedCount, 1);
        QVERIFY2(record.summary.failure.isEmpty(), qPrintable(record.summary.failure));
        QCOMPARE(record.summary.checked, 5);
        for (const QString& number : {kDomestic, kInternational}) {
            const QList<WatchEvent> past = pastEvents(TokenApiSamples::ItemAnswer(number), number);
            QVERIFY(!past.isEmpty());
            QCOMPARE(f.events(number), past);
            QCOMPARE(f.item(number).checkError, QString());
        }
        // Delivered: the archive; in transit, its delivery only expected: not.
        QVERIFY(f.item(kDomestic).archived());
        QVERIFY(!f.item(kInternational).archived());
        QCOMPARE(f.item(kUnknown).checkError, QString::fromUtf8(kWatchNotFound));
        QCOMPARE(f.events(kGrowing).size(), 1);
        QCOMPARE(f.events(expected).size(), 1);
        QCOMPARE(f.events(expected).first().typeId, QStringLiteral("1"));
        QVERIFY(!f.item(expected).archived());
        QVERIFY(resultFor(record, expected));

        const QList<TokenApiDouble::Request> requests = f.service.requests();
        QCOMPARE(requests.size(), 5);
        for (const TokenApiDouble::Request& request : requests) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.header("Authorization"), "ApiKey " + TokenApiSamples::SampleToken());
        }
        QVERIFY(f.api.requests().isEmpty());
        QCOMPARE(f.tokenBudget(),
                 QStringLiteral("tracking-token:127.0.0.1:%1").arg(f.service.port()));
        QCOMPARE(f.used(f.tokenBudget()), 5);
        QCOMPARE(f.used(QString()), 0);

        // Again: nothing new is news, nothing is stored twice.
        WatchRefresh again(options);
        const RefreshRecord second = RunRefresh(again, {kInternational, kGrowing});
        QCOMPARE(second.summary.checked, 2);
        QCOMPARE(f.events(kInternational),
                 pastEvents(TokenApiSamples::ItemAnswer(kInternational), kInternational));
        QCOMPARE(f.events(kGrowing).size(), 2);
        QCOMPARE(second.summary.changed.size(), 1);
        QCOMPARE(second.summary.changed.first().number, kGrowing);
    }

    // Whatever a service puts into an answer the program refuses, the error
    // kept with the item (the file, the window, the command's output) stays
    // short; the next item is asked as usual.
    void anItemsErrorStaysShort() {
        Fixture f;
        QVERIFY(f.add({kDomestic, kInternational}));
        const QByteArray longNumber = "RA" + QByteArray(20000, '7') + "RU";
        f.service.setAnswerBody(kDomestic, R"({"barcode":")" + longNumber +
                                               R"(","trackingItemOperationGroupStatuses":null})");
        WatchRefresh refresh(f.tokenOptions(1));
        const RefreshRecord record = RunRefresh(refresh, {kDomestic, kInternational});

        QVERIFY2(record.summary.failure.isEmpty(), qPrintable(record.summary.failure));
        const QString kept = f.item(kDomestic).checkError;
        QVERIFY2(kept.startsWith(QStringLiteral("Служба отслеживания ответила ошибкой (Служба "
                                                "отслеживания (API Трекинга) прислала сведения о "
                                                "другом отправлении (RA777")),
                 qPrintable(kept.left(200)));
        QCOMPARE(kept.size(), 1000);
        QVERIFY(kept.endsWith(QChar(0x2026)));
        const ItemRefreshResult* result = resultFor(record, kDomestic);
        QVERIFY(result);
        QCOMPARE(result->error, kept);
        QCOMPARE(f.item(kInternational).checkError, QString());
        QVERIFY(!f.events(kInternational).isEmpty());
    }

    // A refused token ends the refresh as a refused password does: the
    // caller asks again, and no item is touched.
    void aRefusedTokenEndsTheRefresh() {
        Fixture f;
        QVERIFY(f.add({kDomestic, kInternational}));
        f.service.setAnswer(TokenApiDouble::Answer::RefusedToken);
        WatchRefresh refresh(f.tokenOptions(1));
        const RefreshRecord record = RunRefresh(refresh, {kDomestic, kInternational});
        QCOMPARE(record.finishedCount, 1);
        QVERIFY(record.summary.authorizationFault);
        QCOMPARE(record.summary.failure, TokenRefusedText());
        QCOMPARE(record.summary.checked, 0);
        QCOMPARE(f.service.requests().size(), 1);
        QVERIFY(!f.item(kDomestic).checkedAt.isValid());
    }

    // The service's day limit (429), on the first item or in the middle:
    // the refresh ends at once, no later item is asked for, every item keeps
    // what it had, the day's budget of the account is spent for every
    // program on the list, and the summary says so, naming the service.
    void theServicesDayLimitEndsTheRefreshAtOnce_data() {
        QTest::addColumn<int>("parallel");
        QTest::addColumn<int>("limited"); // the index of the number answered 429

        QTest::newRow("the first item, one at a time") << 1 << 0;
        QTest::newRow("mid-refresh, one at a time") << 1 << 2;
        QTest::newRow("mid-refresh, two at a time") << 2 << 2;
    }
    void theServicesDayLimitEndsTheRefreshAtOnce() {
        QFETCH(int, parallel);
        QFETCH(int, limited);

        Fixture f;
        QStringList numbers;
        for (int i = 0; i < 8; ++i)
            numbers.append(QStringLiteral("ZZ%1RU").arg(i, 9, 10, QLatin1Char('0')));
        QVERIFY(f.add(numbers));
        const WatchEvent had{QStringLiteral("2026-11-30T10:00:00.000+03:00"),
                             QDateTime(QDate(2026, 11, 30), QTime(10, 0), Qt::OffsetFromUTC, 10800),
                             QStringLiteral("1"),
                             QStringLiteral("Приём"),
                             {},
                             {},
                             QStringLiteral("101000"),
                             QStringLiteral("Москва")};
        const QDateTime checkedBefore = QDateTime::currentDateTimeUtc().addDays(-2);
        for (const QString& number : numbers) {
            QVERIFY(f.store->RecordCheck(number, {had}, checkedBefore, {}));
            f.service.setGrowing(number);
        }
        // From the limited one on, the service answers 429 to every request.
        for (int i = limited; i < numbers.size(); ++i)
            f.service.setAnswer(numbers.at(i), TokenApiDouble::Answer::DailyLimit);

        WatchRefresh refresh(f.tokenOptions(parallel));
        const RefreshRecord record = RunRefresh(refresh, numbers);

        QCOMPARE(record.finishedCount, 1);
        QVERIFY(record.summary.budgetExhausted);
        QVERIFY(record.summary.serviceLimit);
        QVERIFY(!record.summary.authorizationFault);
        QVERIFY2(record.summary.failure.startsWith(
                     DailyLimitText(DailyLimitReached{QStringLiteral("3600")})),
                 qPrintable(record.summary.failure));
        QVERIFY(record.summary.failure.contains(QStringLiteral("прежние сведения")));
        QCOMPARE(record.summary.checked, limited);
        // One request past the limit for each worker at most, and none later.
        const int sent = int(f.service.requests().size());
        QVERIFY2(sent >= limited + 1 && sent <= limited + parallel,
                 qPrintable(QString::number(sent)));
        for (int i = limited + parallel; i < numbers.size(); ++i)
            QCOMPARE(f.service.requestsFor(numbers.at(i)), 0);
        for (int i = 0; i < numbers.size(); ++i) {
            const WatchItem item = f.item(numbers.at(i));
            if (i < limited) {
                QVERIFY(item.checkedAt > checkedBefore);
                continue;
            }
            QCOMPARE(item.checkedAt, checkedBefore);
            QCOMPARE(item.checkError, QString());
            QCOMPARE(f.events(numbers.at(i)), QList<WatchEvent>{had});
        }
        QVERIFY(f.used(f.tokenBudget()) >= kMaxWatchDailyLimit);

        // The day is spent: the next refresh sends nothing, even with the
        // service answering again.
        f.service.clearAnswers();
        WatchRefresh next(f.tokenOptions(parallel, kTokenServiceDailyLimit));
        const RefreshRecord after = RunRefresh(next, numbers);
        QVERIFY(after.summary.budgetExhausted);
        QVERIFY(!after.summary.serviceLimit);
        QCOMPARE(after.summary.checked, 0);
        QCOMPARE(int(f.service.requests().size()), sent);
    }

    // One list, two services, two processes: each service pays from a
    // budget of its own, an existing row keyed by the SOAP login keeps
    // counting for that account, and spending one leaves the other whole.
    void eachServiceKeepsABudgetOfItsOwn() {
        Fixture f;
        QStringList numbers;
        for (int i = 0; i < 6; ++i) {
            numbers.append(QStringLiteral("ZZ%1RU").arg(i, 9, 10, QLatin1Char('0')));
            f.service.setGrowing(numbers.last());
            f.api.setGrowing(numbers.last());
        }
        QVERIFY(f.add(numbers));
        // A list kept before the token service: its SOAP budget row, by login.
        QVERIFY(*f.store->TakeRequest(kLogin, 100));

        const QStringList token = refreshElsewhere(f.path(), QStringLiteral("tracking-token"),
                                                   f.service.url(), {}, ::token(), 4, numbers);
        QCOMPARE(token.value(0), QStringLiteral("checked 4"));
        QCOMPARE(token.value(1),
                 QStringLiteral("Дневной лимит запросов (4) исчерпан; следующая проверка завтра."));
        QCOMPARE(f.used(f.tokenBudget()), 4);
        QCOMPARE(f.used(kLogin), 1);

        // The SOAP account, in this process, has 3 of its 4 left after the old row's 1.
        WatchRefresh soap(f.apiOptions(4));
        const RefreshRecord record = RunRefresh(soap, numbers);
        QCOMPARE(record.summary.checked, 3);
        QVERIFY(record.summary.budgetExhausted);
        QCOMPARE(f.used(kLogin), 4);
        QCOMPARE(f.used(f.tokenBudget()), 4);
        QCOMPARE(int(f.api.requestsTo(TrackingApiDouble::Route::History).size()), 3);

        // The service's 429 in the other process spends the token's day for
        // this one too, whatever the limit set, and the SOAP account's not.
        f.service.setAnswer(TokenApiDouble::Answer::DailyLimit);
        const QStringList limited = refreshElsewhere(f.path(), QStringLiteral("tracking-token"),
                                                     f.service.url(), {}, ::token(), 100, numbers);
        QCOMPARE(limited.value(0), QStringLiteral("checked 0"));
        QVERIFY2(limited.value(1).startsWith(DailyLimitText(DailyLimitReached{"3600"})),
                 qPrintable(limited.value(1)));
        // Its two workers each sent one before the limit ended the run.
        const int sent = int(f.service.requests().size());
        QVERIFY2(sent == 5 || sent == 6, qPrintable(QString::number(sent)));
        f.service.clearAnswers();
        WatchRefresh tokenHere(f.tokenOptions(2, kMaxWatchDailyLimit - 1));
        const RefreshRecord spent = RunRefresh(tokenHere, numbers);
        QCOMPARE(spent.summary.checked, 0);
        QVERIFY(spent.summary.budgetExhausted);
        QCOMPARE(int(f.service.requests().size()), sent);
        WatchRefresh soapAgain(f.apiOptions(5));
        QCOMPARE(RunRefresh(soapAgain, numbers).summary.checked, 1);
    }
};

QTEST_GUILESS_MAIN(TestWatchRefreshToken)
#include "test_watchrefreshtoken.moc"
