#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// The report page is shown under an address of its own, not its file://
// address: that would tell the page's script the user's folder, and the
// script may send what it knows to the service host in an image request.

// Registers the report's scheme with the engine. Has to run before the
// engine's first profile is made (the engine ignores later registrations);
// runs once however often it is called.
void RegisterReportScheme();

// The address the report document is shown under; it names no folder.
QUrl ReportDocumentAddress();

// Serves the one report file under ReportDocumentAddress(), read afresh at
// every request, so a reload shows what was written last. Any other address
// of the scheme is not found.
class ReportSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    explicit ReportSchemeHandler(QObject* parent = nullptr);

    void setDocument(const QString& path) { m_path = path; }
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_path;
};
