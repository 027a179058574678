// The refresh of the watch list through the tracking API double on
// loopback, on real list files: per-item faults and the faults that end the
// whole refresh, stop, the bound on requests at once, the daily budget
// (across processes and across the Moscow midnight), the archive, and
// operations stored once over several refreshes.

#include "refreshing.h"
#include "testclock.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/watchstore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using namespace TrackingApiSamples;
using namespace std::chrono_literals;

const QString kDomestic = QString::fromLatin1(kDomesticItem);           // delivered
const QString kInternational = QString::fromLatin1(kInternationalItem); // in transit
const QString kCashOnDelivery = QString::fromLatin1(kCashOnDeliveryItem);
const QString kUnknown = QString::fromLatin1(kUnknownItem);
const QString kGrowing = QString::fromLatin1(kGrowingItem);

// Items that answer like kGrowing: the ones a test needs in numbers.
QString generatedNumber(int i) {
    return QStringLiteral("ZZ%1RU").arg(i, 9, 10, QLatin1Char('0'));
}

// A list file in a temporary folder and the API double in front of it.
struct Fixture {
    explicit Fixture(const Clock& clock = SystemClock::instance()) : clock(clock) {
        const QString file = path();
        auto opened = WatchStore::Open(file, clock);
        if (!opened)
            qFatal("%s", qPrintable(opened.error()));
        store = std::move(opened).value();
    }

    QString path() const { return folder.filePath(QStringLiteral("watchlist.sqlite")); }

    WatchRefreshOptions options(int parallel = 2, int dailyLimit = 100000) const {
        WatchRefreshOptions made;
        made.databasePath = path();
        made.apiUrl = api.url();
        made.account = {QString::fromLatin1(kLogin), QString::fromLatin1(kPassword)};
        made.parallel = parallel;
        made.dailyLimit = dailyLimit;
        return made;
    }

    bool add(const QStringList& numbers) {
        QList<NewWatchItem> items;
        for (const QString& number : numbers)
            items.append({number, {}});
        return store->Add(items).ok();
    }

    WatchItem item(const QString& number) const { return store->Item(number)->value(); }
    int events(const QString& number) const { return int(store->Events(number)->size()); }

    const Clock& clock;
    QTemporaryDir folder;
    TrackingApiDouble api;
    std::unique_ptr<WatchStore> store;
};

QStringList generatedNumbers(int count, TrackingApiDouble& api) {
    QStringList numbers;
    for (int i = 0; i < count; ++i) {
        numbers.append(generatedNumber(i));
        api.setGrowing(numbers.last());
    }
    return numbers;
}

const ItemRefreshResult* resultFor(const RefreshRecord& record, const QString& number) {
    for (const ItemRefreshResult& result : record.items)
        if (result.number == number)
            return &result;
    return nullptr;
}

} // namespace

class TestWatchRefresh : public QObject {
    Q_OBJECT

private slots:
    // A fault of one item is that item's error; the items before and after
    // it are checked as usual, and the item keeps the operations it had.
    void aFaultIsTheItemsOwn_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("fault");         // PeerFault for the number
        QTest::addColumn<QByteArray>("answer"); // status 200 with this body; empty: none
        QTest::addColumn<QString>("error");     // the whole error, or "~part" of it

