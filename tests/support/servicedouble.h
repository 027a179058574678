#pragma once

#include "faultyreply.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>

// A double of the tracking service on loopback: sign-in with a session
// cookie, the search form with realistic windows-1251 result pages, the
// cash-on-delivery text and images. It records every request as received and
// misbehaves on demand, per route, so tests can drive every failure of the
// client. Runs its own server thread; start with port 0 for a free port.
class ServiceDouble {
public:
    enum class Route { SignIn, Search, CashOnDelivery };

    // How a route misbehaves on demand (faultyreply.h). Refuse: the
    // connection for the route is refused: the double stops listening before
    // it (sign-in: at once; search: after the sign-in's last reply;
    // cash-on-delivery: after the search reply, which then closes its
    // connection). NoCharset: the page with no charset in the header nor in a
    // meta element.
    using Fault = PeerFault;

    // One request exactly as it arrived.
    struct Request {
        QByteArray requestLine; // "POST /servlet/user HTTP/1.0"
        QByteArray method;
        QByteArray target; // path with query, as sent
        QByteArray version;
        QList<QPair<QByteArray, QByteArray>> headers; // names as sent
        QByteArray body;

        // Value of the first header of that name (case-insensitive); null when absent.
        QByteArray header(const QByteArray& name) const;
        int headerCount(const QByteArray& name) const;
        QByteArray path() const; // target without the query
    };

    // Account the double accepts; the demo uses it too.
    static constexpr char kLogin[] = "post";
    static constexpr char kPassword[] = "Dm7k2Qx9";

    // Sample items.
    static constexpr char kDomesticItem[] = "14572356012345";       // delivered, with rates
    static constexpr char kInternationalItem[] = "RA123456789CN";   // in transit, with rates
    static constexpr char kNotFoundItem[] = "RA000000000RU";        // any unknown number too
    static constexpr char kErrorItem[] = "ZZ999999999ZZ";           // the service's error block
    static constexpr char kWarningItem[] = "RB111111111CN";         // the service's warning block
    static constexpr char kCashOnDeliveryItem[] = "14572356054321"; // sent cash on delivery

    explicit ServiceDouble(quint16 port = 0, const QByteArray& address = "127.0.0.1");
    ~ServiceDouble();
    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;

    quint16 port() const;
    QString host() const; // "127.0.0.1:port", the value of ServiceHost

    QList<Request> requests() const;
    QList<Request> requestsTo(const QByteArray& path) const;
    void clearRequests();

    // 0 answers the sign-in directly; 301, 302, 303 or 307 answer it with a
    // redirect to location that sets the session cookie; the double's own
    // target sets one more.
    void setSignInRedirect(int status, const QByteArray& location = "/jsp/welcome.jsp");
    // A request for path, one the double serves nothing else at, GET or POST,
    // is answered with a redirect to location.
    void setRedirect(const QByteArray& path, int status, const QByteArray& location);
    // The next n searches get the sign-in page even with a valid session.
    void setSignInPageForNextSearches(int n);
    void setFault(Route route, Fault fault);
    void clearFaults();
    void setHugeReplyBytes(qint64 bytes);
    // A signed-in search is answered with page (a text/html reply, compressed
    // when the client accepts gzip) instead of the item's result page; an
    // empty page restores the result pages.
    void setSearchPage(const QByteArray& page);
    // The cash-on-delivery request is answered with text (a text/html reply,
    // compressed as the search page is) instead of the item's own; an empty
    // text restores it.
    void setCashOnDeliveryText(const QByteArray& text);
    // Every later request is answered only after this long (a slow service).
    void setAnswerDelay(std::chrono::milliseconds delay);
    // Stops listening: every later connection is refused.
    void refuseConnections();

    // The pages as the double sends them (windows-1251), for tests of the decoding.
    static QByteArray ResultPage(const QString& number);
    static QByteArray SignInPage(bool withCharset = true);
    static QByteArray CashOnDeliveryText(const QString& number);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
