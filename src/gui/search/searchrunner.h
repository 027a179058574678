#pragma once

#include "tracking/httpclient.h"
#include "tracking/trackingservice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

struct ServiceSettings;

// What the requests of one search are given: the number as it is posted
// (checked and upper-cased already) and the account. id names the search for
// Cancel; each search has a greater one than the search before it.
struct SearchJob {
    quint64 id = 0;
    QString number;
    ServiceAccount account;
};

// How the requests of one search ended.
struct SearchOutcome {
    enum class Kind {
        Found,          // answer holds what the report is made of
        SignInFailed,   // message: the client's error text
        SearchFailed,   // message: the client's error text
        AccountRefused, // the service refused the account (or sent its sign-in page twice)
        NotFound,       // the service holds nothing on the item
        LimitReached,   // the service answers no more today; message: what it said
        Unexpected,     // a step failed as it never should; message: what it said, if anything
        Cancelled,      // Cancel or Shutdown ended it, whatever the service answered
    };
    Kind kind = Kind::Found;
    QString message;
    SearchAnswer answer;
};

// The network side of a search: sign-in and search (with what the report
// needs besides, such as the site's cash-on-delivery text), a second time
// when the site answers with its sign-in page. Runs on the search thread, which alone uses its HTTP
// client (cookies and connection live as long as the runner).
class SearchRunner {
public:
    // makeService empty: the service the settings chose.
    SearchRunner(const ServiceSettings& settings, HttpLimits limits,
                 const TrackingServiceMaker& makeService = {});
    ~SearchRunner();
    SearchRunner(const SearchRunner&) = delete;
    SearchRunner& operator=(const SearchRunner&) = delete;

    // Blocks until the search has ended. nextAttempt is called before the
    // second attempt begins. Throws nothing: Run is the edge of the search
    // thread, so any exception of a step becomes an Unexpected outcome.
    SearchOutcome Run(const SearchJob& job, const std::function<void()>& nextAttempt);
    // Ends the search jobId as soon as possible: the Run under way on another
    // thread, or the Run of that job that has not begun yet. Later searches
    // run as usual. Safe from any thread.
    void Cancel(quint64 jobId);
    // Ends the Run under way and every later one at once: the program is
    // closing. Safe from any thread.
    void Shutdown();

private:
    SearchOutcome RunAttempts(const SearchJob& job, const std::function<void()>& nextAttempt);
    // Both with m_cancelMutex held.
    bool isCancelled(quint64 jobId) const { return m_shutDown || jobId <= m_cancelledUpTo; }

    HttpClient m_http;
    std::unique_ptr<TrackingService> m_service;
    // A Cancel and the start of the Run it is meant for may come in either
    // order; under the mutex the client is resumed only for a job that was
    // not cancelled, and cancelled only while that job runs.
    std::mutex m_cancelMutex;
    quint64 m_runningJob = 0; // 0: none
    quint64 m_cancelledUpTo = 0;
    bool m_shutDown = false;
};
