#pragma once

#include "common/error.h"
#include "common/result.h"
#include "tracking/trackingrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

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

// The service will not answer more requests today (the token service's HTTP
// 429). The message says so; retryAfter keeps the service's Retry-After as
// sent, when it gave one.
class ServiceLimitReached : public Error {
public:
    ServiceLimitReached(const QString& message, QString retryAfter)
        : Error(message), m_retryAfter(std::move(retryAfter)) {}

    const QString& retryAfter() const { return m_retryAfter; }

private:
    QString m_retryAfter;
};

// What a search brought back, as data: the report is made from it elsewhere.

// The site's answer: the result block cut out of its reply page and, when the
// page mentions cash on delivery, the item's cash-on-delivery text fetched
// right after it, or why that fetch failed.
struct SiteResult {
    QString serviceHost; // the host the page's image links are made absolute on
    QStringList block;
    std::optional<Result<QString>> cashOnDeliveryText;
};

// The tracking API's answer: the item's history and, for an item with cash
// on delivery, its payment events, or why they could not be fetched (the
// history is reported all the same). The token service adds the path it
// expects the item to take (never events: no notice or archive goes by it).
struct ApiRecords {
    QString serviceHost;
    QList<HistoryRecord> history;
    QList<PostalOrderEvent> cashOnDeliveryEvents;
    std::optional<Failure> cashOnDeliveryFailure;
    QList<ExpectedStep> expectedPath{};
};

// The site's sign-in page: the search was not taken as signed in.
struct SignInPage {};

// The service holds no history for the item.
struct NotFound {};

using SearchAnswer = std::variant<SiteResult, ApiRecords, SignInPage, NotFound>;

// What a search asks of the tracking service, whichever one the settings
// chose: the item-information site's form exchange or the official tracking
// API. The requests go through the window's HTTP client, so its limits,
// cookies and connection rules hold for both. Every failure throws Error
// with a message a person can act on.
class TrackingService {
public:
    virtual ~TrackingService() = default;

    // Signs in for the search that follows, filling formFields with what it
    // posts; a service without a sign-in of its own does nothing.
    virtual void SignIn(const ServiceAccount& account, QStringList& formFields) = 0;

    // Asks for the item, and for what a report of it needs besides (the
    // site's cash-on-delivery text, the API's payment events). Throws
    // AccountRefused when the service refuses the account, Error for any
    // other failed request; a failed cash-on-delivery text is a value in the
    // answer, as it ends the search in another way.
    virtual SearchAnswer Search(const QString& number, const ServiceAccount& account,
                                QStringList& formFields) = 0;
};

// The service the settings chose, talking through http (which must outlive it).
std::unique_ptr<TrackingService> MakeTrackingService(const ServiceSettings& settings,
                                                     HttpClient& http);

// How a search makes its service; MakeTrackingService unless a caller (a
// test) puts a service of its own in.
using TrackingServiceMaker =
    std::function<std::unique_ptr<TrackingService>(const ServiceSettings&, HttpClient&)>;
