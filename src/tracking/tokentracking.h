#pragma once

#include "tracking/trackingrecords.h"
#include "tracking/trackingservice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

class HttpClient;
struct HttpReply;

// The Russian Post's token tracking service ("API Трекинга"), used when no
// other address is set.
inline constexpr char kDefaultTokenTrackingUrl[] =
    "https://postapi.pochta.ru/tracking/api/external/v1/info";

// An answer is a few kilobytes; one past this is refused before it is
// parsed, so a broken or hostile service cannot make the parser hold it.
inline constexpr qsizetype kMaxTokenAnswerBytes = 4 * 1024 * 1024;

// What the token service knows of one item: its events in time order (no
// predicted group among them) and the path it expects the item to take.
struct TokenRecords {
    QString barcode; // as the service wrote it
    QList<HistoryRecord> history;
    QList<ExpectedStep> expectedPath;
};

// The service's requests for the day are used up (HTTP 429). The caller
// stops asking for the day; retryAfter is the service's Retry-After as sent,
// empty when it gave none.
struct DailyLimitReached {
    QString retryAfter;
};

// The number "Проверить" asks for: one no item can carry, so the service
// answers a good token with its validation error (HTTP 400, code 1003) and
// spends no real item on the check.
inline constexpr char kTokenCheckNumber[] = "0000";

// What the service said of a token asked for kTokenCheckNumber.
enum class TokenCheck { Works, Refused, LimitReached };

// NotFound: the service knows nothing of the item yet (no groups at all).
using TokenAnswer = std::variant<TokenRecords, NotFound, DailyLimitReached>;

// The token tracking service (REST, JSON) over the program's HTTP client, so
// its time limits and size cap apply; no redirect is followed, as the token
// goes with every request. Each call sets every request value it needs and
// leaves no token on the client. A refused token throws AccountRefused; a
// transport failure, an error status or an answer the program cannot read
// throws Error; the day's limit is an answer.
class TokenTrackingClient {
public:
    TokenTrackingClient(HttpClient& http, QString url);

    TokenAnswer Track(const QString& barcode, const QString& token);
    // Asks for kTokenCheckNumber with token. A 400 of code 1003 (or any
    // answer about the number) says the service took the token; 401/403 that
    // it refused it; 429 that it took it but answers no more today. Throws
    // Error for a failed request or any other status; AccountRefused for an
    // empty token.
    TokenCheck Check(const QString& token);

    const QString& url() const { return m_url; }

private:
    // The request for barcode with token as sent, its reply whatever the status.
    HttpReply send(const QString& barcode, const QString& token);

    HttpClient& m_http;
    QString m_url;
};

// The address asked for one item: url?barcodeList=<number>&language=RU.
QString TokenTrackingRequestUrl(const QString& url, const QString& barcode);

// A 200 answer for barcode. Fields the program does not use are ignored; a
// used field of the wrong type, an answer that is no JSON object, or one
// larger than kMaxTokenAnswerBytes throws Error (UnreadableTokenAnswerText
// and what was wrong), as does an answer about another number.
std::variant<TokenRecords, NotFound> ParseTokenTrackingAnswer(const QByteArray& answer,
                                                              const QString& barcode);

// The texts a person is shown.
QString UnreadableTokenAnswerText();
QString TokenRefusedText();
QString DailyLimitText(const DailyLimitReached& limit);
