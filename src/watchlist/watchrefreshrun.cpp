#include "watchlist/watchrefreshrun.h"

#include "tracking/httpclient.h"
#include "watchlist/watchsettings.h"
#include "watchlist/watchstore.h"

#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

// The candidates one claim looks at: a handful more than it takes, so a few
// taken by other programs meanwhile do not end the batch early.
constexpr qsizetype kClaimWindow = 64;

// Items claimed at once for each worker: a claim costs a transaction on the
// budget's row, which every program of the account queues on, so each
// worker has a next item ready while few enough are held that a program
// killed mid-refresh keeps little from the others until its lease ends.
constexpr int kClaimedPerWorker = 2;

} // namespace

RefreshRun::RefreshRun(WatchRefreshOptions options, const Clock& clock, QStringList numbers,
                       Clock::WallTime checkedBefore, int workers, Events events)
    : m_options(std::move(options)), m_budgetAccount(WatchBudgetAccount(m_options)), m_clock(clock),
      m_checkedBefore(checkedBefore),
      m_claimant(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_batch(std::max(workers, 1) * kClaimedPerWorker), m_events(std::move(events)),
      m_unclaimed(std::move(numbers)), m_workers(workers) {}

std::optional<ClaimedItem> RefreshRun::next(WatchStore& store) {
    const std::lock_guard claiming(m_claimLock);
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopAsked.load() || m_halt != RefreshHalt::None)
                return std::nullopt;
            if (!m_claimed.isEmpty())
                return m_claimed.takeFirst();
            if (m_unclaimed.isEmpty())
                return std::nullopt;
        }
        if (!claim(store))
            return std::nullopt;
    }
}

bool RefreshRun::claim(WatchStore& store) {
    WatchClaimRequest request;
    request.claimant = m_claimant;
    {
        const std::lock_guard lock(m_mutex);
        request.candidates = m_unclaimed.mid(0, kClaimWindow);
    }
    request.checkedBefore = m_checkedBefore;
    request.count = m_batch;
    request.lease = m_options.claimLease;
    request.account = m_budgetAccount;
    request.dailyLimit = m_options.dailyLimit;
    const Result<WatchClaim> claim = [&] {
        const std::lock_guard lock(m_writeLock);
        return store.ClaimForCheck(request);
    }();
    if (!claim) {
        halt(RefreshHalt::Store, claim.error());
        return false;
    }
    if (claim->budgetExhausted) {
        halt(RefreshHalt::Budget,
             QStringLiteral("Дневной лимит запросов (%1) исчерпан; следующая проверка завтра.")
                 .arg(m_options.dailyLimit));
        return false;
    }
    // Fewer than allowed: the rest of the window is another program's, or
    // checked, archived or gone; none of it is this run's to check.
    const bool windowDone = claim->allowed == 0 || claim->numbers.size() < claim->allowed;
    qsizetype passed = 0;
    {
        const std::lock_guard lock(m_mutex);
        for (const QString& number : claim->numbers) {
            m_claimed.append({number, claim->day});
            m_unclaimed.removeOne(number);
        }
        if (windowDone) {
            passed = std::min(m_unclaimed.size(), qsizetype(request.candidates.size()) -
                                                      qsizetype(claim->numbers.size()));
            m_unclaimed.remove(0, passed);
        }
    }
    for (qsizetype i = 0; i < passed; ++i)
        m_events.skipped();
    return true;
}

bool RefreshRun::giveBack(WatchStore& store, const ClaimedItem& item) {
    const std::lock_guard lock(m_writeLock);
    const Result<void> given = giveBack(store, {item.number}, item.day);
    if (!given)
        halt(RefreshHalt::Store, given.error());
    return given.ok();
}

