#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

// The page of the report view. It goes only where the program sends it: a
// link click, a script changing the address, a form, a redirect or a history
// step all navigate nowhere. Its script alert is handed to alertHandler.
class ReportPage final : public QWebEnginePage {
    Q_OBJECT

public:
    ReportPage(QWebEngineProfile* profile, QObject* parent);

    // The address the program is about to load; only it may be navigated to.
    void allowLoad(const QUrl& url) { m_allowed = url; }
    void setSilent(bool silent) { m_silent = silent; }
    void setAlertHandler(std::function<void(const QString&)> handler);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    QUrl m_allowed;
    bool m_silent = true;
    std::function<void(const QString&)> m_alertHandler;
};
