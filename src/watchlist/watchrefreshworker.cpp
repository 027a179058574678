#include "common/error.h"
#include "tracking/httpclient.h"
#include "tracking/trackingapi.h"
#include "watchlist/watchrefreshrun.h"
#include "watchlist/watchstore.h"

#include <QDateTime>

#include <exception>

namespace {

// Keeps the client cancellable by a stop while the worker uses it.
class Attachment {
public:
    Attachment(RefreshRun& run, HttpClient& client) : m_run(run), m_client(client) {
        m_run.attach(m_client);
    }
    ~Attachment() { m_run.detach(m_client); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

private:
    RefreshRun& m_run;
    HttpClient& m_client;
};

// Gives the run's claims back as the worker goes, however it goes.
class Leaving {
public:
    Leaving(RefreshRun& run, WatchStore& store) : m_run(run), m_store(store) {}
    ~Leaving() { m_run.leave(&m_store); }
    Leaving(const Leaving&) = delete;
    Leaving& operator=(const Leaving&) = delete;

private:
    RefreshRun& m_run;
    WatchStore& m_store;
};

QDateTime wallNow(const Clock& clock) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallTime().time_since_epoch())
            .count(),
        Qt::UTC);
}

// What the service said about one item: its operations, or the item's own
// error. None when the refresh must end without touching the item.
struct Answer {
    QList<WatchEvent> events;
    QString error;
};

std::optional<Answer> ask(RefreshRun& run, TrackingApiClient& api, const QString& number) {
    const WatchRefreshOptions& options = run.options();
    try {
        const QList<HistoryRecord> history = api.OperationHistory(number, options.account);
        // The service answers an unknown number with an empty history.
        if (history.isEmpty())
            return Answer{{}, QString::fromUtf8(kWatchNotFound)};
        return Answer{WatchEventsFrom(history), {}};
    } catch (const TrackingApiFault& fault) {
        if (fault.kind() == TrackingApiFault::Kind::Authorization) {
            run.halt(RefreshHalt::Authorization, fault.message());
            return std::nullopt;
        }
        return Answer{{}, fault.message()};
    } catch (const Error& error) {
        // A stopped request says nothing about the item.
        if (run.stopAsked())
            return std::nullopt;
        return Answer{{}, error.message()};
    }
}

// Checks one item; false when the refresh must end.
bool check(RefreshRun& run, WatchStore& store, TrackingApiClient& api, const QString& number) {
    const WatchRefreshOptions& options = run.options();
    const Result<std::optional<WatchItem>> item = store.Item(number);
    if (!item) {
        run.halt(RefreshHalt::Store, item.error());
        return false;
    }
    if (!item->has_value() || (*item)->archived()) {
        run.events().skipped();
        return true;
    }
    // The request was paid for when the item was claimed: it counts once
    // it may reach the service, whatever comes back.
    const std::optional<Answer> answer = ask(run, api, number);
    if (!answer)
        return false;
    ItemRefreshResult result;
    result.number = (*item)->number;
    result.error = answer->error;
    const std::lock_guard lock(run.writeLock());
    const Result<std::optional<CheckOutcome>> recorded =
        store.RecordCheck(number, answer->events, wallNow(run.clock()), answer->error);
    if (!recorded) {
        run.halt(RefreshHalt::Store, recorded.error());
        return false;
    }
    result.outcome = *recorded;
    if (options.autoArchive && answer->error.isEmpty() && result.outcome && result.outcome->last &&
        IsFinalOperationType(result.outcome->last->typeId)) {
        const Result<bool> archived = store.SetArchived(number, true);
        if (!archived) {
            run.halt(RefreshHalt::Store, archived.error());
            return false;
        }
        result.archived = *archived;
    }
    run.events().checked(result);
    return true;
}

void work(RefreshRun& run) {
    const WatchRefreshOptions& options = run.options();
    Result<std::unique_ptr<WatchStore>> opened =
        WatchStore::Open(options.databasePath, run.clock());
    if (!opened) {
        run.halt(RefreshHalt::Store, opened.error());
        run.leave(nullptr);
        return;
    }
    WatchStore& store = *opened.value();
    const Leaving leaving(run, store);
    HttpClient http(options.httpLimits);
    const Attachment attached(run, http);
    TrackingApiClient api(http, options.apiUrl);
    while (const std::optional<QString> number = run.next(store))
        if (!check(run, store, api, *number))
            return;
}

} // namespace

void RunRefreshWorker(RefreshRun& run) {
    try {
        work(run);
    } catch (const Error& error) {
        run.halt(RefreshHalt::Store, error.message());
    } catch (const std::exception& error) {
        run.halt(RefreshHalt::Store, QString::fromLocal8Bit(error.what()));
    }
    run.events().workerDone();
}
