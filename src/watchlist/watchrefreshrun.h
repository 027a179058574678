#pragma once

#include "common/result.h"
#include "watchlist/watchrefresh.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class HttpClient;
class WatchStore;

// Why a refresh ended before its last item.
// ServiceLimit: the service itself said its day's limit is reached.
enum class RefreshHalt { None, Store, Authorization, Budget, Unanswered, ServiceLimit };

// A number claimed for a check, and the budget's day its request was taken
// from.
struct ClaimedItem {
    QString number;
    QString day;
};

// What the workers of one refresh share: the numbers not taken yet, the
// items claimed for them in the list, why the refresh ended early, and the
// clients a stop must interrupt. Every member is safe from any thread.
//
// Items are claimed in small batches, two for each worker, so that other
// programs refreshing the same list share the work; each claim takes its
// items' requests from the day's budget.
class RefreshRun {
public:
    // Called on the workers' threads.
    struct Events {
        std::function<void(const ItemRefreshResult&)> checked;
        std::function<void()> skipped;    // archived or no longer on the list
        std::function<void()> workerDone; // each worker's last call
    };

    // An item checked at checkedBefore or later is left alone; workers is
    // how many will call next.
    RefreshRun(WatchRefreshOptions options, const Clock& clock, QStringList numbers,
               Clock::WallTime checkedBefore, int workers, Events events);

    const WatchRefreshOptions& options() const { return m_options; }
    // WatchBudgetAccount of the options.
    const QString& budgetAccount() const { return m_budgetAccount; }
    const Clock& clock() const { return m_clock; }
    const Events& events() const { return m_events; }

    // The next number to check, claimed for this run through store (the
    // calling worker's); none once no number is left to claim, or the run
    // was halted or stopped. Its request is paid for: the worker sends it,
    // gives it back or puts it back.
    std::optional<ClaimedItem> next(WatchStore& store);
    // An item taken from next whose request will never be sent (it left
    // the list or went to the archive meanwhile, or a stop came first): its
    // claim ends and its request goes back to its day. False when the store
    // failed; the run is halted then.
    bool giveBack(WatchStore& store, const ClaimedItem& item);
    // An item taken from next and not sent for, returned for leave to give
    // back (the worker is ending on a failure).
    void putBack(const ClaimedItem& item);
    // A worker is done (store: its store, none when it has none). Claims not
    // started yet are given back, with their budget, at once when the run
    // was stopped or halted; the last worker to leave ends every claim the
    // run still holds.
    void leave(WatchStore* store);
    // The first reason wins; the numbers not taken yet are left as they are.
    void halt(RefreshHalt why, const QString& failure);
    // The service answered that the account's requests for day are used
    // up: the run halts, the requests under way end at once (their items
    // keep what they had), and the last worker to leave marks the day spent
    // in the list for every program on it.
    void haltAtServiceLimit(const QString& day, const QString& failure);
    // The request under way ends without its answer: a stop, or the service's limit.
    bool cutShort() const;
    // A request of any worker ended: answered (whatever the answer) or left
    // unanswered. Answers the requests left unanswered one after another
    // across the whole run, the last one included.
    int silentInRow(bool unanswered);
    RefreshHalt halted() const;
    QString failure() const;

    // Ends every request under way at once and takes no more numbers.
    void stop();
    bool stopAsked() const { return m_stopAsked.load(); }

    // Held around each write of the workers: they queue here, and wake at
    // once, instead of in SQLite's busy wait, which sleeps a millisecond or
    // more each time it finds the file locked. Other processes still meet
    // in the busy wait.
    std::mutex& writeLock() { return m_writeLock; }

    // A worker's client, cancelled by stop while attached.
    void attach(HttpClient& client);
    void detach(HttpClient& client);

private:
    // Claims the next batch; false when the run must end.
    bool claim(WatchStore& store);
    // Ends the claims on numbers, all taken on day, and gives their
    // requests back to it. Called under the write lock.
    Result<void> giveBack(WatchStore& store, const QStringList& numbers, const QString& day);

    const WatchRefreshOptions m_options;
    const QString m_budgetAccount;
    const Clock& m_clock;
    const Clock::WallTime m_checkedBefore;
    const QString m_claimant;
    const int m_batch;
    const Events m_events;

    std::mutex m_writeLock;
    std::mutex m_claimLock; // one claim at a time; the workers take from its batch
    mutable std::mutex m_mutex;
    QStringList m_unclaimed;      // candidates in the order given
    QList<ClaimedItem> m_claimed; // claimed, not given to a worker yet
    int m_workers = 0;            // not left yet
    int m_silentInRow = 0;
    RefreshHalt m_halt = RefreshHalt::None;
    QString m_failure;
    QString m_spentDay; // the budget's day the service's limit ended
    std::vector<HttpClient*> m_clients;
    std::atomic_bool m_stopAsked{false};
};

// One worker, on a thread of its own: its own store connection and HTTP
// client, numbers taken from run until none is left or the run ends. Never
// throws; calls events().workerDone last.
void RunRefreshWorker(RefreshRun& run);
