#include "report/reportbrowser.h"

#include "common/apppaths.h"
#include "report/reportviewfilter.h"
#include "report/reportviewpage.h"

#include <QEvent>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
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

} // namespace

ReportBrowser::ReportBrowser(QWidget* parent) : QWidget(parent), m_printerSource(DefaultPrinter) {
    // Its own role: the window's button-face role would otherwise be inherited.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    QPalette blank = palette();
    blank.setColor(QPalette::Window, Qt::white);
    setPalette(blank);
    setAcceptDrops(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

ReportBrowser::~ReportBrowser() {
    // The page has to go before the profile it was made with.
    delete m_view;
}

void ReportBrowser::setServiceHost(const QString& host) {
    m_serviceHost = host;
    if (m_filter)
        m_filter->setServiceHost(host);
}

void ReportBrowser::setSilent(bool silent) {
    m_silent = silent;
    if (m_page)
        m_page->setSilent(silent);
}

void ReportBrowser::setPrinterSource(PrinterSource source) {
    m_printerSource = std::move(source);
}

QWebEngineView& ReportBrowser::ensureView() {
    if (m_view)
        return *m_view;

    m_filter = new ReportRequestFilter(this);
    m_filter->setServiceHost(m_serviceHost);
    m_profile = new QWebEngineProfile(this); // no storage name: off the record
    m_profile->setUrlRequestInterceptor(m_filter);

    m_view = new QWebEngineView(this);
    m_page = new ReportPage(m_profile, m_view);
    m_page->setSilent(m_silent);
    m_page->setAlertHandler([this](const QString& text) {
        if (m_alertHandler)
            m_alertHandler(text);
    });
    LockDown(*m_page->settings());
    m_view->setPage(m_page);
    m_view->setAcceptDrops(false);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    setFocusProxy(m_view);
    layout()->addWidget(m_view);

    connect(m_page, &QWebEnginePage::loadFinished, this, &ReportBrowser::onLoadFinished);
    connect(m_view, &QWebEngineView::printFinished, this, &ReportBrowser::onPrintFinished);
    applyCursor();
    return *m_view;
}

void ReportBrowser::Navigate(const QString& pathOrEmpty) {
    if (pathOrEmpty.isEmpty()) {
        if (!m_view) {
            // The light widget already is the blank page; no engine for it.
            m_target = QUrl();
            return;
        }
        load(BlankPage());
        return;
    }
    load(QUrl::fromLocalFile(QFileInfo(pathOrEmpty).absoluteFilePath()));
}

void ReportBrowser::load(const QUrl& url) {
    QWebEngineView& view = ensureView();
    m_target = url;
    m_loaded = false;
    m_loading = true;
    m_filter->setDocument(url);
    m_page->allowLoad(url);
    view.load(url);
}

void ReportBrowser::Refresh() {
    if (!m_view || m_target.isEmpty())
        return;
    // A reload right after a load would cancel it or repeat the previous
    // document; the load in flight reads the file anew anyway.
    if (m_loading)
        return;
    m_loaded = false;
    m_loading = true;
    m_page->allowLoad(m_target);
    m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void ReportBrowser::onLoadFinished(bool ok) {
    // A load replaced by a later one also reports its end; only the last counts.
    if (m_page->isLoading() || !m_loading)
        return;
    m_loading = false;
    m_loaded = ok;
    emit loadFinished(ok);
    if (m_printWhenLoaded) {
        m_printWhenLoaded = false;
        if (showsDocument())
            startPrint();
    }
}

bool ReportBrowser::showsDocument() const {
    return m_view && m_target.isLocalFile();
}

void ReportBrowser::Print() {
    if (m_printer || m_printWhenLoaded)
        return;
    if (!showsDocument())
        return;
    if (m_loading) {
        m_printWhenLoaded = true;
        return;
    }
    if (m_loaded)
        startPrint();
}

void ReportBrowser::startPrint() {
    if (!m_loaded || !m_printerSource)
        return;
    std::unique_ptr<QPrinter> printer = m_printerSource();
    if (!printer)
        return;
    m_printer = std::move(printer);
    if (m_printer->docName().isEmpty()) // the job's name in the printer queue
        m_printer->setDocName(m_view->title().isEmpty() ? ApplicationTitle() : m_view->title());
    emit printStarted();
    m_view->print(m_printer.get());
}

void ReportBrowser::onPrintFinished(bool ok) {
    // The printer is released once the view is done with it, after this signal.
    QMetaObject::invokeMethod(
        this,
        [this, ok] {
            m_printer.reset();
            emit printFinished(ok);
        },
        Qt::QueuedConnection);
}

bool ReportBrowser::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::CursorChange)
        applyCursor();
    return handled;
}

void ReportBrowser::applyCursor() {
    if (!m_view)
        return;
    // The page sets its own cursors (a hand over links) on the view's inner
    // widget; a cursor set here overrides them until it is the normal one.
    const bool normal = !testAttribute(Qt::WA_SetCursor) || cursor().shape() == Qt::ArrowCursor;
    for (QWidget* widget : {static_cast<QWidget*>(m_view), m_view->focusProxy()}) {
        if (!widget)
            continue;
        if (normal)
            widget->unsetCursor();
        else
            widget->setCursor(cursor());
    }
}
