/*
 * Sorts libcurl's result codes into a few kinds and gives each kind a Russian text for the user.
 * The exception itself carries the kind and the transport's detail, which becomes the Error
 * message, so the text shown to a person is looked up separately from the kind.
 */
#include "tracking/transportfailure.h"

#include <curl/curl.h>

TransportFailure::TransportFailure(Kind kind, bool requestSent, const QString& detail)
    : Error(detail), m_kind(kind), m_requestSent(requestSent) {}

QString TransportFailureText(TransportFailure::Kind kind) {
    switch (kind) {
    case TransportFailure::Kind::Timeout:
        return QStringLiteral("Служба отслеживания не ответила вовремя. Проверьте подключение к "
                              "интернету и повторите попытку позже.");
    case TransportFailure::Kind::Refused:
        return QStringLiteral("Служба отслеживания не принимает соединения. Проверьте адрес "
                              "службы в настройках или повторите попытку позже.");
    case TransportFailure::Kind::UnknownHost:
        return QStringLiteral("Адрес службы отслеживания не найден. Проверьте подключение к "
                              "интернету и адрес службы в настройках.");
    case TransportFailure::Kind::Tls:
        return QStringLiteral("Не удалось установить защищённое соединение со службой "
                              "отслеживания. Проверьте дату и время компьютера и адрес службы.");
    case TransportFailure::Kind::Other:
        // Leaves the switch for the general text below, which also serves a value outside the
        // enum. With no default label, compilers can warn when a new kind has no case.
        break;
    }
    return QStringLiteral("Не удалось связаться со службой отслеживания. Проверьте подключение к "
                          "интернету и повторите попытку.");
}

// Takes an int so that the header does not need curl's own; the cast restores the enum for the
// case labels.
TransportFailure::Kind TransportFailureKind(int curlCode) {
    switch (CURLcode(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        return TransportFailure::Kind::Timeout;
    case CURLE_COULDNT_CONNECT:
        return TransportFailure::Kind::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    // An unresolved proxy name counts as an unknown host too, so the user then reads the text
    // about the service address.
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransportFailure::Kind::UnknownHost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TransportFailure::Kind::Tls;
    // Everything not listed ends here, CURLE_OK included, so the result means something only for a
    // failed transfer.
    default:
        return TransportFailure::Kind::Other;
    }
}
