#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>

// A double of the token tracking service on loopback. It checks each
// request as the service does: GET to its path, the token in
// "Authorization: ApiKey <token>" (403 with an empty body otherwise), the
// number in barcodeList (400 with code 1003 when malformed; of several, the
// first; an answer set for a malformed number is given all the same).
// kDailyLimitItem is answered 429. It answers from the sample items of tokenapisamples.h
// and answers otherwise on demand, for every request or for one number. Every request is recorded
// as it arrived. Runs its own server thread; port 0 takes a free port.
class TokenApiDouble {
public:
    // What a request is answered, besides the item's own answer (Normal).
    enum class Answer {
        Normal,
        RefusedToken,    // 403, empty body, whatever the token
        ValidationError, // 400 {"code":"1003","desc":...}, whatever the number
        DailyLimit,      // 429, with Retry-After when one is set
        NullHistory,     // 200, trackingItemOperationGroupStatuses: null
        Redirect,        // 302 to the same path on another server
        Status500,       // 500 with a server's error page
        OtherBarcode,    // 200, the answer for another sample item
        Huge,            // 200, a valid answer padded past the client's bound
    };

    // One request exactly as it arrived.
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QString, QString>> query;         // decoded, in order
        QList<QPair<QByteArray, QByteArray>> headers; // names as sent

        // Value of the first header of that name (case-insensitive); null when absent.
        QByteArray header(const QByteArray& name) const;
        // Value of the first query item of that name; null when absent.
        QString queryValue(const QString& name) const;
    };

    explicit TokenApiDouble(quint16 port = 0, const QByteArray& address = "127.0.0.1");
    ~TokenApiDouble();
    TokenApiDouble(const TokenApiDouble&) = delete;
    TokenApiDouble& operator=(const TokenApiDouble&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:PORT/tracking/api/external/v1/info", the value of service/token_url.
    QString url() const;

    QList<Request> requests() const;
    void clearRequests();

    void setAnswer(Answer answer);
    void setAnswer(const QString& number, Answer answer);
    // The requests for one number get this body with this status.
    void setAnswerBody(const QString& number, const QByteArray& body, int status = 200);
    void clearAnswers();
    // The Retry-After value of the 429 answers; empty sends none. "3600" unless set.
    void setRetryAfter(const QByteArray& value);
    // The number's history grows by one operation with each request for it;
    // the samples' growing items always do.
    void setGrowing(const QString& number);
    // Each answer waits this long before it is sent (a service far away); none unless set.
    void setAnswerDelay(std::chrono::milliseconds delay);
    // The requests the double answered for a number (its own answer or not).
    int requestsFor(const QString& number) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
