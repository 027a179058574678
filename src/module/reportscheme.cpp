#include "module/reportscheme.h"

#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

constexpr char kReportScheme[] = "zelmora-report";

} // namespace

void RegisterReportScheme() {
    static const bool registered = [] {
        QWebEngineUrlScheme scheme(kReportScheme);
        // A path with no host: the page's origin is opaque, shared with nothing.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Local, as the file it stands for: the view's rules for local content
        // (no other local files, remote addresses through the request filter)
        // keep applying to it.
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
        return true;
    }();
    Q_UNUSED(registered);
}

QUrl ReportDocumentAddress() {
    return QUrl(QStringLiteral("%1:report").arg(QLatin1String(kReportScheme)));
}

ReportSchemeHandler::ReportSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void ReportSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (m_path.isEmpty() || job->requestUrl() != ReportDocumentAddress() ||
        job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Owned by the job: the engine reads it until the job is done.
    auto* file = new QFile(m_path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The page declares its charset itself (windows-1251).
    job->reply(QByteArrayLiteral("text/html"), file);
}
