#pragma once

#include "watchlist/watchrefresh.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class HttpClient;

// Why a refresh ended before its last item.
enum class RefreshHalt { None, Store, Authorization, Budget, Unanswered };

// What the workers of one refresh share: the numbers not taken yet, why the
// refresh ended early, and the clients a stop must interrupt. Every member is
// safe from any thread.
class RefreshRun {
public:
    // Called on the workers' threads.
    struct Events {
        std::function<void(const ItemRefreshResult&)> checked;
        std::function<void()> skipped;    // archived or no longer on the list
        std::function<void()> workerDone; // each worker's last call
    };

    RefreshRun(WatchRefreshOptions options, const Clock& clock, QStringList numbers, Events events);

    const WatchRefreshOptions& options() const { return m_options; }
    const Clock& clock() const { return m_clock; }
    const Events& events() const { return m_events; }

    // The next number to check; none once every one is taken, or the run
    // was halted or stopped.
    std::optional<QString> next();
    // The first reason wins; the numbers not taken yet are left as they are.
    void halt(RefreshHalt why, const QString& failure);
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
    const WatchRefreshOptions m_options;
    const Clock& m_clock;
    const QStringList m_numbers;
    const Events m_events;

    std::mutex m_writeLock;
    mutable std::mutex m_mutex;
    qsizetype m_next = 0;
    RefreshHalt m_halt = RefreshHalt::None;
    QString m_failure;
    std::vector<HttpClient*> m_clients;
    std::atomic_bool m_stopAsked{false};
};

// One worker, on a thread of its own: its own store connection and HTTP
// client, numbers taken from run until none is left or the run ends. Never
// throws; calls events().workerDone last.
void RunRefreshWorker(RefreshRun& run);
