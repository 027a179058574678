#include "tracking/apitrackingservice.h"

#include "report/composition.h"
#include "report/recordsblock.h"

#include <QUrl>

namespace {

// Runs one API request; a refused account leaves as AccountRefused.
template <typename Request> auto Asked(Request request) {
    try {
        return request();
    } catch (const TrackingApiFault& fault) {
        if (fault.kind() == TrackingApiFault::Kind::Authorization)
            throw AccountRefused(fault.message());
        throw;
    }
}

} // namespace

ApiTrackingService::ApiTrackingService(HttpClient& http, QString url)
    : m_client(http, std::move(url)), m_http(http) {}

void ApiTrackingService::SignIn(const ServiceAccount&, QStringList&) {
    // The account travels with every request.
}

TrackingService::Answer ApiTrackingService::Search(const QString& number,
                                                   const ServiceAccount& account, QStringList&,
                                                   QStringList&) {
    m_history.clear();
    m_events.clear();
    const TrackingApiAccount apiAccount{account.login, account.password};
    QList<HistoryRecord> history =
        Asked([&] { return m_client.OperationHistory(number, apiAccount); });
    if (history.isEmpty())
        return Answer::NotFound;
    if (HasCashOnDelivery(history))
        m_events = Asked([&] { return m_client.PostalOrderEventsForMail(number, apiAccount); });
    m_history = std::move(history);
    return Answer::Found;
}

void ApiTrackingService::BuildReport(QStringList& reportLines, const QStringList&,
                                     const QString& number) {
    reportLines += BuildRecordsBlock(number, m_history, m_events);
    // The events already stand in the block: nothing more is fetched.
    ComposeReport(reportLines, false, number, QUrl(m_client.url()).authority(), m_http);
}
