#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// Whether the report view may fetch url: the report document itself, the
// blank page, or an
// http/https address on the service host (host and port compared; a host
// without a port means the scheme's default port). Everything else is refused.
bool IsAllowedReportRequest(const QUrl& url, const QUrl& document, const QString& serviceHost);

// True when both are file URLs naming the same local file.
bool IsSameLocalFile(const QUrl& a, const QUrl& b);

// Blocks every request of the report view that IsAllowedReportRequest refuses.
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
