#pragma once

#include "tracking/httpclient.h"
#include "tracking/trackingservice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct ServiceSettings;

// What the requests of one search are given: the number as it is posted
// (checked and upper-cased already) and the account.
struct SearchJob {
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
        Unexpected,     // a step failed as it never should; message: what it said, if anything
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
    // Ends a Run under way on another thread as soon as possible, and every
    // later one. Safe from any thread.
    void Cancel();

private:
    SearchOutcome RunAttempts(const SearchJob& job, const std::function<void()>& nextAttempt);

    HttpClient m_http;
    std::unique_ptr<TrackingService> m_service;
};
