#include "tracking/sitetrackingservice.h"

#include "tracking/cashondelivery.h"
#include "tracking/extraction.h"
#include "tracking/httpclient.h"
#include "tracking/replylines.h"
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
        ReplyPageLines(SearchItem(m_http, m_host, formFields, number));
    const bool signInPage =
        std::any_of(responseLines.cbegin(), responseLines.cend(),
                    [](const QString& line) { return line.contains(SignInPageMarker()); });
    if (signInPage)
        return SignInPage{};

    SiteResult result{m_host, {}, std::nullopt};
    const bool cashOnDelivery = ExtractResultBlock(responseLines, result.block);
    CheckRatesCalls(result.block);
    if (cashOnDelivery) {
        // Fetched at once, through the same client and with the search's
        // request values, as the site expects it right after the search.
        // A text over the line bound fails as a reply over the byte cap does.
        try {
            QString text = m_http.Get(CashOnDeliveryAddress(number, m_host));
            CheckReplyLines(text);
            result.cashOnDeliveryText = std::move(text);
        } catch (const Error& error) {
            result.cashOnDeliveryText = Failure{error.message()};
        }
    }
    return result;
}
