#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QPrinter;
class QWebEngineProfile;
class QWebEngineView;
class ReportPage;
class ReportRequestFilter;

// The report view (CppWebBrowser1). A light widget that paints a blank page;
// the browser engine behind it is created the first time a document is
// navigated to, so the window does not wait for it at start.
//
// The view is locked down: an off-the-record profile, no access from the page
// to other local files, no windows, no navigation away from the document the
// program loads, no request but for images on the service host. The page's
// own alerts go to the handler its window sets.
class ReportBrowser final : public QWidget {
    Q_OBJECT

public:
    // Makes the printer a print goes to; nullptr means there is none.
    using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;

    explicit ReportBrowser(QWidget* parent = nullptr);
    ~ReportBrowser() override;

    // Shows an alert of the page's own script; without one alerts are dropped.
    using AlertHandler = std::function<void(const QString& text)>;
    void setAlertHandler(AlertHandler handler) { m_alertHandler = std::move(handler); }
    // Host (with an optional ":port") the report's images may come from.
    void setServiceHost(const QString& host);
    // Silent: the view answers its own confirm and prompt boxes and file
    // pickers itself, showing nothing. The page's alert is not one of them.
    void setSilent(bool silent);
    bool silent() const { return m_silent; }
    // Replaces the default printer (tests print into a file this way).
    void setPrinterSource(PrinterSource source);

    // Begins loading the file at a file-system path; an empty path shows a
    // blank page. Returns at once.
    void Navigate(const QString& pathOrEmpty);
    // Shows the current content of the document: right after Navigate the
    // load in flight already reads the file anew, so the two make one load.
    void Refresh();
    // Prints what the view shows on the printer without a dialog. Nothing
    // shown: nothing happens; still loading: prints once loaded; a print
    // running: ignored; no printer: nothing happens.
    void Print();

    bool hasView() const { return m_view != nullptr; }
    QWebEngineView* view() const { return m_view; }
    // Address of the document the program last sent the view to.
    QUrl currentUrl() const { return m_target; }
    bool isLoading() const { return m_loading; }
    bool isPrinting() const { return m_printer != nullptr; }
    bool printPending() const { return m_printWhenLoaded; }

signals:
    void loadFinished(bool ok);
    void printStarted();
    void printFinished(bool ok);

protected:
    bool event(QEvent* event) override;

private:
    QWebEngineView& ensureView();
    void load(const QUrl& url);
    void startPrint();
    void applyCursor();
    void onLoadFinished(bool ok);
    void onPrintFinished(bool ok);
    bool showsDocument() const;

    AlertHandler m_alertHandler;
    QString m_serviceHost;
    bool m_silent = true;
    PrinterSource m_printerSource;

    QWebEngineProfile* m_profile = nullptr;  // child of this widget
    ReportRequestFilter* m_filter = nullptr; // child of this widget
    ReportPage* m_page = nullptr;            // child of the view
    QWebEngineView* m_view = nullptr;        // child of this widget

    QUrl m_target;
    bool m_loading = false;
    bool m_loaded = false; // the last load of m_target succeeded
    bool m_printWhenLoaded = false;
    std::unique_ptr<QPrinter> m_printer; // lives until the print has finished
};
