#include "reportview/reportbrowser.h"

#include "common/apppaths.h"
#include "common/libraryloader.h"
#include "module/moduleinterface.h"
#include "module/reportengine.h"
#include "reportview/sharedcontexts.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QVBoxLayout>

namespace {

// How long no key or mouse input must have come before the warm-up creates
// the engine: longer than the pause between two keys of a person typing, so
// the engine's creation never falls between them.
constexpr std::chrono::milliseconds kQuiet(700);

QUrl BlankPage() {
    return QUrl(QStringLiteral("about:blank"));
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

} // namespace

ReportBrowser::ReportBrowser(QWidget* parent) : QWidget(parent) {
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

void ReportBrowser::setModule(LibraryLoader* module) {
    m_module = module;
    // The engine's libraries expect the shared context when they load, and
    // whatever loads the module first (the keyring may) has to make it.
    if (m_module)
        m_module->setBeforeFirstLoad(PrepareSharedContexts);
}

ReportBrowser::~ReportBrowser() {
    if (m_warmUp != WarmUpState::Idle && m_warmUp != WarmUpState::Done)
        qApp->removeEventFilter(this);
}

void ReportBrowser::setServiceHost(const QString& host) {
    m_serviceHost = host;
    if (m_engine)
        m_engine->setServiceHost(host);
}

void ReportBrowser::setSilent(bool silent) {
    m_silent = silent;
    if (m_engine)
        m_engine->setSilent(silent);
}

void ReportBrowser::setPrinterSource(PrinterSource source) {
    m_printerSource = std::move(source);
    if (m_engine)
        m_engine->setPrinterSource(m_printerSource);
}

void ReportBrowser::setReportPaints(bool on) {
    m_reportPaints = on;
    if (m_engine)
        m_engine->setReportPaints(on);
}

QWidget* ReportBrowser::engineWidget() const {
    return m_engine;
}

bool ReportBrowser::isLoading() const {
    return m_engine && m_engine->isLoading();
}

bool ReportBrowser::isPrinting() const {
    return m_engine && m_engine->isPrinting();
}

bool ReportBrowser::printPending() const {
    return m_engine && m_engine->printPending();
}

ReportEngine* ReportBrowser::engine(bool showFailure) {
    if (m_engine)
        return m_engine;
    const Result<CreateReportEngineFunction> create =
        m_module ? m_module->resolveAs<CreateReportEngineFunction>(kCreateReportEngineSymbol)
                 : Result<CreateReportEngineFunction>(
                       Failure{QStringLiteral("Модуль программы не задан")});
    if (!create) {
        if (showFailure && m_failureHandler)
            m_failureHandler(QStringLiteral("Отчёт не может быть показан. %1").arg(create.error()));
        return nullptr;
    }
    m_engine = create.value()(this);
    ReportEngine::Hooks hooks;
    hooks.loadFinished = [this](bool ok) { emit loadFinished(ok); };
    hooks.printStarted = [this] { emit printStarted(); };
    hooks.printFinished = [this](bool ok) { emit printFinished(ok); };
    hooks.alert = [this](const QString& text) {
        if (m_alertHandler)
            m_alertHandler(text);
    };
    hooks.painted = [this] { emit reportPainted(); };
    m_engine->setHooks(std::move(hooks));
    m_engine->setServiceHost(m_serviceHost);
    m_engine->setSilent(m_silent);
    m_engine->setPrinterSource(m_printerSource);
    m_engine->setDocumentName(ApplicationTitle());
    m_engine->setReportPaints(m_reportPaints);
    setFocusProxy(m_engine);
    layout()->addWidget(m_engine);
    m_engine->show();
    applyCursor();
    return m_engine;
}

void ReportBrowser::Navigate(const QString& pathOrEmpty) {
    if (pathOrEmpty.isEmpty() && !m_engine) {
        // The light widget already is the blank page; no engine for it.
        m_target = QUrl();
        return;
    }
    ReportEngine* view = engine(true);
    if (!view)
        return;
    m_target = pathOrEmpty.isEmpty()
                   ? BlankPage()
                   : QUrl::fromLocalFile(QFileInfo(pathOrEmpty).absoluteFilePath());
    view->load(m_target);
}

void ReportBrowser::Refresh() {
    if (m_engine && !m_target.isEmpty())
        m_engine->reload();
}

void ReportBrowser::Print() {
    if (m_engine)
        m_engine->print();
}

void ReportBrowser::WarmUp() {
    if (m_engine || m_warmUp != WarmUpState::Idle || !m_module)
        return;
    m_warmUp = WarmUpState::WaitingToPrepare;
    // Whether the user was typing just before is not known: count the start
    // as input, so the first step comes after a pause of kQuiet at the earliest.
    m_lastInput = m_clock->now();
    qApp->installEventFilter(this);
    m_clock->callAfter(kQuiet, this, [this] { continueWhenQuiet(); });
}

void ReportBrowser::onModuleLoaded() {
    if (m_warmUp != WarmUpState::Loading)
        return;
    m_warmUp = WarmUpState::WaitingToCreate;
    continueWhenQuiet();
}

bool ReportBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (IsUserInput(event->type()))
        m_lastInput = m_clock->now();
    return QWidget::eventFilter(watched, event);
}

void ReportBrowser::continueWhenQuiet() {
    if (m_warmUp != WarmUpState::WaitingToPrepare && m_warmUp != WarmUpState::WaitingToCreate)
        return;
    if (m_engine) { // a report came first
        finishWarmUp();
        return;
    }
    const auto quietFor =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - m_lastInput);
    if (quietFor < kQuiet) {
        // The user is typing: the next step would hold the keys.
        m_clock->callAfter(kQuiet - quietFor, this, [this] { continueWhenQuiet(); });
        return;
    }
    if (m_warmUp == WarmUpState::WaitingToPrepare) {
        // Makes the shared context here, then loads the libraries on a worker.
        m_warmUp = WarmUpState::Loading;
        m_module->preload(this, [this] { onModuleLoaded(); });
        return;
    }
    if (ReportEngine* view = engine(false))
        view->prepare();
    finishWarmUp();
}

void ReportBrowser::finishWarmUp() {
    qApp->removeEventFilter(this);
    m_warmUp = WarmUpState::Done;
    emit warmedUp();
}

bool ReportBrowser::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::CursorChange)
        applyCursor();
    return handled;
}

void ReportBrowser::applyCursor() {
    if (!m_engine)
        return;
    const bool normal = !testAttribute(Qt::WA_SetCursor) || cursor().shape() == Qt::ArrowCursor;
    m_engine->showCursor(cursor(), normal);
}
