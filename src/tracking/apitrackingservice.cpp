/*
 * Answers a search from the tracking API, first asking for the item's history and then, if that
 * history shows cash on delivery, for its payment events. Both requests go through Asked(), which
 * turns an authorization fault into AccountRefused.
 */
#include "tracking/apitrackingservice.h"

#include <QUrl>

namespace {

// Runs one API request; a refused account leaves as AccountRefused.
template <typename Request> auto Asked(Request request) {
    try {
        return request();
    } catch (const TrackingApiFault& fault) {
        if (fault.kind() == TrackingApiFault::Kind::Authorization)
            throw AccountRefused(fault.message());
        // Rethrows the same fault object, so other kinds reach the caller unchanged.
        throw;
    }
}

} // namespace

ApiTrackingService::ApiTrackingService(HttpClient& http, QString url)
    : m_client(http, std::move(url)) {}

void ApiTrackingService::SignIn(const ServiceAccount&, QStringList&) {
    // The account travels with every request.
}

SearchAnswer ApiTrackingService::Search(const QString& number, const ServiceAccount& account,
                                        QStringList&) {
    const TrackingApiAccount apiAccount{account.login, account.password};
    ApiRecords records{QUrl(m_client.url()).authority(), {}, {}};
    records.history = Asked([&] { return m_client.OperationHistory(number, apiAccount); });
    // An empty history ends the search before a second request is spent.
    if (records.history.isEmpty())
        return NotFound{};
    // A fault in this request leaves Search() as well, so the history is not returned without its
    // payment events.
    if (HasCashOnDelivery(records.history))
        records.cashOnDeliveryEvents =
            Asked([&] { return m_client.PostalOrderEventsForMail(number, apiAccount); });
    return records;
}
