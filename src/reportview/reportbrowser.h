#pragma once

#include "common/clock.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class LibraryLoader;
class QPrinter;
class ReportEngine;

// The report view. A light widget that paints a blank page;
// the browser engine behind it comes from the program module and is created
// the first time a document is navigated to, or earlier by WarmUp(), so the
// window neither links nor waits for it at start.
//
// The engine is locked down: an off-the-record profile, no access from the
// page to other local files, no windows, no navigation away from the document
// the program loads, no request but for images on the service host. The
// page's own alerts go to the handler its window sets.
class ReportBrowser final : public QWidget {
    Q_OBJECT

public:
    // Makes the printer a print goes to; nullptr means there is none.
    using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;

    explicit ReportBrowser(QWidget* parent = nullptr);
    ~ReportBrowser() override;

    // The module the engine comes from (not owned; outlives this widget).
    // Its first load, whoever asks for it, makes the shared graphics context.
    void setModule(LibraryLoader* module);
    // Shows an alert of the page's own script; without one alerts are dropped.
    using AlertHandler = std::function<void(const QString& text)>;
    void setAlertHandler(AlertHandler handler) { m_alertHandler = std::move(handler); }
    // Shows why a report cannot be shown (the module cannot be loaded).
    using FailureHandler = std::function<void(const QString& text)>;
    void setFailureHandler(FailureHandler handler) { m_failureHandler = std::move(handler); }
    // Host (with an optional ":port") the report's images may come from.
    void setServiceHost(const QString& host);
    // Silent: the view answers its own confirm and prompt boxes and file
    // pickers itself, showing nothing. The page's alert is not one of them.
    void setSilent(bool silent);
    bool silent() const { return m_silent; }
    // Replaces the default printer (tests print into a file this way).
    void setPrinterSource(PrinterSource source);
    // Emits reportPainted() after each load (for the benchmarks).
    void setReportPaints(bool on);
    // The clock the warm-up's quiet time is counted on (not owned; outlives
    // this widget). The system clock unless a test sets its own.
    void setClock(const Clock& clock) { m_clock = &clock; }

    // Begins loading the file at a file-system path; an empty path shows a
    // blank page. Returns at once. A module that cannot be loaded goes to the
    // failure handler and the view stays blank.
    void Navigate(const QString& pathOrEmpty);
    // Shows the current content of the document: right after Navigate the
    // load in flight already reads the file anew, so the two make one load.
    void Refresh();
    // Prints what the view shows on the printer without a dialog. Nothing
    // shown: nothing happens; still loading: prints once loaded; a print
    // running: ignored; no printer: nothing happens.
    void Print();

    // Gets the engine ready before it is needed, once: makes the shared
    // graphics context, loads the module on a worker thread, creates the
    // engine and starts its page process on a blank page. The two steps that
    // hold the window's thread wait until no key or mouse input has come for
    // a moment. Failures stay silent here; the first report shows them.
    void WarmUp();
    bool warmingUp() const {
        return m_warmUp != WarmUpState::Idle && m_warmUp != WarmUpState::Done;
    }

    bool hasView() const { return m_engine != nullptr; }
    // The engine's widget (a QWebEngineView inside it), or nullptr.
    QWidget* engineWidget() const;
    // Address of the document the program last sent the view to.
    QUrl currentUrl() const { return m_target; }
    bool isLoading() const;
    bool isPrinting() const;
    bool printPending() const;

signals:
    void loadFinished(bool ok);
    void printStarted();
    void printFinished(bool ok);
    void reportPainted();
    void warmedUp();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class WarmUpState { Idle, WaitingToPrepare, Loading, WaitingToCreate, Done };

    ReportEngine* engine(bool showFailure);
    void applyCursor();
    void onModuleLoaded();
    void continueWhenQuiet();
    void finishWarmUp();

    LibraryLoader* m_module = nullptr;
    AlertHandler m_alertHandler;
    FailureHandler m_failureHandler;
    QString m_serviceHost;
    bool m_silent = true;
    bool m_reportPaints = false;
    PrinterSource m_printerSource;

    ReportEngine* m_engine = nullptr; // child of this widget
    QUrl m_target;

    const Clock* m_clock = &SystemClock::instance();
    WarmUpState m_warmUp = WarmUpState::Idle;
    Clock::TimePoint m_lastInput; // the last key or mouse input while waiting
};
