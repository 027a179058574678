/*
 * Sends requests to the token service and turns its replies into answers or errors, together with
 * the texts shown for them. Track and Check both go through send, which cleans and checks the
 * token, puts it on the shared HttpClient through TokenOnClient and returns the reply whatever its
 * status. The two then read the status differently: Track throws for a refused token, while Check
 * reports it as a verdict. The JSON of a successful reply is left to ParseTokenTrackingAnswer.
 */
#include "tracking/tokentracking.h"

#include "common/error.h"
#include "tracking/httpclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The token is set on the client for one request only: the site's exchanges
// set the request values field by field and must never carry it.
class TokenOnClient {
public:
    // The whole set of request values is replaced, so none left by an earlier exchange goes out
    // with the token. The destructor clears only the authorization; the other values and the
    // redirect setting stay on the client.
    TokenOnClient(HttpClient& http, const QString& token) : m_http(http) {
        HttpRequestValues values;
        values.accept = QStringLiteral("application/json");
        values.acceptEncoding = QStringLiteral("gzip, deflate");
        values.contentType = QStringLiteral("application/json");
        values.authorization = QStringLiteral("ApiKey ") + token;
        m_http.request = values;
        m_http.handleRedirects = false;
    }
    // Runs also when the request throws, so a failed request leaves no token behind.
    ~TokenOnClient() { m_http.request.authorization.clear(); }
    // A copy would clear the token at its own end, possibly before the request is made.
    TokenOnClient(const TokenOnClient&) = delete;
    TokenOnClient& operator=(const TokenOnClient&) = delete;

private:
    HttpClient& m_http;
};

// The service's code for a refused request (HTTP 400), "1003" for a
// malformed number, whether written as text or as a number; empty when the
// body has none.
QString serviceCode(const QByteArray& body) {
    if (body.size() > kMaxTokenAnswerBytes)
        return {};
    // No parse check is needed: a body that is not a JSON object gives an empty object, whose
    // value is Undefined, and the function ends with an empty code.
    const QJsonValue code = QJsonDocument::fromJson(body).object().value(QLatin1String("code"));
    if (code.isString())
        return code.toString().trimmed();
    if (const qint64 whole = code.toInteger(-1); code.isDouble() && whole >= 0)
        return QString::number(whole);
    return {};
}

} // namespace

// isSpace also covers tabs and the no-break space. A zero-width space is not among them, so it
// stays and TokenProblem reports it.
QString TokenWithoutWhitespace(const QString& token) {
    QString kept;
    kept.reserve(token.size());
    for (const QChar c : token)
        if (!c.isSpace())
            kept.append(c);
    return kept;
}

// The range 0x21 to 0x7E leaves out the space, control characters and look-alike letters of other
// alphabets. An empty token passes, so send tests for that first.
QString TokenProblem(const QString& token) {
    // A header value must not end the header early or smuggle another one in.
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return QStringLiteral("в токене есть знаки, которых в токене не бывает; скопируйте "
                                  "его заново из личного кабинета.");
    return {};
}

