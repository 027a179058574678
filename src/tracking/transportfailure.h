#pragma once

#include "common/error.h"

// A request that failed on its way to the service or back, as HttpClient
// throws it. The message keeps the transport's own words for a log; a person
// is shown TransportFailureText of the kind.
class TransportFailure : public Error {
public:
    enum class Kind {
        Timeout,     // no answer in time: the service or the line is slow or down
        Refused,     // nothing listens at the address
        UnknownHost, // the name does not resolve
        Tls,         // the secure connection could not be made or checked
        Other,
    };

    TransportFailure(Kind kind, bool requestSent, const QString& detail);

    Kind kind() const { return m_kind; }
    // False when the request never left: no connection was made, so the
    // service cannot have counted it.
    bool requestSent() const { return m_requestSent; }

private:
    Kind m_kind;
    bool m_requestSent;
};

// What happened and what to do, in Russian, for a person.
QString TransportFailureText(TransportFailure::Kind kind);

// The kind of one of libcurl's result codes.
TransportFailure::Kind TransportFailureKind(int curlCode);
