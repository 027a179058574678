// The day's budget against a clock set forth and back: moving the computer's
// clock a day ahead and back again must not open a fresh day's budget each
// time, through either way a refresh takes a request.

#include "watchlist/watchstore.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A computer's clock that a person sets.
class SettableClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallTime() const override { return m_wall; }
    void callAfter(std::chrono::milliseconds delay, QObject* context,
                   std::function<void()> callback) const override {
        QTimer::singleShot(delay, context, std::move(callback));
    }
    void set(WallTime wall) { m_wall = wall; }

private:
    // 2026-12-14 12:00 in Moscow.
    WallTime m_wall = WallTime(std::chrono::seconds(1765702800));
};

constexpr int kLimit = 3;
const QString kAccount = QStringLiteral("tracking-token:postapi.pochta.ru");

} // namespace

class TestWatchBudget : public QObject {
    Q_OBJECT

private slots:
    void clockSetForthAndBack_data();
    void clockSetForthAndBack();
};

void TestWatchBudget::clockSetForthAndBack_data() {
    QTest::addColumn<bool>("claims"); // the refresh's way (claims); else one request at a time
    QTest::newRow("requests one by one") << false;
    QTest::newRow("claims of items") << true;
}

void TestWatchBudget::clockSetForthAndBack() {
    QFETCH(bool, claims);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SettableClock clock;
    auto opened = WatchStore::Open(folder.filePath(QStringLiteral("list.sqlite")), clock);
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    WatchStore& store = **opened;
    QStringList numbers;
    for (int i = 0; i < 40; ++i) {
        numbers.append(QStringLiteral("RA%1RU").arg(644000000 + i * 10, 9, 10, QLatin1Char('0')));
        QVERIFY(store.Add(numbers.last(), QString()).ok());
    }
    // Takes what the budget allows now; how many it took.
    int claimed = 0;
    const auto take = [&]() -> int {
        if (!claims) {
            int taken = 0;
            while (taken < 2 * kLimit) {
                const Result<bool> one = store.TakeRequest(kAccount, kLimit);
                if (!one.ok() || !*one)
                    break;
                ++taken;
            }
            return taken;
        }
        WatchClaimRequest request;
        request.claimant = QStringLiteral("desk-%1").arg(++claimed);
        request.account = kAccount;
        request.candidates = numbers;
        request.count = 2 * kLimit;
        request.dailyLimit = kLimit;
        request.lease = 5min;
        request.checkedBefore = clock.wallTime();
        const Result<WatchClaim> claim = store.ClaimForCheck(request);
        if (!claim.ok())
            return -1;
        for (const QString& number : claim->numbers)
            numbers.removeAll(number);
        return int(claim->numbers.size());
    };
    const Clock::WallTime today = clock.wallTime();
    QCOMPARE(take(), kLimit);
    clock.set(today + 24h); // a day ahead: a day of its own
    QCOMPARE(take(), kLimit);
    clock.set(today); // back: that day is still the one counted
    QCOMPARE(take(), 0);
    clock.set(today - 24h);
    QCOMPARE(take(), 0);
    QCOMPARE(*store.RequestsToday(kAccount), kLimit);
    clock.set(today + 48h); // the next real day
    QCOMPARE(take(), kLimit);
    // A clock set a year ahead by mistake, then put right: the list is not
    // shut out until the year has passed.
    clock.set(today + 24h * 365);
    QCOMPARE(take(), kLimit);
    clock.set(today + 72h);
    QCOMPARE(take(), kLimit);
    QCOMPARE(*store.RequestsToday(kAccount), kLimit);
}

QTEST_GUILESS_MAIN(TestWatchBudget)
#include "test_watchbudget.moc"
