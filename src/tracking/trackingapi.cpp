#include "tracking/trackingapi.h"

#include "tracking/httpclient.h"

TrackingApiClient::TrackingApiClient(HttpClient& http, QString url)
    : m_http(http), m_url(std::move(url)) {}

QByteArray TrackingApiClient::post(const QByteArray& envelope) {
    // Every value is set, so nothing of an earlier exchange goes along.
    HttpRequestValues values;
    values.acceptEncoding = QStringLiteral("gzip, deflate");
    values.contentType = QStringLiteral("application/soap+xml;charset=UTF-8");
    m_http.request = values;
    m_http.handleRedirects = true;
    const HttpReply reply = m_http.PostBytes(m_url, envelope);
    if (reply.status >= 200 && reply.status <= 299)
        return reply.body;
    // A fault comes with status 500 and is worth more than the status line.
    ThrowIfTrackingApiFault(reply.body);
    throw Error(reply.statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(reply.status)
                                           : QString::fromLatin1(reply.statusLine));
}

QList<HistoryRecord> TrackingApiClient::OperationHistory(const QString& barcode,
                                                         const TrackingApiAccount& account) {
    return ParseOperationHistoryAnswer(post(OperationHistoryRequest(barcode, account)));
}

QList<PostalOrderEvent>
TrackingApiClient::PostalOrderEventsForMail(const QString& barcode,
                                            const TrackingApiAccount& account) {
    return ParsePostalOrderEventsAnswer(post(PostalOrderEventsForMailRequest(barcode, account)));
}
