/*
 * Tests a request address first against the document and the blank page, then against the service
 * host. The interceptor supplies both values from its setters and blocks what fails. Until a host
 * is set, no http or https address passes.
 */
#include "report/reportviewfilter.h"

#include <QDir>
#include <QWebEngineUrlRequestInfo>

bool IsSameLocalFile(const QUrl& a, const QUrl& b) {
    return a.isLocalFile() && b.isLocalFile() &&
           QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
}

bool IsAllowedReportRequest(const QUrl& url, const QUrl& document, const QString& serviceHost) {
    if (IsSameLocalFile(url, document) || url == QUrl(QStringLiteral("about:blank")))
        return true;

    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (serviceHost.isEmpty() || url.host().isEmpty())
        return false;

    // Parsing the host text as a URL splits "host:8080" into host and port, while "host/x" yields
    // the path "/x/" and is refused.
    const QUrl service(QStringLiteral("%1://%2/").arg(scheme, serviceHost), QUrl::StrictMode);
    if (!service.isValid() || service.host().isEmpty() || service.path() != QLatin1String("/"))
        return false;
    // The request's own scheme picks the default, so a service given as "host:443" matches https
    // without a port but not http, which counts as 80.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return url.host() == service.host() && url.port(defaultPort) == service.port(defaultPort) &&
           url.userInfo().isEmpty();
}

ReportRequestFilter::ReportRequestFilter(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent) {}

void ReportRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!IsAllowedReportRequest(info.requestUrl(), m_document, m_serviceHost))
        info.block(true);
}
