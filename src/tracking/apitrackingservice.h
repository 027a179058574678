#pragma once

#include "tracking/trackingapi.h"
#include "tracking/trackingservice.h"

// The official tracking API: one history request per search, and for an
// item with cash on delivery its payment events; the report is built from
// those records.
class ApiTrackingService final : public TrackingService {
public:
    ApiTrackingService(HttpClient& http, QString url);

    void SignIn(const ServiceAccount& account, QStringList& formFields) override;
    Answer Search(const QString& number, const ServiceAccount& account, QStringList& formFields,
                  QStringList& responseLines) override;
    void BuildReport(QStringList& reportLines, const QStringList& responseLines,
                     const QString& number) override;

private:
    TrackingApiClient m_client;
    HttpClient& m_http;
    QList<HistoryRecord> m_history;
    QList<PostalOrderEvent> m_events;
};
