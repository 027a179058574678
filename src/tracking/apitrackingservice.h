#pragma once

#include "tracking/trackingapi.h"
#include "tracking/trackingservice.h"

// The official tracking API: one history request per search, and for an
// item with cash on delivery its payment events.
class ApiTrackingService final : public TrackingService {
public:
    ApiTrackingService(HttpClient& http, QString url);

    void SignIn(const ServiceAccount& account, QStringList& formFields) override;
    SearchAnswer Search(const QString& number, const ServiceAccount& account,
                        QStringList& formFields) override;

private:
    TrackingApiClient m_client;
};
