#include "tracking/redirectrule.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

struct Server {
    QString scheme;
    QString host;
    QString port;
};

std::optional<QString> partOf(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
        return std::nullopt;
    const std::unique_ptr<char, CurlTextDeleter> owned(text);
    return QString::fromUtf8(owned.get());
}

// The same parser libcurl follows a redirect with, so what is checked here is
// where the request would go.
std::optional<Server> serverOf(const QString& address) {
    const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url)
        return std::nullopt;
    const QByteArray bytes = address.toUtf8();
    if (curl_url_set(url.get(), CURLUPART_URL, bytes.constData(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = partOf(url.get(), CURLUPART_SCHEME);
    auto host = partOf(url.get(), CURLUPART_HOST);
    auto port = partOf(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return Server{scheme->toLower(), host->toLower(), *port};
}

} // namespace

bool RedirectStaysWithServer(const QString& from, const QString& to) {
    const std::optional<Server> source = serverOf(from);
    const std::optional<Server> target = serverOf(to);
    if (!source || !target || source->host != target->host)
        return false;
    if (source->scheme == target->scheme)
        return source->port == target->port;
    // Moving to TLS on the same host keeps the body safer, not less safe.
    return source->scheme == QLatin1String("http") && target->scheme == QLatin1String("https");
}

QString ServerOfUrl(const QString& url) {
    const std::optional<Server> server = serverOf(url);
    if (!server)
        return {};
    return server->scheme + QStringLiteral("://") + server->host + QLatin1Char(':') + server->port;
}
