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

// What the service said of a token asked for kTokenCheckNumber. Unexpected:
// an answer that proves nothing of the token (a 2xx, another status, a 400
// of another code); statusLine names it.
enum class TokenCheck { Works, Refused, LimitReached, Unexpected };
struct TokenCheckAnswer {
    TokenCheck verdict = TokenCheck::Unexpected;
    QString statusLine;
};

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
    // Asks for kTokenCheckNumber with token. Only a 400 of code 1003 (the
    // service's verdict on the number) says the service took the token;
    // 401/403 that it refused it; 429 that it took it but answers no more
    // today; any other answer is Unexpected. Throws Error for a failed
    // request or a token TokenProblem refuses; AccountRefused for an empty
    // token.
    TokenCheckAnswer Check(const QString& token);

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

// A token as typed or pasted, with every space and line break taken out: a
// token never holds one, and a copied one often brings the page's.
QString TokenWithoutWhitespace(const QString& token);
// Why token cannot go in a request header (a character outside printable
// ASCII); empty when it can. Said here, without asking the service.
QString TokenProblem(const QString& token);

// The service's words for a refused request (HTTP 400): its JSON desc, cut
// to kMaxServiceDescriptionChars with control characters as spaces; empty
// when the body has none.
inline constexpr qsizetype kMaxServiceDescriptionChars = 300;
QString ServiceDescription(const QByteArray& body);

// When a Retry-After value lets the next request go, as words that follow
// "не раньше": seconds as "чем через 90 с" ("2 мин", "1 ч" when whole), an
// HTTP-date as the local "dd.MM.yyyy HH:mm"; empty for a value neither.
QString RetryAfterText(const QString& retryAfter);

// The texts a person is shown.
QString UnreadableTokenAnswerText();
QString TokenRefusedText();
QString DailyLimitText(const DailyLimitReached& limit);
