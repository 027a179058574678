#include "common/error.h"
#include "tracking/httpclient.h"
#include "tracking/tokentracking.h"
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

// The error kept with an item goes to the list's file, its window and the
// command's output: whatever a service put in it, it stays this short.
constexpr qsizetype kMaxCheckErrorChars = 1000;

QString storedError(const QString& error) {
    if (error.size() <= kMaxCheckErrorChars)
        return error;
    return error.left(kMaxCheckErrorChars - 1) + QChar(0x2026);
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

// A transport failure or another error of the request: the item's own
// error, unless the request was cut short (a stop, the service's limit),
// which says nothing about the item.
Answer transportAnswer(const RefreshRun& run, const TransportFailure& failure) {
    if (run.cutShort()) {
        Answer stopped;
        stopped.unsent = !failure.requestSent();
        stopped.stopped = true;
        return stopped;
    }
    return Answer{{},
                  TransportFailureText(failure.kind()),
                  failure.kind() == TransportFailure::Kind::Timeout,
                  !failure.requestSent()};
}

Answer errorAnswer(const Error& error) {
    // A status or an answer the program cannot read: the detail helps
    // whoever runs the service.
    return Answer{{},
                  QStringLiteral("Служба отслеживания ответила ошибкой (%1). Повторите "
                                 "проверку позже.")
                      .arg(error.message())};
}

// The services the list asks, one client each; the worker keeps the one
// its options name.
class ServiceAsker {
public:
    ServiceAsker(RefreshRun& run, HttpClient& http)
        : m_run(run), m_api(http, run.options().apiUrl), m_token(http, run.options().apiUrl) {}

    // What the service said about claimed's item; none when the refresh
    // must end without touching it.
    std::optional<Answer> ask(const ClaimedItem& claimed) {
        try {
            return m_run.options().service == ServiceApi::TrackingToken ? askToken(claimed)
                                                                        : askApi(claimed.number);
        } catch (const TransportFailure& failure) {
            return transportAnswer(m_run, failure);
        } catch (const Error& error) {
            if (m_run.cutShort())
                return std::nullopt;
            return errorAnswer(error);
        }
    }

private:
    std::optional<Answer> askApi(const QString& number) {
        try {
            const QList<HistoryRecord> history =
                m_api.OperationHistory(number, m_run.options().account);
            // The service answers an unknown number with an empty history.
            if (history.isEmpty())
                return Answer{{}, QString::fromUtf8(kWatchNotFound)};
            return Answer{WatchEventsFrom(history), {}};
        } catch (const TrackingApiFault& fault) {
            if (fault.kind() == TrackingApiFault::Kind::Authorization) {
                m_run.halt(RefreshHalt::Authorization, fault.message());
                return std::nullopt;
            }
            return Answer{{}, fault.message()};
        }
    }

    // The token service's events are those of its groups that already
    // happened: the path it expects is no event, so it never makes news,
    // a notice or an archived item.
    std::optional<Answer> askToken(const ClaimedItem& claimed) {
        try {
            const TokenAnswer answer =
                m_token.Track(claimed.number, m_run.options().account.password);
            if (const auto* records = std::get_if<TokenRecords>(&answer)) {
                if (records->history.isEmpty())
                    return Answer{{}, QString::fromUtf8(kWatchNotFound)};
                return Answer{WatchEventsFrom(records->history), {}};
            }
            if (const auto* limit = std::get_if<DailyLimitReached>(&answer)) {
                m_run.haltAtServiceLimit(claimed.day, WatchServiceLimitText(*limit));
                return std::nullopt;
            }
            return Answer{{}, QString::fromUtf8(kWatchNotFound)};
        } catch (const AccountRefused& refused) {
            m_run.halt(RefreshHalt::Authorization, refused.message());
            return std::nullopt;
        }
    }

    RefreshRun& m_run;
    TrackingApiClient m_api;
    TokenTrackingClient m_token;
};

// Checks one item; false when the refresh must end.
bool check(RefreshRun& run, WatchStore& store, ServiceAsker& service, const ClaimedItem& claimed) {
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
    const std::optional<Answer> answer = service.ask(claimed);
    if (!answer)
        return false;
    if (answer->stopped) {
        if (answer->unsent)
            run.giveBack(store, claimed);
        return false;
    }
    if (answer->unsent) {
        const std::lock_guard lock(run.writeLock());
        if (const Result<bool> returned = store.ReturnRequest(run.budgetAccount(), claimed.day);
            !returned) {
            run.halt(RefreshHalt::Store, returned.error());
            return false;
        }
    }
    const int silentInRow = run.silentInRow(answer->timedOut);
    ItemRefreshResult result;
    result.number = number;
    result.error = storedError(answer->error);
    const std::lock_guard lock(run.writeLock());
    const Result<std::optional<CheckOutcome>> recorded =
        store.RecordCheck(number, answer->events, wallNow(run.clock()), result.error);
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
    ServiceAsker service(run, http);
    while (const std::optional<ClaimedItem> claimed = run.next(store))
        if (!check(run, store, service, *claimed))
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
