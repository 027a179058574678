#pragma once

#include <QCursor>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QPrinter;

// The browser engine behind the report view, made by the program module
// (Qt WebEngine and printing live there). The window's own ReportBrowser
// hosts it: this class is all the two share, so it uses Qt Core and Widgets
// types only and carries no meta-object of its own.
//
// Whenever it changes, raise kProgramModuleInterface (module/moduleinterface.h): a module built for
// another interface is refused instead of being called.
class ReportEngine : public QWidget {
public:
    // Makes the printer a print goes to; nullptr means there is none.
    using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;

    // What the engine tells its host.
    struct Hooks {
        std::function<void(bool ok)> loadFinished; // the last document asked for
        std::function<void()> printStarted;
        std::function<void(bool ok)> printFinished;
        std::function<void(const QString& text)> alert; // the page's own script alert
        std::function<void()> painted;                  // a frame of the loaded document was drawn
    };

    using QWidget::QWidget;

    virtual void setHooks(Hooks hooks) = 0;
    // Host (with an optional ":port") the report's images may come from.
    virtual void setServiceHost(const QString& host) = 0;
    virtual void setSilent(bool silent) = 0;
    // An empty source means the default printer.
    virtual void setPrinterSource(PrinterSource source) = 0;
    // Name of the print job when the document has no title.
    virtual void setDocumentName(const QString& name) = 0;
    // Reports painted() after each finished load (the benchmarks ask for it).
    virtual void setReportPaints(bool on) = 0;

    // Starts the engine's own processes on a blank page, reporting nothing.
    virtual void prepare() = 0;
    // Begins loading url: a file URL or about:blank.
    virtual void load(const QUrl& url) = 0;
    // Shows the current content of the document loaded last.
    virtual void reload() = 0;
    // Prints the loaded document; still loading: prints once loaded.
    virtual void print() = 0;
    virtual bool isLoading() const = 0;
    virtual bool isPrinting() const = 0;
    virtual bool printPending() const = 0;
    // The cursor over the page; normal gives the page its own cursors back.
    virtual void showCursor(const QCursor& cursor, bool normal) = 0;
};
