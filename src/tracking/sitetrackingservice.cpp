#include "tracking/sitetrackingservice.h"

#include "common/textlist.h"
#include "tracking/cashondelivery.h"
#include "tracking/extraction.h"
#include "tracking/httpclient.h"
#include "tracking/serviceexchange.h"

#include <algorithm>

SiteTrackingService::SiteTrackingService(HttpClient& http, QString serviceHost)
    : m_http(http), m_host(std::move(serviceHost)) {}

void SiteTrackingService::SignIn(const ServiceAccount& account, QStringList& formFields) {
    ::SignIn(m_http, m_host, account.login, account.password, formFields);
}

SearchAnswer SiteTrackingService::Search(const QString& number, const ServiceAccount&,
                                         QStringList& formFields) {
    const QStringList responseLines =
        TextList::splitLines(SearchItem(m_http, m_host, formFields, number));
    const bool signInPage =
        std::any_of(responseLines.cbegin(), responseLines.cend(),
                    [](const QString& line) { return line.contains(SignInPageMarker()); });
    if (signInPage)
        return SignInPage{};

    SiteResult result{m_host, {}, std::nullopt};
    if (ExtractResultBlock(responseLines, result.block)) {
        // Fetched at once, through the same client and with the search's
        // request values, as the site expects it right after the search.
        try {
            result.cashOnDeliveryText = m_http.Get(CashOnDeliveryAddress(number, m_host));
        } catch (const Error& error) {
            result.cashOnDeliveryText = Failure{error.message()};
        }
    }
    return result;
}
