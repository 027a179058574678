#pragma once

#include "tracking/tokentracking.h"
#include "tracking/trackingservice.h"

// The token tracking service: one request per search. The token is the
// account's password (the search's secret, from ZELMORA_SERVICE_TOKEN, the
// keyring or the prompt); the login is not used.
class TokenTrackingService final : public TrackingService {
public:
    TokenTrackingService(HttpClient& http, QString url);

    void SignIn(const ServiceAccount& account, QStringList& formFields) override;
    // Throws AccountRefused for a refused token and ServiceLimitReached when
    // the day's requests are used up.
    SearchAnswer Search(const QString& number, const ServiceAccount& account,
                        QStringList& formFields) override;

private:
    TokenTrackingClient m_client;
};
