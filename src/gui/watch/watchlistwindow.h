#pragma once

#include "gui/watch/watchlistview.h"
#include "watchlist/watchrecords.h"

#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class WatchListFilter;
class WatchTableModel;

// The watch list's window: the active items and the archive in two tabs of
// one table model, a filter box, a box to add numbers, the commands in a
// menu and a toolbar, the counts and the refresh's progress in the status
// bar. It says what the user asked for through its signals; the WatchList
// does it. Its size, column widths and sort order are kept in stateFile.
class WatchListWindow final : public QMainWindow, public WatchListView {
    Q_OBJECT

public:
    WatchListWindow(WatchTableModel& model, QString stateFile, QWidget* parent = nullptr);
    ~WatchListWindow() override;

    // The numbers selected on the shelf on view.
    QStringList selectedNumbers() const;
    WatchShelf currentShelf() const;
    // Shows the shelf of number with its row selected and in view.
    void selectNumber(const QString& number) override;

    void showRefreshing(bool running) override;
    void showProgress(int done, int total) override;
    void showStatus(const QString& text) override;
    // The requests of the day's budget left, beside the counts.
    void showRequestsLeft(const QString& text) override;
    // Whether the list's database server answers; the rows stay either way.
    void showDatabaseReachable(bool reachable) override;
    // The import commands, when the program has them.
    void enableImport(bool enabled) override;

    bool isInFrontOfTheUser() const override { return isVisible() && !isMinimized(); }
    QWidget* boxParent() override { return isVisible() ? this : nullptr; }
    void present() override;
    void closeView() override { close(); }

signals:
    // Text typed into the add box: a number, then its name.
    void addRequested(const QString& text);
    void removeRequested(const QStringList& numbers);
    void refreshRequested();
    void stopRequested();
    void archiveRequested(const QStringList& numbers, bool archived);
    void importFileRequested();
    void importClipboardRequested();
    void exportRequested();
    void settingsRequested();
    void reportRequested(const QString& number);
    void seen(const QString& number);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    QTableView* createView(WatchListFilter* filter);
    void updateCounts();
    void updateActions();
    void markSelectionSeen(QTableView* view);
    QTableView* currentView() const;
    void saveState() const;
    void restoreState();

    WatchTableModel& m_model;
    const QString m_stateFile;
    WatchListFilter* m_activeFilter = nullptr;
    WatchListFilter* m_archiveFilter = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTableView* m_activeView = nullptr;
    QTableView* m_archiveView = nullptr;
    QLineEdit* m_filterBox = nullptr;
    QLineEdit* m_addBox = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_requestsLeft = nullptr;
    QLabel* m_databaseState = nullptr;
    QAction* m_add = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_archive = nullptr;
    QAction* m_unarchive = nullptr;
    QAction* m_importFile = nullptr;
    QAction* m_importClipboard = nullptr;
    QAction* m_export = nullptr;
    QStringList m_selectionBeforeReset;
    bool m_refreshing = false;
};
