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
    // The envelope carries the password: it goes to the configured address
    // only, never on to wherever a redirect points.
    m_http.handleRedirects = false;
    const HttpReply reply = m_http.PostBytes(m_url, envelope);
    if (reply.status >= 200 && reply.status <= 299)
        return reply.body;
    if (reply.status >= 300 && reply.status <= 399)
        throw Error(QStringLiteral("служба отслеживания перенаправляет запрос в другое место "
                                   "(%1); запрос туда не отправлен")
                        .arg(StatusLineOf(reply)));
    // A fault comes with status 500 and is worth more than the status line.
    ThrowIfTrackingApiFault(reply.body);
    throw Error(StatusLineOf(reply));
}

QList<HistoryRecord> TrackingApiClient::OperationHistory(const QString& barcode,
                                                         const TrackingApiAccount& account) {
    QList<HistoryRecord> history =
        ParseOperationHistoryAnswer(post(OperationHistoryRequest(barcode, account)));
    // An answer about another item must not become this one's history (and,
    // in the watch list, its delivery).
    for (const HistoryRecord& record : std::as_const(history))
        if (const QString named = record.barcode.trimmed();
            !named.isEmpty() && named.compare(barcode.trimmed(), Qt::CaseInsensitive) != 0)
            throw Error(QStringLiteral("Служба отслеживания прислала сведения о другом "
                                       "отправлении (%1 вместо %2); они не показаны.")
                            .arg(named, barcode));
    return history;
}

QList<PostalOrderEvent>
TrackingApiClient::PostalOrderEventsForMail(const QString& barcode,
                                            const TrackingApiAccount& account) {
    return ParsePostalOrderEventsAnswer(post(PostalOrderEventsForMailRequest(barcode, account)));
}
