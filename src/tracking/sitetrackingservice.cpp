#include "tracking/sitetrackingservice.h"

#include "report/composition.h"
#include "report/extraction.h"
#include "tracking/replylines.h"
#include "tracking/serviceexchange.h"

#include <algorithm>

SiteTrackingService::SiteTrackingService(HttpClient& http, QString serviceHost)
    : m_http(http), m_host(std::move(serviceHost)) {}

void SiteTrackingService::SignIn(const ServiceAccount& account, QStringList& formFields) {
    ::SignIn(m_http, m_host, account.login, account.password, formFields);
}

TrackingService::Answer SiteTrackingService::Search(const QString& number, const ServiceAccount&,
                                                    QStringList& formFields,
                                                    QStringList& responseLines) {
    responseLines = ReplyPageLines(SearchItem(m_http, m_host, formFields, number));
    const bool signInPage =
        std::any_of(responseLines.cbegin(), responseLines.cend(),
                    [](const QString& line) { return line.contains(SignInPageMarker()); });
    return signInPage ? Answer::SignInPage : Answer::Found;
}

void SiteTrackingService::BuildReport(QStringList& reportLines, const QStringList& responseLines,
                                      const QString& number) {
    const bool cashOnDelivery = ExtractResultBlock(responseLines, reportLines);
    ComposeReport(reportLines, cashOnDelivery, number, m_host, m_http);
}
