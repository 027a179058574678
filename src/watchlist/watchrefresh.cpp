/*
 * Runs one refresh at a time on worker threads and turns their reports into signals on the owner's
 * thread. start wraps a shared RefreshRun in a Run and launches the workers, whose callbacks only
 * post queued calls; the counters, the summary and m_run are thus touched by one thread and need
 * no lock. The last worker to report out leads to finishRun, which joins the threads, works out
 * why the run ended and emits finished. The free functions after it settle final operation types,
 * the budget's key and the service limit's message.
 */
#include "watchlist/watchrefresh.h"

#include "tracking/tokentracking.h"
#include "watchlist/watchrefreshrun.h"

#include <QMetaObject>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

// One start's state; lives until its finished is emitted (or the object goes).
struct WatchRefresh::Run {
    std::unique_ptr<RefreshRun> shared;
    // Must be joined before the Run goes: destroying a joinable std::thread ends the program, and
    // each thread holds a reference to shared.
    std::vector<std::thread> workers;
    int workersLeft = 0;
    int done = 0;
    WatchRefreshSummary summary;
};

WatchRefresh::WatchRefresh(WatchRefreshOptions options, const Clock& clock, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_clock(clock) {}

WatchRefresh::~WatchRefresh() {
    if (!m_run)
        return;
    // Stopping first cancels requests under way, so the joins do not wait for a hanging one. Calls
    // still queued for this object are dropped by Qt with it.
    m_run->shared->stop();
    for (std::thread& worker : m_run->workers)
        worker.join();
}

void WatchRefresh::start(const QStringList& numbers, std::chrono::milliseconds freshFor) {
    if (m_run)
        return;
    m_run = std::make_unique<Run>();
    m_run->summary.requested = int(numbers.size());

    // The workers report through this object's queue, so everything below
    // runs on the caller's thread, in the order the workers reported.
    RefreshRun::Events events;
    events.checked = [this](const ItemRefreshResult& result) {
        // The result is captured by value because the worker's reference need not outlive the
        // callback.
        QMetaObject::invokeMethod(
            this, [this, result] { itemDone(&result); }, Qt::QueuedConnection);
    };
    events.skipped = [this] {
        QMetaObject::invokeMethod(
            this, [this] { itemDone(nullptr); }, Qt::QueuedConnection);
    };
    events.workerDone = [this] {
        QMetaObject::invokeMethod(this, &WatchRefresh::workerDone, Qt::QueuedConnection);
    };
    // Parallel 4 with 3 numbers gives 3 workers, parallel 0 counts as 1, and an empty list gives
    // 0.
    const int workers = int(std::min<qsizetype>(std::max(m_options.parallel, 1), numbers.size()));
    m_run->shared = std::make_unique<RefreshRun>(
        m_options, m_clock, numbers, m_clock.wallTime() - freshFor, workers, std::move(events));
    m_run->workersLeft = workers;
    // With no worker to report the end, it is queued here, so finished still comes after start has
    // returned.
    if (workers == 0) {
        QMetaObject::invokeMethod(this, &WatchRefresh::finishRun, Qt::QueuedConnection);
        return;
    }
    RefreshRun& shared = *m_run->shared;
    for (int i = 0; i < workers; ++i)
        m_run->workers.emplace_back([&shared] { RunRefreshWorker(shared); });
}

void WatchRefresh::stop() {
    if (m_run)
        m_run->shared->stop();
}

bool WatchRefresh::running() const {
    return m_run != nullptr;
}

void WatchRefresh::itemDone(const ItemRefreshResult* result) {
    if (!m_run)
        return;
    // A skipped item moves progress on too, but is not counted as checked.
    ++m_run->done;
    if (result) {
        ++m_run->summary.checked;
        const std::optional<CheckOutcome>& outcome = result->outcome;
        if (outcome && outcome->lastChanged && outcome->previousLast)
            m_run->summary.changed.append(*result);
        emit itemChecked(*result);
    }
    emit progress(m_run->done, m_run->summary.requested);
}

void WatchRefresh::workerDone() {
    if (m_run && --m_run->workersLeft <= 0)
        finishRun();
}

void WatchRefresh::finishRun() {
    if (!m_run)
        return;
    for (std::thread& worker : m_run->workers)
        worker.join();
    // Emptied before finished is emitted, so a slot sees running() false and may call start again;
    // the local keeps shared alive for the reads below.
    const std::unique_ptr<Run> run = std::move(m_run);
    WatchRefreshSummary summary = std::move(run->summary);
    summary.stopped = run->shared->stopAsked();
    // Store and Unanswered raise no flag: only the failure text tells of them.
    switch (run->shared->halted()) {
    case RefreshHalt::None:
    case RefreshHalt::Store:
    case RefreshHalt::Unanswered:
        break;
    case RefreshHalt::Authorization:
        summary.authorizationFault = true;
        break;
    case RefreshHalt::Budget:
        summary.budgetExhausted = true;
        break;
    case RefreshHalt::ServiceLimit:
        summary.budgetExhausted = true;
        summary.serviceLimit = true;
        break;
    }
    summary.failure = run->shared->failure();
    emit finished(summary);
}

bool IsFinalOperationType(const QString& typeId) {
    for (const char* final : {"2", "16", "17", "18", "21"})
        if (typeId == QLatin1String(final))
            return true;
    return false;
}

QString WatchBudgetAccount(const WatchRefreshOptions& options) {
    if (options.service != ServiceApi::TrackingToken)
        return options.account.login;
    // The token's own keyring entry names the same account.
    ServiceSettings token;
    // Only the service and address go in, so a replaced token keeps drawing on the same budget.
    token.api = ServiceApi::TrackingToken;
    token.tokenUrl = options.apiUrl;
    return ServiceSecretEntry(token);
}

QString WatchServiceLimitText(const DailyLimitReached& limit) {
    return DailyLimitText(limit) +
           QStringLiteral(" Проверка списка прервана: отправления сохранили прежние сведения, "
                          "до конца дня запросы к службе больше не отправляются.");
}
