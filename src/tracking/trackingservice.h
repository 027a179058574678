#pragma once

#include "common/error.h"

#include <QString>
#include <QStringList>

#include <memory>

class HttpClient;
struct ServiceSettings;

// The account of one search: the login of the settings and the run's password.
struct ServiceAccount {
    QString login;
    QString password;
};

// The service refused the account. The message is the service's own word
// for it, where it gave one.
class AccountRefused : public Error {
public:
    using Error::Error;
};

// What a search asks of the tracking service, whichever one the settings
// chose: the item-information site's form exchange or the official tracking
// API. The requests go through the window's HTTP client, so its limits,
// cookies and connection rules hold for both. Every failure throws Error
// with a message a person can act on.
class TrackingService {
public:
    // What a search request brought back.
    enum class Answer {
        Found,      // something to report: a result page, or the item's history
        SignInPage, // the site's sign-in page: the search was not taken as signed in
        NotFound,   // the service holds no history for the item
    };

    virtual ~TrackingService() = default;

    // Signs in for the search that follows, filling formFields with what it
    // posts; a service without a sign-in of its own does nothing.
    virtual void SignIn(const ServiceAccount& account, QStringList& formFields) = 0;

    // Asks for the item. responseLines receives the reply page's lines where
    // the service answers with a page. Throws AccountRefused when the service
    // refuses the account, Error for any other failure.
    virtual Answer Search(const QString& number, const ServiceAccount& account,
                          QStringList& formFields, QStringList& responseLines) = 0;

    // Turns the last Found answer into the finished report page. reportLines
    // holds ReportHeader on entry. May send a further request (the site's
    // cash-on-delivery text) and throw Error when it fails.
    virtual void BuildReport(QStringList& reportLines, const QStringList& responseLines,
                             const QString& number) = 0;
};

// The service the settings chose, talking through http (which must outlive it).
std::unique_ptr<TrackingService> MakeTrackingService(const ServiceSettings& settings,
                                                     HttpClient& http);
