#include "tracking/tokentracking.h"

#include "common/error.h"
#include "tracking/httpclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The token is set on the client for one request only: the site's exchanges
// set the request values field by field and must never carry it.
class TokenOnClient {
public:
    TokenOnClient(HttpClient& http, const QString& token) : m_http(http) {
        HttpRequestValues values;
        values.accept = QStringLiteral("application/json");
        values.acceptEncoding = QStringLiteral("gzip, deflate");
        values.contentType = QStringLiteral("application/json");
        values.authorization = QStringLiteral("ApiKey ") + token;
        m_http.request = values;
        m_http.handleRedirects = false;
    }
    ~TokenOnClient() { m_http.request.authorization.clear(); }
    TokenOnClient(const TokenOnClient&) = delete;
    TokenOnClient& operator=(const TokenOnClient&) = delete;

private:
    HttpClient& m_http;
};

// A header value must not end the header early or smuggle another one in.
bool isSendableToken(const QString& token) {
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

// The service's own words for a refused request (HTTP 400): desc of its JSON
// body; empty when the body has none.
QString serviceDescription(const QByteArray& body) {
    if (body.size() > kMaxTokenAnswerBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue desc = document.object().value(QLatin1String("desc"));
    return desc.isString() ? desc.toString().trimmed() : QString();
}

// The service's code for a refused request (HTTP 400), "1003" for a
// malformed number; empty when the body has none.
QString serviceCode(const QByteArray& body) {
    if (body.size() > kMaxTokenAnswerBytes)
        return {};
    const QJsonValue code = QJsonDocument::fromJson(body).object().value(QLatin1String("code"));
    return code.isString() ? code.toString().trimmed() : QString();
}

} // namespace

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
    if (!limit.retryAfter.isEmpty())
        text += QStringLiteral(" Служба просит повторить не раньше чем через: %1.")
                    .arg(limit.retryAfter);
    return text;
}

QString TokenTrackingRequestUrl(const QString& url, const QString& barcode) {
    QUrl address(url, QUrl::StrictMode);
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("barcodeList"),
                       QString::fromLatin1(QUrl::toPercentEncoding(barcode)));
    query.addQueryItem(QStringLiteral("language"), QStringLiteral("RU"));
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded);
}

TokenTrackingClient::TokenTrackingClient(HttpClient& http, QString url)
    : m_http(http), m_url(std::move(url)) {}

HttpReply TokenTrackingClient::send(const QString& barcode, const QString& token) {
    if (token.isEmpty())
        throw AccountRefused(QStringLiteral("Не задан токен службы отслеживания (API Трекинга). "
                                            "Токен выдается в настройках личного кабинета "
                                            "юридического лица на сайте Почты России."));
    if (!isSendableToken(token))
        throw Error(QStringLiteral("Токен службы отслеживания содержит пробелы или знаки, которые "
                                   "нельзя отправить; скопируйте его заново из личного кабинета."));
    const TokenOnClient sending(m_http, token);
    return m_http.GetBytes(TokenTrackingRequestUrl(m_url, barcode));
}

TokenCheck TokenTrackingClient::Check(const QString& token) {
    const HttpReply reply = send(QLatin1String(kTokenCheckNumber), token);
    if (reply.status == 401 || reply.status == 403)
        return TokenCheck::Refused;
    if (reply.status == 429)
        return TokenCheck::LimitReached;
    // The service looked at the number, so it took the token.
    if ((reply.status == 400 && serviceCode(reply.body) == QLatin1String("1003")) ||
        (reply.status >= 200 && reply.status <= 299))
        return TokenCheck::Works;
    const QString desc = reply.status == 400 ? serviceDescription(reply.body) : QString();
    throw Error(desc.isEmpty() ? StatusLineOf(reply) : desc);
}

TokenAnswer TokenTrackingClient::Track(const QString& barcode, const QString& token) {
    const HttpReply reply = send(barcode, token);
    if (reply.status >= 200 && reply.status <= 299) {
        auto parsed = ParseTokenTrackingAnswer(reply.body, barcode);
        if (auto* records = std::get_if<TokenRecords>(&parsed))
            return std::move(*records);
        return NotFound{};
    }
    if (reply.status >= 300 && reply.status <= 399)
        throw Error(QStringLiteral("служба отслеживания перенаправляет запрос в другое место "
                                   "(%1); запрос туда не отправлен")
                        .arg(StatusLineOf(reply)));
    if (reply.status == 401 || reply.status == 403)
        throw AccountRefused(TokenRefusedText());
    if (reply.status == 429)
        return DailyLimitReached{QString::fromLatin1(reply.retryAfter).left(64)};
    if (reply.status == 400) {
        const QString desc = serviceDescription(reply.body);
        throw Error(QStringLiteral("Служба отслеживания не приняла запрос: %1")
                        .arg(desc.isEmpty() ? StatusLineOf(reply) : desc));
    }
    throw Error(StatusLineOf(reply));
}
