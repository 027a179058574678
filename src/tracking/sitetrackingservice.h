#pragma once

#include "tracking/trackingservice.h"

// The item-information site: sign-in and search form posts, the result block
// cut out of the reply page, the cash-on-delivery text fetched from the site.
class SiteTrackingService final : public TrackingService {
public:
    SiteTrackingService(HttpClient& http, QString serviceHost);

    void SignIn(const ServiceAccount& account, QStringList& formFields) override;
    SearchAnswer Search(const QString& number, const ServiceAccount& account,
                        QStringList& formFields) override;

private:
    HttpClient& m_http;
    QString m_host;
};