Result<void> RefreshRun::giveBack(WatchStore& store, const QStringList& numbers,
                                  const QString& day) {
    const QString& account = m_budgetAccount;
    const Result<int> given = store.GiveBackClaims(m_claimant, numbers, account, day);
    if (!given)
        return Failure{given.error()};
    // No claim of ours left on the rest: the item left the list and took its
    // claim along, or the lease ran out. The request paid for it was never
    // sent all the same.
    for (qsizetype i = *given; i < numbers.size(); ++i)
        if (const Result<bool> returned = store.ReturnRequest(account, day); !returned)
            return Failure{returned.error()};
    return {};
}

void RefreshRun::putBack(const ClaimedItem& item) {
    const std::lock_guard lock(m_mutex);
    m_claimed.prepend(item);
}

int RefreshRun::silentInRow(bool unanswered) {
    const std::lock_guard lock(m_mutex);
    m_silentInRow = unanswered ? m_silentInRow + 1 : 0;
    return m_silentInRow;
}

void RefreshRun::leave(WatchStore* store) {
    QList<ClaimedItem> unstarted;
    bool last = false;
    QString spentDay;
    {
        const std::lock_guard lock(m_mutex);
        last = --m_workers <= 0;
        if (last || m_stopAsked.load() || m_halt != RefreshHalt::None)
            unstarted = std::exchange(m_claimed, {});
        if (last && m_halt == RefreshHalt::ServiceLimit)
            spentDay = m_spentDay;
    }
    if (!store)
        return;
    // What is not given back here runs out with its lease.
    const std::lock_guard lock(m_writeLock);
    // Claimed on each side of a midnight, they go back to two days.
    while (!unstarted.isEmpty()) {
        const QString day = unstarted.first().day;
        QStringList numbers;
        for (auto item = unstarted.begin(); item != unstarted.end();) {
            if (item->day == day) {
                numbers.append(item->number);
                item = unstarted.erase(item);
            } else {
                ++item;
            }
        }
        (void)giveBack(*store, numbers, day);
    }
    if (last)
        (void)store->ReleaseClaims(m_claimant);
    // After the claims went back with their requests, which would
    // otherwise reopen the day. The service counts requests its own way:
    // whatever the setting, none is left.
    if (!spentDay.isEmpty())
        (void)store->SpendDay(m_budgetAccount, spentDay, kMaxWatchDailyLimit);
}

void RefreshRun::halt(RefreshHalt why, const QString& failure) {
    const std::lock_guard lock(m_mutex);
    // The first reason stands; later failures of other workers do not overwrite it or its text.
    if (m_halt != RefreshHalt::None)
        return;
    m_halt = why;
    m_failure = failure;
}

void RefreshRun::haltAtServiceLimit(const QString& day, const QString& failure) {
    const std::lock_guard lock(m_mutex);
    if (m_halt != RefreshHalt::None)
        return;
    m_halt = RefreshHalt::ServiceLimit;
    m_failure = failure;
    m_spentDay = day;
    // Every other request would meet the same answer.
    for (HttpClient* const client : m_clients)
        client->Cancel();
}

bool RefreshRun::cutShort() const {
    const std::lock_guard lock(m_mutex);
    return m_stopAsked.load() || m_halt == RefreshHalt::ServiceLimit;
}

RefreshHalt RefreshRun::halted() const {
    const std::lock_guard lock(m_mutex);
    return m_halt;
}

QString RefreshRun::failure() const {
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

// Cancels under the mutex that detach also takes, so a client cannot leave the list while it is
// being cancelled. Each client must be detached before it is destroyed.
void RefreshRun::stop() {
    const std::lock_guard lock(m_mutex);
    m_stopAsked.store(true);
    for (HttpClient* const client : m_clients)
        client->Cancel();
}

void RefreshRun::attach(HttpClient& client) {
    const std::lock_guard lock(m_mutex);
    m_clients.push_back(&client);
    // A stop that came before the client did still ends its requests.
    if (m_stopAsked.load() || m_halt == RefreshHalt::ServiceLimit)
        client.Cancel();
}

void RefreshRun::detach(HttpClient& client) {
    const std::lock_guard lock(m_mutex);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), &client), m_clients.end());
}
