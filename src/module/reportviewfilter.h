#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// What the report view asks for.
enum class ReportRequestKind { Page, Image, Other };

// Whether the report view may fetch url. A page: only the report document
// itself (the address it is shown under, or its file) or the blank page. An image: only an
// http/https address on the service host (host and port compared; a host without a port means the
// scheme's default port). Anything else (scripts, style sheets, frames,
// XMLHttpRequest and fetch, fonts, media) is refused.
bool IsAllowedReportRequest(const QUrl& url, ReportRequestKind kind, const QUrl& document,
                            const QString& serviceHost);

// True when both are file URLs naming the same local file.
bool IsSameLocalFile(const QUrl& a, const QUrl& b);

// Blocks every request of the report view that IsAllowedReportRequest refuses.
// The page itself may reach remote addresses (the engine blocks even images of
// a local page otherwise), so this filter is what keeps it to the service's images.
class ReportRequestFilter final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit ReportRequestFilter(QObject* parent = nullptr);

    void setServiceHost(const QString& host) { m_serviceHost = host; }
    void setDocument(const QUrl& document) { m_document = document; }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QString m_serviceHost;
    QUrl m_document;
};
