/*
 * Turns one token request into a SearchAnswer: a used-up daily limit becomes an exception, an
 * unknown item the NotFound value, and found records an ApiRecords.
 */
#include "tracking/tokentrackingservice.h"

#include <QUrl>

TokenTrackingService::TokenTrackingService(HttpClient& http, QString url)
    : m_client(http, std::move(url)) {}

void TokenTrackingService::SignIn(const ServiceAccount&, QStringList&) {
    // The token travels with every request.
}

SearchAnswer TokenTrackingService::Search(const QString& number, const ServiceAccount& account,
                                          QStringList&) {
    TokenAnswer answer = m_client.Track(number, account.password);
    if (const auto* limit = std::get_if<DailyLimitReached>(&answer))
        throw ServiceLimitReached(DailyLimitText(*limit), limit->retryAfter);
    if (std::holds_alternative<NotFound>(answer))
        return NotFound{};
    // Records must be the one alternative left here: std::get throws std::bad_variant_access on
    // another, so a new kind of TokenAnswer needs its own branch above.
    TokenRecords& found = std::get<TokenRecords>(answer);
    ApiRecords records{QUrl(m_client.url()).authority(),
                       std::move(found.history),
                       {},
                       std::nullopt,
                       std::move(found.expectedPath)};
    return records;
}