QString ServiceDescription(const QByteArray& body) {
    if (body.size() > kMaxTokenAnswerBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue desc = document.object().value(QLatin1String("desc"));
    if (!desc.isString())
        return {};
    // The words go to the panel, the list's file and the command's output:
    // one line, and short.
    QString text = desc.toString();
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    text = text.trimmed();
    // The ellipsis counts towards the limit: a text of 400 characters keeps its first 299 and gets
    // one more, 300 in all.
    if (text.size() > kMaxServiceDescriptionChars)
        text = text.left(kMaxServiceDescriptionChars - 1).trimmed() + QChar(0x2026);
    return text;
}

QString RetryAfterText(const QString& retryAfter) {
    const QString value = retryAfter.trimmed();
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    // toLongLong accepts a leading plus, which is turned away here; such a value or a negative one
    // then fails as a date too and gives an empty text.
    if (isNumber && seconds >= 0 && !value.startsWith(QLatin1Char('+'))) {
        // The largest unit that divides evenly wins: 7200 gives 2 ч, 5400 gives 90 мин, 90 gives
        // 90 с. The lower bounds keep 0 in seconds, as 0 divides evenly by everything.
        if (seconds >= 3600 && seconds % 3600 == 0)
            return QStringLiteral("чем через %1 ч").arg(seconds / 3600);
        if (seconds >= 60 && seconds % 60 == 0)
            return QStringLiteral("чем через %1 мин").arg(seconds / 60);
        return QStringLiteral("чем через %1 с").arg(seconds);
    }
    // An HTTP-date is always GMT, in English whatever the computer's language.
    const QDateTime when =
        QLocale::c().toDateTime(value, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return {};
    // GMT is literal text in the pattern, so the parsed date is marked as local time. Setting the
    // zone keeps the reading and makes it UTC, and only then is it converted: 10:00 GMT is shown
    // as 13:00 on a computer at UTC+3.
    QDateTime utc = when;
    utc.setTimeZone(QTimeZone::utc());
    return utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString UnreadableTokenAnswerText() {
    return QStringLiteral(
        "Служба отслеживания прислала ответ, который программа не понимает (API Трекинга)");
}

QString TokenRefusedText() {
    return QStringLiteral("Служба отслеживания (API Трекинга) не приняла токен. Токен выдается в "
                          "настройках личного кабинета юридического лица на сайте Почты России.");
}

QString DailyLimitText(const DailyLimitReached& limit) {
    QString text = QStringLiteral("Исчерпан дневной лимит запросов к службе отслеживания "
                                  "(API Трекинга). Повторите запрос завтра.");
    if (const QString when = RetryAfterText(limit.retryAfter); !when.isEmpty())
        text += QStringLiteral(" Служба просит повторить не раньше %1.").arg(when);
    return text;
}

QString TokenTrackingRequestUrl(const QString& url, const QString& barcode) {
    QUrl address(url, QUrl::StrictMode);
    // Starts from the query already in the address, so parameters set there are kept.
    QUrlQuery query(address);
    // The number is encoded beforehand because QUrlQuery leaves a plus sign as it is: "A+B" must
    // go out as "A%2BB", or a server may read the plus as a space.
    query.addQueryItem(QStringLiteral("barcodeList"),
                       QString::fromLatin1(QUrl::toPercentEncoding(barcode)));
    query.addQueryItem(QStringLiteral("language"), QStringLiteral("RU"));
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded);
}

TokenTrackingClient::TokenTrackingClient(HttpClient& http, QString url)
    : m_http(http), m_url(std::move(url)) {}

HttpReply TokenTrackingClient::send(const QString& barcode, const QString& typedToken) {
    // A token kept before the spaces were taken out on entry still works.
    const QString token = TokenWithoutWhitespace(typedToken);
    // An empty token is reported as a refused account, one with impossible characters as a plain
    // Error; in both cases nothing has been sent.
    if (token.isEmpty())
        throw AccountRefused(QStringLiteral("Не задан токен службы отслеживания (API Трекинга). "
                                            "Токен выдается в настройках личного кабинета "
                                            "юридического лица на сайте Почты России."));
    if (const QString problem = TokenProblem(token); !problem.isEmpty())
        throw Error(QStringLiteral("Токен службы отслеживания (API Трекинга) не отправлен: ") +
                    problem);
    // Must be a named object: an unnamed temporary would be destroyed at the end of this statement
    // and clear the token before GetBytes runs.
    const TokenOnClient sending(m_http, token);
    return m_http.GetBytes(TokenTrackingRequestUrl(m_url, barcode));
}

TokenCheckAnswer TokenTrackingClient::Check(const QString& token) {
    const HttpReply reply = send(QLatin1String(kTokenCheckNumber), token);
    if (reply.status == 401 || reply.status == 403)
        return {TokenCheck::Refused, {}};
    if (reply.status == 429)
        return {TokenCheck::LimitReached, {}};
    // Only the service's verdict on the number shows it looked past the
    // token; a 2xx for a number no item carries proves nothing (a portal, a
    // proxy, another service at the address).
    if (reply.status == 400 && serviceCode(reply.body) == QLatin1String("1003"))
        return {TokenCheck::Works, {}};
    // The only verdict with a status line, since the others say enough by themselves. A 400 whose
    // body is too large or has no readable code ends here too.
    return {TokenCheck::Unexpected, StatusLineOf(reply)};
}

TokenAnswer TokenTrackingClient::Track(const QString& barcode, const QString& token) {
    const HttpReply reply = send(barcode, token);
    if (reply.status >= 200 && reply.status <= 299) {
        // An Error thrown by the parser passes straight on to the caller.
        auto parsed = ParseTokenTrackingAnswer(reply.body, barcode);
        // The parser's variant has no DailyLimitReached and is a different type from TokenAnswer,
        // so its alternatives are handed over one by one, the records by move to spare copying the
        // lists.
        if (auto* records = std::get_if<TokenRecords>(&parsed))
            return std::move(*records);
        return NotFound{};
    }
    // Redirects arrive here as ordinary replies because TokenOnClient has switched off following
    // them.
    if (reply.status >= 300 && reply.status <= 399)
        throw Error(QStringLiteral("служба отслеживания перенаправляет запрос в другое место "
                                   "(%1); запрос туда не отправлен")
                        .arg(StatusLineOf(reply)));
    if (reply.status == 401 || reply.status == 403)
        throw AccountRefused(TokenRefusedText());
    // The header is cut to 64 characters as its length is up to the service; an HTTP-date takes
    // 29, so a valid value survives whole.
    if (reply.status == 429)
        return DailyLimitReached{QString::fromLatin1(reply.retryAfter).left(64)};
    if (reply.status == 400) {
        const QString desc = ServiceDescription(reply.body);
        throw Error(QStringLiteral("Служба отслеживания не приняла запрос: %1")
                        .arg(desc.isEmpty() ? StatusLineOf(reply) : desc));
    }
    // Whatever is left, such as 404 or 500, is reported by its status line alone.
    throw Error(StatusLineOf(reply));
}
