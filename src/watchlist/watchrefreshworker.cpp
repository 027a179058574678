#include "common/error.h"
#include "tracking/httpclient.h"
#include "tracking/trackingapi.h"
#include "tracking/transportfailure.h"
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
    bool timedOut = false; // the service kept silent
    bool unsent = false;   // no connection was made: the service saw nothing
    bool stopped = false;  // a stop ended the request: nothing is known of the item
};

QString unanswered(int inRow) {
    return QStringLiteral("Служба отслеживания не отвечает (запросов подряд без ответа: %1). "
                          "Проверка прервана, непроверенные отправления сохранили прежние "
                          "сведения; повторите проверку позже.")
        .arg(inRow);
}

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
    } catch (const TransportFailure& failure) {
        // A stopped request says nothing about the item.
        if (run.stopAsked()) {
            Answer stopped;
            stopped.unsent = !failure.requestSent();
            stopped.stopped = true;
            return stopped;
        }
        return Answer{{},
                      TransportFailureText(failure.kind()),
                      failure.kind() == TransportFailure::Kind::Timeout,
                      !failure.requestSent()};
    } catch (const Error& error) {
        if (run.stopAsked())
            return std::nullopt;
        // A status or an answer that is no SOAP message: the detail helps
        // whoever runs the service.
        return Answer{{},
                      QStringLiteral("Служба отслеживания ответила ошибкой (%1). Повторите "
                                     "проверку позже.")
                          .arg(error.message())};
    }
}

// Checks one item; false when the refresh must end.
bool check(RefreshRun& run, WatchStore& store, TrackingApiClient& api, const ClaimedItem& claimed) {
    const WatchRefreshOptions& options = run.options();
    const QString& number = claimed.number;
    const Result<std::optional<WatchItem>> item = store.Item(number);
    if (!item) {
        run.putBack(claimed);
        run.halt(RefreshHalt::Store, item.error());
        return false;
    }
    // Another program removed or archived it since the claim.
    if (!item->has_value() || (*item)->archived()) {
        if (!run.giveBack(store, claimed))
            return false;
        run.events().skipped();
        return true;
    }
    // The request was paid for when the item was claimed: it counts once
    // it may reach the service, whatever comes back.
    const std::optional<Answer> answer = ask(run, api, number);
    if (!answer)
        return false;
    if (answer->stopped) {
        if (answer->unsent)
            run.giveBack(store, claimed);
        return false;
    }
    if (answer->unsent) {
        const std::lock_guard lock(run.writeLock());
        if (const Result<bool> returned = store.ReturnRequest(options.account.login, claimed.day);
            !returned) {
            run.halt(RefreshHalt::Store, returned.error());
            return false;
        }
    }
    const int silentInRow = run.silentInRow(answer->timedOut);
    ItemRefreshResult result;
    result.number = number;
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
    // Each silent request costs a whole time limit: a service that takes
    // requests and answers none would hold the refresh for hours.
    if (options.silentLimit > 0 && silentInRow >= options.silentLimit) {
        run.halt(RefreshHalt::Unanswered, unanswered(silentInRow));
        return false;
    }
    return true;
}

void work(RefreshRun& run) {
    const WatchRefreshOptions& options = run.options();
    Result<std::unique_ptr<WatchStore>> opened =
        WatchStore::Open(options.databasePath, options.databasePassword, run.clock());
    if (!opened) {
        run.halt(RefreshHalt::Store, opened.error());
        run.leave(nullptr);
        return;
    }
    WatchStore& store = *opened.value();
    store.SetNoticesShownHere(options.noticesShownHere);
    const Leaving leaving(run, store);
    HttpClient http(options.httpLimits);
    const Attachment attached(run, http);
    TrackingApiClient api(http, options.apiUrl);
    while (const std::optional<ClaimedItem> claimed = run.next(store))
        if (!check(run, store, api, *claimed))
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
