#pragma once

#include <QString>

class QWidget;

// What the watch list's controller (WatchList) asks of its window: the
// status bar, the refresh's progress, the selection, and where its boxes go.
// WatchListWindow implements it; tests hand in a recording view, so the
// controller's rules run without a window.
class WatchListView {
public:
    virtual ~WatchListView() = default;

    virtual void showStatus(const QString& text) = 0;
    virtual void showRefreshing(bool running) = 0;
    virtual void showProgress(int done, int total) = 0;
    // The requests of the day's budget left; empty: nothing to say.
    virtual void showRequestsLeft(const QString& text) = 0;
    virtual void showDatabaseReachable(bool reachable) = 0;
    virtual void enableImport(bool enabled) = 0;
    // Shows the shelf of number with its row selected and in view.
    virtual void selectNumber(const QString& number) = 0;

    // On the screen and not minimized: only then may a prompt ask the user.
    virtual bool isInFrontOfTheUser() const = 0;
    // The parent of the list's boxes while the view is shown; null when it is not.
    virtual QWidget* boxParent() = 0;
    // Shown, raised and made the active window.
    virtual void present() = 0;
    // Closed, its state kept.
    virtual void closeView() = 0;
};
