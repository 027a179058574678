#pragma once

#include "common/error.h"
#include "tracking/trackingrecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

class HttpClient;

// The official tracking API's endpoint, used when no other is set.
inline constexpr char kDefaultTrackingApiUrl[] = "https://tracking.russianpost.ru/rtm34";

// A SOAP fault of the tracking API. The message is the service's own reason
// text; the kind tells a refused account from every other fault.
class TrackingApiFault : public Error {
public:
    enum class Kind {
        Authorization,    // AuthorizationFaultReason: login or password refused
        OperationHistory, // OperationHistoryFaultReason
        Language,         // LanguageFaultReason
        Other,            // a fault without one of the known details
    };

    TrackingApiFault(Kind kind, const QString& reason);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The account sent with every request.
struct TrackingApiAccount {
    QString login;
    QString password;
};

// The official tracking API (SOAP 1.2) over the program's HTTP client, so
// its time limits, size cap and redirect rules apply. Each call sets every
// request value it needs on the client. A transport failure or an answer
// that is no SOAP message throws Error; a fault throws TrackingApiFault.
class TrackingApiClient {
public:
    TrackingApiClient(HttpClient& http, QString url);

    // getOperationHistory: the item's operations in the order the service sent them.
    QList<HistoryRecord> OperationHistory(const QString& barcode,
                                          const TrackingApiAccount& account);
    // PostalOrderEventsForMail: the item's cash-on-delivery events.
    QList<PostalOrderEvent> PostalOrderEventsForMail(const QString& barcode,
                                                     const TrackingApiAccount& account);

    const QString& url() const { return m_url; }

private:
    QByteArray post(const QByteArray& envelope);

    HttpClient& m_http;
    QString m_url;
};

// The request envelopes as sent (UTF-8). Throw Error when a value holds a
// character XML cannot carry.
QByteArray OperationHistoryRequest(const QString& barcode, const TrackingApiAccount& account);
QByteArray PostalOrderEventsForMailRequest(const QString& barcode,
                                           const TrackingApiAccount& account);

// The answers, parsed by namespace and local name, whatever the prefixes and
// the order of the elements. Throw TrackingApiFault for a fault and Error for
// anything that is not the expected answer.
QList<HistoryRecord> ParseOperationHistoryAnswer(const QByteArray& answer);
QList<PostalOrderEvent> ParsePostalOrderEventsAnswer(const QByteArray& answer);
// Throws the fault an answer carries; anything else, even no XML, passes.
void ThrowIfTrackingApiFault(const QByteArray& answer);