        // The row says in Russian what happened; a status helps in brackets.
        QTest::newRow("status 500 with a server's page")
            << kCashOnDelivery << int(PeerFault::Status500) << QByteArray()
            << "~Служба отслеживания ответила ошибкой (HTTP/1.1 500";
        QTest::newRow("the connection reset mid-reply")
            << kCashOnDelivery << int(PeerFault::Reset) << QByteArray()
            << "Не удалось связаться со службой отслеживания. Проверьте подключение к интернету и "
               "повторите попытку.";
        QTest::newRow("no answer in time")
            << kCashOnDelivery << int(PeerFault::NoAnswer) << QByteArray()
            << "Служба отслеживания не ответила вовремя. Проверьте подключение к интернету и "
               "повторите попытку позже.";
        QTest::newRow("an answer that is no SOAP message")
            << kCashOnDelivery << int(PeerFault::None) << QByteArray("<html>Обслуживание</html>")
            << "Служба отслеживания ответила ошибкой (ответ службы отслеживания не является "
               "сообщением SOAP 1.2). Повторите проверку позже.";
        QTest::newRow("a SOAP answer without the history")
            << kCashOnDelivery << int(PeerFault::None)
            << FaultAnswer(FaultKind::OperationHistory, QStringLiteral("Сбой базы")) << "Сбой базы";
        QTest::newRow("a number the service cannot read")
            << QStringLiteral("RA12345RU") << int(PeerFault::None) << QByteArray()
            << QString::fromUtf8(kBarcodeReason);
        QTest::newRow("an unknown number")
            << kUnknown << int(PeerFault::None) << QByteArray() << "Сведения не найдены";
    }
    void aFaultIsTheItemsOwn() {
        QFETCH(QString, number);
        QFETCH(int, fault);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);

        Fixture fixture;
        QVERIFY(fixture.add({kDomestic, number, kInternational}));
        const WatchEvent had{QStringLiteral("2026-11-30T10:00:00.000+03:00"),
                             QDateTime(QDate(2026, 11, 30), QTime(10, 0), Qt::OffsetFromUTC, 10800),
                             QStringLiteral("1"),
                             QStringLiteral("Приём"),
                             {},
                             {},
                             QStringLiteral("101000"),
                             QStringLiteral("Москва")};
        QVERIFY(fixture.store->RecordCheck(number, {had}, QDateTime::currentDateTimeUtc(), {}));
        fixture.api.setFault(number, PeerFault(fault));
        if (!answer.isEmpty())
            fixture.api.setAnswer(number, answer);

        WatchRefreshOptions options = fixture.options();
        options.httpLimits.stallTimeout = 300ms;
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, {kDomestic, number, kInternational});

        QCOMPARE(record.finishedCount, 1);
        QVERIFY2(record.summary.failure.isEmpty(), qPrintable(record.summary.failure));
        QCOMPARE(record.summary.checked, 3);
        QCOMPARE(record.lastProgress, 3);
        const ItemRefreshResult* const result = resultFor(record, number);
        QVERIFY(result);
        const WatchItem item = fixture.item(number);
        QCOMPARE(item.checkError, result->error);
        if (error.startsWith(QLatin1Char('~')))
            QVERIFY2(!item.checkError.isEmpty() && item.checkError.contains(error.mid(1)),
                     qPrintable(item.checkError));
        else
            QCOMPARE(item.checkError, error);
        QCOMPARE(item.lastEvent, had);
        QVERIFY(item.checkedAt.isValid());
        for (const QString& other : {kDomestic, kInternational}) {
            QCOMPARE(fixture.item(other).checkError, QString());
            QCOMPARE(fixture.events(other), 5);
        }
    }

    // A request that never reached the service (nothing listens, the name
    // does not resolve) costs none of the day's budget; one the service
    // took and left unanswered does.
    void unreachableServiceCostsNoBudget_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("used");
        QTest::newRow("connection refused")
            << "refused"
            << "Служба отслеживания не принимает соединения. Проверьте адрес службы в настройках "
               "или повторите попытку позже."
            << 0;
        QTest::newRow("the name does not resolve")
            << "unknown host"
            << "Адрес службы отслеживания не найден. Проверьте подключение к интернету и адрес "
               "службы в настройках."
            << 0;
        QTest::newRow("taken, never answered")
            << "silent"
            << "Служба отслеживания не ответила вовремя. Проверьте подключение к интернету и "
               "повторите попытку позже."
            << 2;
    }
    void unreachableServiceCostsNoBudget() {
        QFETCH(QString, how);
        QFETCH(QString, error);
        QFETCH(int, used);
        Fixture fixture;
        QVERIFY(fixture.add({kDomestic, kInternational}));
        WatchRefreshOptions options = fixture.options(1, 5);
        options.httpLimits.stallTimeout = 300ms;
        if (how == "refused")
            fixture.api.refuseConnections();
        else if (how == "unknown host")
            options.apiUrl = QStringLiteral("http://zelmora-api.invalid/rtm34");
        else
            fixture.api.setFault(TrackingApiDouble::Route::History, PeerFault::NoAnswer);
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, {kDomestic, kInternational});

        QCOMPARE(record.finishedCount, 1);
        QCOMPARE(record.summary.checked, 2);
        for (const QString& number : {kDomestic, kInternational})
            QCOMPARE(fixture.item(number).checkError, error);
        QCOMPARE(*fixture.store->RequestsToday(QString::fromLatin1(kLogin)), used);
    }

    // A service that takes requests and answers none ends the refresh after
    // a few in a row, instead of one time limit per item of the list.
    void aSilentServiceEndsTheRefresh() {
        Fixture fixture;
        const QStringList numbers = generatedNumbers(8, fixture.api);
        QVERIFY(fixture.add(numbers));
        fixture.api.setAnswerDelay(5s);
        WatchRefreshOptions options = fixture.options(1);
        options.httpLimits.stallTimeout = 200ms;
        options.silentLimit = 3;
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, numbers);

        QCOMPARE(record.finishedCount, 1);
        QVERIFY2(record.summary.failure.startsWith(
                     "Служба отслеживания не отвечает (запросов подряд без ответа: 3)."),
                 qPrintable(record.summary.failure));
        QCOMPARE(record.summary.checked, 3);
        QVERIFY(!record.summary.stopped);
        // The items not reached keep what they had.
        for (const QString& number : numbers.mid(3))
            QVERIFY(!fixture.item(number).checkedAt.isValid());
    }

    // The requests in a row that end the refresh are the whole refresh's:
    // with several workers waiting on a silent service the limit is reached
    // as soon as that many requests have gone unanswered between them, not
    // once one worker alone has seen that many.
    void aSilentServiceEndsTheRefreshOfEveryWorker_data() {
        QTest::addColumn<int>("parallel");

        QTest::newRow("two at once") << 2;
        QTest::newRow("three at once") << 3;
    }
    void aSilentServiceEndsTheRefreshOfEveryWorker() {
        QFETCH(int, parallel);
        constexpr int kSilentLimit = 3;

        Fixture fixture;
        const QStringList numbers = generatedNumbers(4 * kSilentLimit * parallel, fixture.api);
        QVERIFY(fixture.add(numbers));
        fixture.api.setAnswerDelay(5s);
        WatchRefreshOptions options = fixture.options(parallel);
        options.httpLimits.stallTimeout = 200ms;
        options.silentLimit = kSilentLimit;
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, numbers);

        QCOMPARE(record.finishedCount, 1);
        QVERIFY2(record.summary.failure.startsWith(
                     "Служба отслеживания не отвечает (запросов подряд без ответа: 3)."),
                 qPrintable(record.summary.failure));
        // Each silent request is stored as its item's error. The third ends
        // the refresh; the others' requests under way then are the most
        // that may follow it.
        const int silent = record.summary.checked;
        QVERIFY2(silent >= kSilentLimit && silent <= kSilentLimit + parallel - 1,
                 qPrintable(QString::number(silent)));
    }

    // A refused account ends the refresh: the caller is told so, and the
    // items not reached are left as they were.
    void aRefusedAccountEndsTheRefresh_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<int>("mostRequests"); // history requests at most

        QStringList numbers;
        for (int i = 0; i < 12; ++i)
            numbers.append(generatedNumber(i));
        QTest::newRow("a wrong password") << "неверный" << numbers << 2;
        QStringList withRefused = numbers;
        withRefused.insert(3, QString::fromLatin1(kAuthorizationFaultItem));
        QTest::newRow("refused for the fourth item")
            << QString::fromLatin1(kPassword) << withRefused << 5;
    }
    void aRefusedAccountEndsTheRefresh() {
        QFETCH(QString, password);
        QFETCH(QStringList, numbers);
        QFETCH(int, mostRequests);

        Fixture fixture;
        QVERIFY(fixture.add(numbers));
        // Answers take a while, so the other worker cannot race through the
        // list while the refused answer is on its way: what is bounded is
        // the requests sent after the refusal.
        fixture.api.setAnswerDelay(std::chrono::milliseconds(100));
        WatchRefreshOptions options = fixture.options(2);
        options.account.password = password;
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, numbers);

        QCOMPARE(record.finishedCount, 1);
        QVERIFY(record.summary.authorizationFault);
        QCOMPARE(record.summary.failure, QString::fromUtf8(kAuthorizationReason));
        QVERIFY(!record.summary.budgetExhausted);
        QVERIFY(!record.summary.stopped);
        int checked = 0;
        for (const QString& number : numbers) {
            const WatchItem item = fixture.item(number);
            // No item shows the account's fault as its own.
            QVERIFY(item.checkError != QString::fromUtf8(kAuthorizationReason));
            checked += item.checkedAt.isValid() ? 1 : 0;
        }
        QCOMPARE(checked, record.summary.checked);
        QVERIFY(record.summary.checked < numbers.size() - 1);
        QVERIFY(fixture.api.requestsTo(TrackingApiDouble::Route::History).size() <= mostRequests);
    }

    // Stop ends the refresh within a second while every request hangs, and
    // so does closing the program (the refresh going away) mid-refresh; the
    // items already checked stay checked, the others are untouched.
    void stopEndsAHangingRefresh_data() {
        QTest::addColumn<bool>("destroy"); // rather than stop()

        QTest::newRow("stop") << false;
        QTest::newRow("the program closes") << true;
    }
    void stopEndsAHangingRefresh() {
        QFETCH(bool, destroy);

        Fixture fixture;
        const QStringList numbers{kDomestic, kInternational, kGrowing, kCashOnDelivery};
        QVERIFY(fixture.add(numbers));
        // The third and fourth requests never get an answer.
        fixture.api.setFault(kGrowing, PeerFault::NoAnswer);
        fixture.api.setFault(kCashOnDelivery, PeerFault::NoAnswer);

        auto refresh = std::make_unique<WatchRefresh>(fixture.options(2));
        RefreshRecord record;
        QObject context;
        connect(refresh.get(), &WatchRefresh::itemChecked, &context,
                [&record](const ItemRefreshResult& result) { record.items.append(result); });
        connect(refresh.get(), &WatchRefresh::finished, &context,
                [&record](const WatchRefreshSummary& summary) {
                    record.summary = summary;
                    ++record.finishedCount;
                });
        refresh->start(numbers);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.api.mostInFlight(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.api.historyRequestsFor(kGrowing) == 1 &&
                                     fixture.api.historyRequestsFor(kCashOnDelivery) == 1,
                                 10000);
        QVERIFY(refresh->running());

        QElapsedTimer took;
        took.start();
        if (destroy) {
            refresh.reset();
            QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        } else {
            refresh->stop();
            QTRY_COMPARE_WITH_TIMEOUT(record.finishedCount, 1, 5000);
            QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
            QVERIFY(record.summary.stopped);
            QVERIFY(!refresh->running());
            QTest::qWait(100);
            QCOMPARE(record.finishedCount, 1);
        }
        for (const QString& number : {kDomestic, kInternational})
            QCOMPARE(fixture.events(number), 5);
        for (const QString& number : {kGrowing, kCashOnDelivery}) {
            QVERIFY(!fixture.item(number).checkedAt.isValid());
            QCOMPARE(fixture.events(number), 0);
        }
    }

    // Never more requests at once than `parallel`, and no fewer when there
    // is work for all of them.
    void theParallelBound_data() {
        QTest::addColumn<int>("parallel");

        for (const int parallel : {1, 2, 3, 5})
            QTest::addRow("%d at once", parallel) << parallel;
    }
    void theParallelBound() {
        QFETCH(int, parallel);

        Fixture fixture;
        const QStringList numbers = generatedNumbers(4 * parallel, fixture.api);
        QVERIFY(fixture.add(numbers));
        fixture.api.setAnswerDelay(150ms);
        WatchRefresh refresh(fixture.options(parallel));
        const RefreshRecord record = RunRefresh(refresh, numbers);

        QCOMPARE(record.finishedCount, 1);
        QCOMPARE(record.summary.checked, numbers.size());
        QCOMPARE(fixture.api.mostInFlight(), parallel);
    }

    // The daily budget is the file's, shared by every process on it: two
    // refreshes at once in two processes of more items than the limit send
    // exactly the limit between them, and a third refresh after them sends
    // nothing.
    void theBudgetAcrossProcesses() {
        constexpr int kLimit = 25;
        Fixture fixture;
        const QStringList numbers = generatedNumbers(30, fixture.api);
        QVERIFY(fixture.add(numbers));
        fixture.api.setAnswerDelay(10ms);

        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < 2; ++i) {
            auto child = std::make_unique<QProcess>();
            child->start(QStringLiteral(ZELMORA_WATCH_REFRESHER),
                         QStringList{fixture.path(), fixture.api.url(), QString::fromLatin1(kLogin),
                                     QString::fromLatin1(kPassword), QString::number(kLimit)} +
                             numbers);
            QVERIFY(child->waitForStarted());
            children.push_back(std::move(child));
        }
        int checked = 0;
        int exhausted = 0;
        const QString message =
            QStringLiteral("Дневной лимит запросов (25) исчерпан; следующая проверка завтра.");
        for (const auto& child : children) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitCode(), 0);
            const QStringList said =
                QString::fromUtf8(child->readAllStandardOutput()).split(QLatin1Char('\n'));
            checked += said.value(0).section(QLatin1Char(' '), 1).toInt();
            if (said.value(1) == message)
                ++exhausted;
            else
                QCOMPARE(said.value(1), QString());
        }
        QCOMPARE(checked, kLimit);
        QVERIFY(exhausted >= 1);
        QCOMPARE(fixture.api.requestsTo(TrackingApiDouble::Route::History).size(), kLimit);
        QCOMPARE(*fixture.store->RequestsToday(QString::fromLatin1(kLogin)), kLimit);

        WatchRefresh refresh(fixture.options(2, kLimit));
        const RefreshRecord record = RunRefresh(refresh, numbers);
        QCOMPARE(record.finishedCount, 1);
        QVERIFY(record.summary.budgetExhausted);
        QCOMPARE(record.summary.failure, message);
        QCOMPARE(record.summary.checked, 0);
        QCOMPARE(fixture.api.requestsTo(TrackingApiDouble::Route::History).size(), kLimit);
    }

    // The budget is the service's day: it comes back at midnight in Moscow
    // (21:00 UTC), not at the computer's midnight. The items not reached keep
    // what they had.
    void theBudgetDayTurnsAtMoscowMidnight() {
        TestClock clock; // 2024-03-01 09:00 UTC, 12:00 in Moscow
        Fixture fixture(clock);
        const QStringList numbers{kDomestic, kInternational, kCashOnDelivery};
        QVERIFY(fixture.add(numbers));
        const QString message =
            QStringLiteral("Дневной лимит запросов (2) исчерпан; следующая проверка завтра.");
        const auto history = [&fixture] {
            return fixture.api.requestsTo(TrackingApiDouble::Route::History).size();
        };

        WatchRefresh refresh(fixture.options(1, 2), clock);
        RefreshRecord record = RunRefresh(refresh, numbers);
        QCOMPARE(record.finishedCount, 1);
        QCOMPARE(record.summary.checked, 2);
        QVERIFY(record.summary.budgetExhausted);
        QCOMPARE(record.summary.failure, message);
        QCOMPARE(history(), 2);
        QVERIFY(!fixture.item(kCashOnDelivery).checkedAt.isValid());

        clock.advance(11h + 59min + 59s); // 23:59:59 in Moscow
        record = RunRefresh(refresh, {kCashOnDelivery});
        QVERIFY(record.summary.budgetExhausted);
        QCOMPARE(record.summary.checked, 0);
        QCOMPARE(history(), 2);
        QVERIFY(!fixture.item(kCashOnDelivery).checkedAt.isValid());

        clock.advance(1s); // midnight in Moscow
        record = RunRefresh(refresh, {kCashOnDelivery});
        QVERIFY2(record.summary.failure.isEmpty(), qPrintable(record.summary.failure));
        QCOMPARE(record.summary.checked, 1);
        QCOMPARE(history(), 3);
        QCOMPARE(fixture.events(kCashOnDelivery), 3);
        QCOMPARE(*fixture.store->RequestsToday(QString::fromLatin1(kLogin)), 1);
    }

    // An item whose last operation is final goes to the archive after the
    // refresh, when auto-archive is on; an unknown number never does.
    void theArchiveOfDeliveredItems_data() {
        QTest::addColumn<bool>("autoArchive");

        QTest::newRow("auto-archive on") << true;
        QTest::newRow("auto-archive off") << false;
    }
    void theArchiveOfDeliveredItems() {
        QFETCH(bool, autoArchive);

        Fixture fixture;
        const QStringList numbers{kDomestic, kInternational, kCashOnDelivery, kUnknown};
        QVERIFY(fixture.add(numbers));
        WatchRefreshOptions options = fixture.options();
        options.autoArchive = autoArchive;
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, numbers);
        QCOMPARE(record.summary.checked, 4);

        // Both delivered items end with type 2 (Вручение).
        for (const QString& number : {kDomestic, kCashOnDelivery}) {
            QCOMPARE(fixture.item(number).archived(), autoArchive);
            QCOMPARE(resultFor(record, number)->archived, autoArchive);
        }
        for (const QString& number : {kInternational, kUnknown}) {
            QVERIFY(!fixture.item(number).archived());
            QVERIFY(!resultFor(record, number)->archived);
        }
    }

    // Archived items and numbers no longer on the list get no request and
    // use no budget, though progress counts them.
    void archivedItemsAreNotRefreshed() {
        Fixture fixture;
        QVERIFY(fixture.add({kDomestic, kInternational, kGrowing}));
        QVERIFY(*fixture.store->SetArchived(kInternational, true));
        WatchRefresh refresh(fixture.options(2, 3));
        const QStringList numbers{kDomestic, kInternational, kGrowing, QStringLiteral("RA9RU")};
        const RefreshRecord record = RunRefresh(refresh, numbers);

        QCOMPARE(record.finishedCount, 1);
        QVERIFY2(record.summary.failure.isEmpty(), qPrintable(record.summary.failure));
        QCOMPARE(record.summary.checked, 2);
        QCOMPARE(record.lastProgress, 4);
        QCOMPARE(fixture.api.historyRequestsFor(kInternational), 0);
        QVERIFY(!fixture.item(kInternational).checkedAt.isValid());
        QCOMPARE(*fixture.store->RequestsToday(QString::fromLatin1(kLogin)), 2);
    }

    // An item claimed and then archived or removed by another program
    // before its request went out costs no budget: its request goes back.
    void aClaimedItemLeftAloneCostsNoBudget_data() {
        QTest::addColumn<bool>("remove"); // rather than archive

        QTest::newRow("archived meanwhile") << false;
        QTest::newRow("removed meanwhile") << true;
    }
    void aClaimedItemLeftAloneCostsNoBudget() {
        QFETCH(bool, remove);

        Fixture fixture;
        const QStringList numbers = generatedNumbers(4, fixture.api);
        QVERIFY(fixture.add(numbers));
        // The first and third go unanswered: while both workers wait on
        // them, the fourth sits claimed with the third, paid for.
        fixture.api.setFault(numbers[0], PeerFault::NoAnswer);
        fixture.api.setFault(numbers[2], PeerFault::NoAnswer);
        WatchRefreshOptions options = fixture.options(2);
        options.httpLimits.stallTimeout = 1500ms;
        WatchRefresh refresh(options);
        RefreshRecord record;
        connect(&refresh, &WatchRefresh::progress, this,
                [&record](int done, int) { record.lastProgress = done; });
        connect(&refresh, &WatchRefresh::finished, this,
                [&record](const WatchRefreshSummary& summary) {
                    record.summary = summary;
                    ++record.finishedCount;
                });
        refresh.start(numbers);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.api.historyRequestsFor(numbers[2]) == 1, 10000);
        QVERIFY(remove ? *fixture.store->Remove(numbers[3])
                       : *fixture.store->SetArchived(numbers[3], true));

        QTRY_COMPARE_WITH_TIMEOUT(record.finishedCount, 1, 10000);
        QVERIFY2(record.summary.failure.isEmpty(), qPrintable(record.summary.failure));
        QCOMPARE(record.summary.checked, 3);
        QCOMPARE(record.lastProgress, 4);
        QCOMPARE(fixture.api.historyRequestsFor(numbers[3]), 0);
        QCOMPARE(*fixture.store->RequestsToday(QString::fromLatin1(kLogin)), 3);
    }

    // A second refresh stores only what is new; a changed last operation of
    // an item that had one is news, a first fill and an unchanged item are not.
    void newOperationsAreStoredOnce() {
        Fixture fixture;
        const QStringList numbers{kInternational, kGrowing};
        QVERIFY(fixture.add(numbers));
        WatchRefresh refresh(fixture.options());

        RefreshRecord record = RunRefresh(refresh, numbers);
        QCOMPARE(record.finishedCount, 1);
        QCOMPARE(record.summary.checked, 2);
        QVERIFY(record.summary.changed.isEmpty());
        QCOMPARE(resultFor(record, kGrowing)->outcome->newEvents, 1);

        record = RunRefresh(refresh, numbers);
        QCOMPARE(record.finishedCount, 1);
        QCOMPARE(fixture.events(kInternational), 5);
        QCOMPARE(fixture.events(kGrowing), 2);
        QCOMPARE(resultFor(record, kInternational)->outcome->newEvents, 0);
        QCOMPARE(resultFor(record, kGrowing)->outcome->newEvents, 1);
        QCOMPARE(record.summary.changed.size(), 1);
        const ItemRefreshResult& changed = record.summary.changed.first();
        QCOMPARE(changed.number, kGrowing);
        QCOMPARE(changed.outcome->last->attrName, QStringLiteral("Прибыло в сортировочный центр"));
        QCOMPARE(changed.outcome->previousLast->typeName, QStringLiteral("Приём"));
        QVERIFY(fixture.item(kGrowing).changedSinceSeen);
    }

    // A start with nothing to check still ends with one finished, after start returns.
    void nothingToCheck() {
        Fixture fixture;
        WatchRefresh refresh(fixture.options());
        int finished = 0;
        connect(&refresh, &WatchRefresh::finished, this, [&finished] { ++finished; });
        refresh.start({});
        QCOMPARE(finished, 0);
        QTRY_COMPARE(finished, 1);
        QTest::qWait(50);
        QCOMPARE(finished, 1);
        QVERIFY(!refresh.running());
    }

    // A list file that cannot be opened ends the refresh with its message.
    void anUnopenableFileEndsTheRefresh() {
        Fixture fixture;
        WatchRefreshOptions options = fixture.options();
        options.databasePath = fixture.folder.filePath(QStringLiteral("не-база.sqlite"));
        QFile file(options.databasePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        WatchRefresh refresh(options);
        const RefreshRecord record = RunRefresh(refresh, {kDomestic});

        QCOMPARE(record.finishedCount, 1);
        QVERIFY2(record.summary.failure.contains(QStringLiteral("не-база.sqlite")),
                 qPrintable(record.summary.failure));
        QCOMPARE(record.summary.checked, 0);
        QCOMPARE(fixture.api.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWatchRefresh)
#include "test_watchrefresh.moc"
