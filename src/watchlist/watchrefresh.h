#pragma once

#include "common/clock.h"
#include "tracking/httpclient.h"
#include "tracking/servicesettings.h"
#include "tracking/trackingapi.h"
#include "watchlist/watchrecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// What a refresh needs: the list's file, the service it asks and that
// service's account (WatchRefreshPlan makes them from the settings).
struct WatchRefreshOptions {
    QString databasePath;
    QString databasePassword; // a shared list's login; empty: the environment's or PGPASSFILE
    // TrackingApi: the SOAP service at apiUrl (service/api_url), login and
    // password; TrackingToken: the token service at apiUrl
    // (service/token_url), the token in account.password.
    ServiceApi service = ServiceApi::TrackingApi;
    QString apiUrl;
    TrackingApiAccount account; // the budget is counted per service and account: WatchBudgetAccount
    int parallel = 2;           // requests at once
    int dailyLimit = 100;       // requests a day for the account, across every copy of the program
    bool autoArchive = true;    // an item whose last operation is final goes to the archive
    // The program shows this refresh's news as desktop notices: what it
    // stores then says so to the programs on the same desktop.
    bool noticesShownHere = false;
    int silentLimit = 3; // requests in a row left unanswered, by any worker, that end the refresh
    HttpLimits httpLimits;
    // How long an item claimed for a check stays this refresh's when the
    // program dies: longer than a request may take (httpLimits.totalTimeout)
    // while a small batch waits its turn.
    std::chrono::milliseconds claimLease{std::chrono::minutes(5)};
};

// One item's check.
struct ItemRefreshResult {
    QString number;
    QString error; // empty on success; "Сведения не найдены" for an unknown number
    std::optional<CheckOutcome> outcome; // as stored; none when the store failed or the item left
    bool archived = false;               // moved to the archive by this refresh
};

// The whole refresh.
struct WatchRefreshSummary {
    int requested = 0; // numbers given to start
    int checked = 0;   // items whose check was stored, with or without an error
    // Items whose last operation changed and had one before (a first fill is no news).
    QList<ItemRefreshResult> changed;
    bool stopped = false; // stop() was asked
    // The daily limit ran out, or the service said it did (serviceLimit); failure says so.
    bool budgetExhausted = false;
    bool serviceLimit = false;       // the service answered that its day's limit is reached
    bool authorizationFault = false; // the account was refused: the caller asks for the password
    QString failure;                 // what ended the whole refresh (store, account, budget)
};

// The unknown number's error, as the list shows it.
inline constexpr char kWatchNotFound[] = "Сведения не найдены";

// The key of the account's daily budget in the list: the login for the SOAP
// service, as lists kept before the token service have it, and
// "tracking-token:host[:port]" of the address for the token service, which
// no login can be mistaken for.
QString WatchBudgetAccount(const WatchRefreshOptions& options);

struct DailyLimitReached;
// What ends a refresh the token service answered with its day's limit.
QString WatchServiceLimitText(const DailyLimitReached& limit);

// Operation types after which an item moves no more (delivered, destroyed,
// lost): such an item goes to the archive.
bool IsFinalOperationType(const QString& typeId);

// Checks items of the list through the tracking service off the caller's thread:
// at most `parallel` requests at once, each taking one request of the day's
// budget before it is sent, each item's result stored in one transaction of
// its own. Created and used on the caller's thread; its signals arrive there.
class WatchRefresh : public QObject {
    Q_OBJECT

public:
    explicit WatchRefresh(WatchRefreshOptions options, const Clock& clock = SystemClock::instance(),
                          QObject* parent = nullptr);
    // Stops a refresh under way and waits for its threads; finished is not
    // emitted then. What was stored stays stored.
    ~WatchRefresh() override;

    // Checks numbers (the caller chooses: every active item, or those due).
    // Archived items and numbers not on the list are skipped, and so are
    // items another program on the list is checking or has checked after
    // this start, or within freshFor before it: on a shared list each item
    // is asked for once. Does nothing while a refresh runs.
    void start(const QStringList& numbers,
               std::chrono::milliseconds freshFor = std::chrono::milliseconds::zero());
    // Ends the refresh under way, even a hanging request: finished follows
    // within a second.
    void stop();
    bool running() const;

signals:
    void itemChecked(const ItemRefreshResult& result);
    void progress(int done, int total);
    // Exactly once per start.
    void finished(const WatchRefreshSummary& summary);

private:
    struct Run;

    void itemDone(const ItemRefreshResult* result); // none: the item was skipped
    void workerDone();
    void finishRun();

    const WatchRefreshOptions m_options;
    const Clock& m_clock;
    std::unique_ptr<Run> m_run;
};
