#pragma once

#include "faultyreply.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>

// A double of the official tracking API (SOAP 1.2) on loopback. It checks
// each request as the service does: POST to its path, the SOAP 1.2 content
// type, the envelope and its namespaces (by URI, whatever the prefixes), the
// AuthorizationHeader with mustUnderstand and the account. It answers from
// the sample items of trackingapisamples.h, faults with status 500, and
// misbehaves on demand per request. Runs its own server thread; port 0
// takes a free port.
class TrackingApiDouble {
public:
    enum class Route { History, CashOnDelivery };
    using Fault = PeerFault;

    // One request exactly as it arrived.
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers; // names as sent
        QByteArray body;

        // Value of the first header of that name (case-insensitive); null when absent.
        QByteArray header(const QByteArray& name) const;
    };

    static constexpr char kPath[] = "/rtm34";

    explicit TrackingApiDouble(quint16 port = 0, const QByteArray& address = "127.0.0.1");
    ~TrackingApiDouble();
    TrackingApiDouble(const TrackingApiDouble&) = delete;
    TrackingApiDouble& operator=(const TrackingApiDouble&) = delete;

    quint16 port() const;
    QString url() const; // "http://127.0.0.1:PORT/rtm34", the value of service/api_url

    QList<Request> requests() const;
    // The requests that reached an operation (getOperationHistory or PostalOrderEventsForMail).
    QList<Request> requestsTo(Route route) const;
    void clearRequests();

    void setFault(Route route, Fault fault);
    // The history requests for one number misbehave so, whatever the route's fault.
    void setFault(const QString& number, Fault fault);
    // The history requests for one number get this body with status 200.
    void setAnswer(const QString& number, const QByteArray& body);
    void clearFaults();
    // Every request waits this long before it is answered.
    void setAnswerDelay(std::chrono::milliseconds delay);
    // The number's history grows by one operation with each history request
    // (GrowingHistoryAnswer); the samples' growing items always do.
    void setGrowing(const QString& number);
    // The history requests that reached the operation for a number.
    int historyRequestsFor(const QString& number) const;
    // The most requests the double has been answering at one time.
    int mostInFlight() const;
    // The connections the requests so far came on. The double keeps a
    // connection open after its answer (HTTP/1.1) for up to 100 requests, or
    // until it has been idle for 2 s, as servers commonly do.
    int connections() const;
    void setHugeReplyBytes(qint64 bytes);
    // Every later post to the path is answered "302 Found" to location.
    void setRedirect(const QByteArray& location);
    // Stops listening: every later connection is refused.
    void refuseConnections();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
