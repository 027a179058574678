#include "module/reportviewpage.h"

#include "module/reportviewfilter.h"

ReportPage::ReportPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

void ReportPage::setAlertHandler(std::function<void(const QString&)> handler) {
    m_alertHandler = std::move(handler);
}

bool ReportPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame)
        return false;
    if (type != NavigationTypeTyped && type != NavigationTypeReload)
        return false;
    return url == m_allowed || IsSameLocalFile(url, m_allowed);
}

QWebEnginePage* ReportPage::createWindow(WebWindowType) {
    return nullptr;
}

void ReportPage::javaScriptAlert(const QUrl&, const QString& msg) {
    if (m_alertHandler)
        m_alertHandler(msg);
}

bool ReportPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    // The engine asks an onbeforeunload handler's "leave this page?" here
    // too; "no" would keep the page and refuse every later load and reload.
    // So the answer is "yes": for the page's own confirm() it is harmless,
    // since the page can navigate nowhere and open nothing either way.
    if (m_silent)
        return true;
    return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool ReportPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                  const QString& defaultValue, QString* result) {
    if (m_silent)
        return false;
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

QStringList ReportPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                    const QStringList& acceptedMimeTypes) {
    if (m_silent)
        return {};
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}
