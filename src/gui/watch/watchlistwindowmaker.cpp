/*
 * Builds the window and wires its signals to the list's methods, so that neither class has to know
 * how the other is connected. Each signal except stopRequested passes through the guarded wrapper.
 * The list is the context object of the connections, so they end when either the window or the
 * list is destroyed.
 */
#include "gui/watch/watchlistwindowmaker.h"

#include "gui/errorguard.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistwindow.h"

std::unique_ptr<WatchListView> MakeWatchListWindow(WatchList& list, const QString& stateFile) {
    // The window has no parent, so the returned pointer is its only owner. It refers to the list's
    // model and must not outlive it.
    auto window = std::make_unique<WatchListWindow>(list.model(), stateFile);
    WatchListWindow* const shown = window.get();
    // Wraps a handler in a callable that takes whatever arguments the signal brings. The handler
    // is copied into it, since guarded's own parameter is gone when the signal comes; the box
    // parent is asked for at each call, because it depends on whether the window is shown then.
    const auto guarded = [&list](auto handler) {
        return [&list, handler](auto&&... arguments) {
            RunGuarded(list.dialogs(), list.boxParent(), [&] { handler(arguments...); });
        };
    };
    QObject::connect(shown, &WatchListWindow::addRequested, &list,
                     guarded([&list](const QString& text) { list.addFromListWindow(text); }));
    QObject::connect(shown, &WatchListWindow::removeRequested, &list,
                     guarded([&list](const QStringList& numbers) { list.remove(numbers); }));
    QObject::connect(shown, &WatchListWindow::archiveRequested, &list,
                     guarded([&list](const QStringList& numbers, bool archived) {
                         list.setArchived(numbers, archived);
                     }));
    QObject::connect(shown, &WatchListWindow::refreshRequested, &list,
                     guarded([&list] { list.RefreshAll(); }));
    QObject::connect(shown, &WatchListWindow::stopRequested, &list,
                     [&list] { list.StopRefresh(); });
    QObject::connect(shown, &WatchListWindow::reportRequested, &list,
                     guarded([&list](const QString& number) { list.showReport(number); }));
    QObject::connect(shown, &WatchListWindow::importFileRequested, &list,
                     guarded([&list] { list.importFile(); }));
    QObject::connect(shown, &WatchListWindow::importClipboardRequested, &list,
                     guarded([&list] { list.importClipboard(); }));
    QObject::connect(shown, &WatchListWindow::exportRequested, &list,
                     guarded([&list] { list.exportCsv(); }));
    QObject::connect(shown, &WatchListWindow::settingsRequested, &list,
                     guarded([&list] { list.openSettings(); }));
    QObject::connect(shown, &WatchListWindow::seen, &list,
                     guarded([&list](const QString& number) { list.markSeen(number); }));
    return window;
}
