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
    QString host; // without an IPv6 zone, which libcurl keeps apart
    QString zone; // the IPv6 zone (the interface of a link-local address); often empty
    QString port;

    bool sameHost(const Server& other) const { return host == other.host && zone == other.zone; }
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
    // Absent for most hosts: libcurl answers "no zone" then.
    const QString zone = partOf(url.get(), CURLUPART_ZONEID).value_or(QString());
    return Server{scheme->toLower(), host->toLower(), zone, *port};
}

} // namespace

bool RedirectStaysWithServer(const QString& from, const QString& to) {
    const std::optional<Server> source = serverOf(from);
    const std::optional<Server> target = serverOf(to);
    if (!source || !target || !source->sameHost(*target))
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
    QString host = server->host;
    if (!server->zone.isEmpty() && host.endsWith(QLatin1Char(']')))
        host.insert(host.size() - 1, QStringLiteral("%25") + server->zone);
    return server->scheme + QStringLiteral("://") + host + QLatin1Char(':') + server->port;
}
