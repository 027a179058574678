// The report view's browser engine (Qt WebEngine) and printing. Built into
// the program module, not the executable.

#include "module/webreportengine.h"

#include "module/reportengine.h"
#include "module/reportscheme.h"
#include "module/reportviewfilter.h"
#include "module/reportviewpage.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

std::unique_ptr<QPrinter> DefaultPrinter() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

QUrl BlankPage() {
    return QUrl(QStringLiteral("about:blank"));
}

void LockDown(QWebEngineSettings& settings) {
    settings.setAttribute(QWebEngineSettings::JavascriptEnabled, true); // the rates alert
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // The engine blocks every remote request of a local page while this is
    // off, the service's images included; the request filter keeps the page
    // to those images instead.
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings.setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings.setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings.setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings.setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings.setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings.setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings.setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings.setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings.setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings.setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings.setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings.setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings.setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// The view is locked down: an off-the-record profile, no access from the page
// to other local files, no windows, no navigation away from the document the
// program loads, no request but for images on the service host.
class WebReportEngine final : public ReportEngine {
public:
    explicit WebReportEngine(QWidget* parent);
    ~WebReportEngine() override;

    void setHooks(Hooks hooks) override { m_hooks = std::move(hooks); }
    void setServiceHost(const QString& host) override { m_filter->setServiceHost(host); }
    void setSilent(bool silent) override { m_page->setSilent(silent); }
    void setPrinterSource(PrinterSource source) override { m_printerSource = std::move(source); }
    void setDocumentName(const QString& name) override { m_documentName = name; }
    void setReportPaints(bool on) override { m_reportPaints = on; }

    void prepare() override;
    void load(const QUrl& url) override;
    void reload() override;
    void print() override;
    bool isLoading() const override { return m_loading; }
    bool isPrinting() const override { return m_printer != nullptr; }
    bool printPending() const override { return m_printWhenLoaded; }
    void showCursor(const QCursor& cursor, bool normal) override;

private:
    void onLoadFinished(bool ok);
    void onPrintFinished(bool ok);
    void startPrint();
    void reportPaint();
    QUrl shownAddress() const;

    Hooks m_hooks;
    PrinterSource m_printerSource;
    QString m_documentName;
    bool m_reportPaints = false;

    ReportRequestFilter* m_filter = nullptr; // child of this widget
    ReportSchemeHandler* m_scheme = nullptr; // child of this widget
    QWebEngineProfile* m_profile = nullptr;  // child of this widget
    QWebEngineView* m_view = nullptr;        // child of this widget
    ReportPage* m_page = nullptr;            // child of the view

    QUrl m_target;
    bool m_loading = false;
    bool m_loaded = false; // the last load of m_target succeeded
    bool m_printWhenLoaded = false;
    std::unique_ptr<QPrinter> m_printer; // lives until the print has finished
};

WebReportEngine::WebReportEngine(QWidget* parent) : ReportEngine(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RegisterReportScheme(); // before the first profile
    m_filter = new ReportRequestFilter(this);
    m_scheme = new ReportSchemeHandler(this);
    m_profile = new QWebEngineProfile(this); // no storage name: off the record
    m_profile->setUrlRequestInterceptor(m_filter);
    m_profile->installUrlSchemeHandler(ReportDocumentAddress().scheme().toLatin1(), m_scheme);

    m_view = new QWebEngineView(this);
    m_page = new ReportPage(m_profile, m_view);
    m_page->setAlertHandler([this](const QString& text) {
        if (m_hooks.alert)
            m_hooks.alert(text);
    });
    LockDown(*m_page->settings());
    m_view->setPage(m_page);
    m_view->setAcceptDrops(false);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setFocusProxy(m_view);
    layout->addWidget(m_view);

    connect(m_page, &QWebEnginePage::loadFinished, this, &WebReportEngine::onLoadFinished);
    connect(m_view, &QWebEngineView::printFinished, this, &WebReportEngine::onPrintFinished);
}

WebReportEngine::~WebReportEngine() {
    // The page has to go before the profile it was made with.
    delete m_view;
}

void WebReportEngine::prepare() {
    // Starting a page's render process is the slow part of a first load; a
    // blank page has it running before the first report. m_loading stays
    // off, so its end is not reported.
    if (m_loading || !m_target.isEmpty())
        return;
    m_page->allowLoad(BlankPage());
    m_view->load(BlankPage());
}

// A report file is shown under the report's own address, which names no
// folder; anything else (the blank page) as it is.
QUrl WebReportEngine::shownAddress() const {
    return m_target.isLocalFile() ? ReportDocumentAddress() : m_target;
}

void WebReportEngine::load(const QUrl& url) {
    m_target = url;
    m_loaded = false;
    m_loading = true;
    m_scheme->setDocument(url.isLocalFile() ? url.toLocalFile() : QString());
    const QUrl shown = shownAddress();
    m_filter->setDocument(shown);
    m_page->allowLoad(shown);
    m_view->load(shown);
}

void WebReportEngine::reload() {
    if (m_target.isEmpty())
        return;
    // A reload right after a load would cancel it or repeat the previous
    // document; the load in flight reads the file anew anyway.
    if (m_loading)
        return;
    m_loaded = false;
    m_loading = true;
    m_page->allowLoad(shownAddress());
    m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void WebReportEngine::onLoadFinished(bool ok) {
    // A load replaced by a later one also reports its end; only the last counts.
    if (m_page->isLoading() || !m_loading)
        return;
    m_loading = false;
    m_loaded = ok;
    if (m_hooks.loadFinished)
        m_hooks.loadFinished(ok);
    if (ok && m_reportPaints)
        reportPaint();
    if (m_printWhenLoaded) {
        m_printWhenLoaded = false;
        if (m_target.isLocalFile())
            startPrint();
    }
}

void WebReportEngine::reportPaint() {
    // The page has drawn a frame once two animation frames have passed in it;
    // the view has shown it once its scene has been rendered after that.
    const QUrl target = m_target;
    m_page->runJavaScript(
        QStringLiteral("new Promise(function (done) { requestAnimationFrame(function () { "
                       "requestAnimationFrame(function () { done(true); }); }); })"),
        [this, target](const QVariant&) {
            auto* surface = qobject_cast<QQuickWidget*>(m_view->focusProxy());
            if (!surface || target != m_target || m_loading)
                return;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(
                surface->quickWindow(), &QQuickWindow::afterRendering, this,
                [this, connection] {
                    disconnect(*connection);
                    if (m_hooks.painted)
                        m_hooks.painted();
                },
                Qt::QueuedConnection);
            surface->update();
        });
}

void WebReportEngine::print() {
    if (m_printer || m_printWhenLoaded || !m_target.isLocalFile())
        return;
    if (m_loading) {
        m_printWhenLoaded = true;
        return;
    }
    if (m_loaded)
        startPrint();
}

void WebReportEngine::startPrint() {
    if (!m_loaded)
        return;
    std::unique_ptr<QPrinter> printer = m_printerSource ? m_printerSource() : DefaultPrinter();
    if (!printer)
        return;
    m_printer = std::move(printer);
    if (m_printer->docName().isEmpty()) // the job's name in the printer queue
        m_printer->setDocName(m_view->title().isEmpty() ? m_documentName : m_view->title());
    if (m_hooks.printStarted)
        m_hooks.printStarted();
    m_view->print(m_printer.get());
}

void WebReportEngine::onPrintFinished(bool ok) {
    // The printer is released once the view is done with it, after this signal.
    QMetaObject::invokeMethod(
        this,
        [this, ok] {
            m_printer.reset();
            if (m_hooks.printFinished)
                m_hooks.printFinished(ok);
        },
        Qt::QueuedConnection);
}

void WebReportEngine::showCursor(const QCursor& cursor, bool normal) {
    // The page sets its own cursors (a hand over links) on the view's inner
    // widget; a cursor set here overrides them until it is the normal one.
    for (QWidget* widget : {static_cast<QWidget*>(m_view), m_view->focusProxy()}) {
        if (!widget)
            continue;
        if (normal)
            widget->unsetCursor();
        else
            widget->setCursor(cursor);
    }
}

} // namespace

ReportEngine* CreateWebReportEngine(QWidget* parent) {
    return new WebReportEngine(parent);
}
