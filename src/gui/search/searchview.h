#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the search controller asks of the window: the number box and its
// history list, the Print button, the busy panel, the cursors and the report
// view. MainWindow implements it; the controller knows no widget.
class SearchView {
public:
    virtual ~SearchView() = default;

    virtual QString numberText() const = 0;
    virtual void setNumberText(const QString& text) = 0;
    // The history list of the number box, top first.
    virtual QStringList historyEntries() const = 0;
    // Replaces the history list; the box then shows numberText.
    virtual void showHistory(const QStringList& entries, const QString& numberText) = 0;

    // Print is on when enabled and no search runs.
    virtual void setPrintEnabled(bool enabled) = 0;
    // While a search runs the window takes no new number, no search and no
    // print (the report on view is the last search's, not this one's);
    // afterwards all comes back and the number box has the focus.
    virtual void showSearching(bool searching) = 0;
    // The panel centred on the window, raised and shown with text.
    virtual void showPanel(const QString& text) = 0;
    virtual void setPanelText(const QString& text) = 0;
    virtual void hidePanel() = 0;
    // The panel with text saying the service's settings or the account are
    // missing; a window offers there to open its settings.
    virtual void showAccountMissing(const QString& text) { showPanel(text); }
    // The wait cursor on the search controls (and the report view), or their
    // normal ones.
    virtual void showWaitCursors() = 0;
    virtual void restoreCursors(bool includeReportView) = 0;

    // Points the report view at the page written at path.
    virtual void showReportFile(const QString& path) = 0;
    // Sends the report view to an empty address.
    virtual void emptyReportView() = 0;
    virtual void printReport() = 0;

    // The parent of the boxes the search shows.
    virtual QWidget* boxParent() = 0;
};
