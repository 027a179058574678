/*
 * Each request is first reduced to page, image or other, and then its address is checked against
 * the document and service host last set on the filter. What passes goes on unchanged; the rest is
 * blocked. Until a host is set, no image passes.
 */
#include "module/reportviewfilter.h"

#include <QDir>
#include <QWebEngineUrlRequestInfo>

namespace {

bool IsServiceAddress(const QUrl& url, const QString& serviceHost) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (serviceHost.isEmpty() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;

    // Parsing the host as a URL splits off its port. A host text carrying a path, such as
    // "host/x", gives the path "/x/" and is refused.
    const QUrl service(QStringLiteral("%1://%2/").arg(scheme, serviceHost), QUrl::StrictMode);
    if (!service.isValid() || service.host().isEmpty() || service.path() != QLatin1String("/"))
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return url.host() == service.host() && url.port(defaultPort) == service.port(defaultPort);
}

ReportRequestKind KindOf(QWebEngineUrlRequestInfo::ResourceType type) {
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        return ReportRequestKind::Page;
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
        return ReportRequestKind::Image;
    // Subframes land here too, so a frame is refused even at the document's own address.
    default:
        return ReportRequestKind::Other;
    }
}

} // namespace

bool IsSameLocalFile(const QUrl& a, const QUrl& b) {
    // Paths are compared as text after cleaning: "/a/../b.html" equals "/b.html", but symbolic
    // links are not resolved.
    return a.isLocalFile() && b.isLocalFile() &&
           QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
}

bool IsAllowedReportRequest(const QUrl& url, ReportRequestKind kind, const QUrl& document,
                            const QString& serviceHost) {
    switch (kind) {
    case ReportRequestKind::Page:
        // Without the empty check, an empty url would match a document not yet set.
        return (!document.isEmpty() && url == document) || IsSameLocalFile(url, document) ||
               url == QUrl(QStringLiteral("about:blank"));
    case ReportRequestKind::Image:
        return IsServiceAddress(url, serviceHost);
    case ReportRequestKind::Other:
        break;
    }
    return false;
}

ReportRequestFilter::ReportRequestFilter(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent) {}

void ReportRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!IsAllowedReportRequest(info.requestUrl(), KindOf(info.resourceType()), m_document,
                                m_serviceHost))
        info.block(true);
}
