#pragma once

#include "common/clock.h"
#include "common/result.h"
#include "gui/settings.h"
#include "tracking/httpclient.h"
#include "watchlist/desktopnotices.h"
#include "watchlist/watchrecords.h"
#include "watchlist/watchrefresh.h"
#include "watchlist/watchrefreshplan.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class DesktopNoticeSender;
class Dialogs;
struct ScannedNumber;
class QWidget;
class PasswordStore;
class ServicePassword;
class WatchDatabasePassword;
class WatchList;
class WatchListView;
class WatchListWindow;
class WatchStoreThread;
class WatchTableModel;
struct WatchChange;
struct WatchItem;
struct WatchRow;

// What the watch list takes from the program.
struct WatchListServices {
    Dialogs* dialogs = nullptr; // not owned; outlives the list
    // The secret of the list's service (watch/service) for this run, the
    // token or the API account's password: the search's when the search
    // asks the same service, so one run asks once; asked for at each
    // refresh, because a change of the account in the settings replaces it.
    std::function<ServicePassword&()> password;
    Settings settings;
    HttpLimits httpLimits;
    // The list's database file and the file that keeps its window's state,
    // asked for when first needed: the program's start touches neither.
    std::function<QString()> databasePath;
    // Where a shared list's password is remembered (user@host), made when
    // the server first asks for one; empty or null: nowhere.
    std::function<std::shared_ptr<PasswordStore>()> keyring;
    std::function<QString()> stateFile;
    // Shows report lines in the main window's report view.
    std::function<void(const QStringList&)> showReport;
    QWidget* mainWindow = nullptr; // the parent of boxes while the list window is closed
    // Opens the program's settings window; empty: the menu entry does nothing.
    std::function<void()> openSettings;
    // Makes the list's view at the first ShowWindow; empty: the list window
    // (MakeWatchListWindow), its commands connected to the list.
    std::function<std::unique_ptr<WatchListView>(WatchList&)> makeView;
};

// The watch list behind its window and the main window's two buttons: the
// store (on its own thread), the table model, the refresh on demand and on
// the timer, and the report of one item in the main window.
class WatchList final : public QObject {
    Q_OBJECT

public:
    explicit WatchList(WatchListServices services, const Clock& clock = SystemClock::instance(),
                       QObject* parent = nullptr);
    // Stops a refresh under way, then closes the store after its queued work.
    ~WatchList() override;

    // Opens an existing list's file on the store's thread and reads its rows
    // ahead of the window, so the window paints them as it opens (and reads
    // them anew behind them). A missing file is not made, and a failure
    // waits for the window to say it.
    void Prepare();
    // "Отслеживать": the number in the main window's box goes on the list; a
    // number whose check digit does not hold only when the user agrees.
    void AddFromBox(const QString& text);
    // "Мои отправления": the window, made at the first call.
    void ShowWindow();
    // The program is closing: the window goes with its state kept.
    void CloseWindow();
    // Every active item, or those due by watch/interval_minutes.
    void RefreshAll();
    void RefreshDue();
    // Settings changed in the settings window: the next refresh and the
    // timer use them. The list's file changes at the next start.
    void UseSettings(const Settings& settings);
    void StopRefresh();

    // The list window when the view is one (tests and benchmarks drive it).
    WatchListWindow* window() const;
    WatchListView* view() const { return m_view.get(); }
    WatchTableModel& model() const { return *m_model; }
    bool refreshing() const { return m_refresh != nullptr; }

signals:
    // The rows were read from the store and are in the model.
    void rowsLoaded();
    // A refresh ended and its rows are in the model.
    void refreshFinished(const WatchRefreshSummary& summary);

public:
    // The list window's commands (WatchListView's user asks for them).
    // Splits the add box's text: the number, then its name.
    void addFromListWindow(const QString& text);
    void remove(const QStringList& numbers);
    void setArchived(const QStringList& numbers, bool archived);
    void rename(const QString& number, const QString& name);
    void markSeen(const QString& number);
    void showReport(const QString& number);
    void importFile();
    void importClipboard();
    void exportCsv();
    void openSettings();
    // The parent of the list's boxes: the view while it is shown, else the
    // main window.
    QWidget* boxParent() const;
    Dialogs& dialogs() const { return m_dialogs; }

private:
    enum class AddOrigin { MainWindow, ListWindow };
    void add(const QString& number, const QString& name, AddOrigin origin);
    // Adds the numbers found; those whose check digit does not hold only when
    // the user agrees.
    void importNumbers(const QList<ScannedNumber>& found);
    // Runs scan off the window's thread, then imports what it found.
    void scanForImport(std::function<Result<QList<ScannedNumber>>()> scan);
    // The whole list read again after the server was away, with a notice
    // for each change another program's refresh found meanwhile.
    void reloadTellingChanges();
    void reload(const QString& select = {});
    void reloadAfterTimer();
    // The rows into the model, with the first operations' times known so far;
    // those not known are read when withFirstEvents.
    void applyRows(QList<WatchRow> rows, const QString& select, bool withFirstEvents);
    void loadFirstEventTimes(const QStringList& numbers);
    void startTimer();
    // Another program committed a change to the shared list: the rows it
    // concerns are read again, and a change its refresh found is shown as a
    // desktop notice.
    void changeArrived(const WatchChange& change);
    void readChanges();
    // Other programs' changes heard and not read yet: for each item, and for
    // "all", whether every one of them came from a program on this desktop,
    // which shows the notices of what it found itself.
    struct PendingChanges {
        QHash<QString, bool> numbers;
        bool all = false;
        bool allFromHere = true;

        bool isEmpty() const { return !all && numbers.isEmpty(); }
        // Whether the read's news of number is this desktop's already.
        bool fromHere(const QString& number) const;
    };
    // items: those of numbers still on the list; all of them without numbers.
    void applyFreshChanges(QList<WatchItem> items, std::optional<QStringList> numbers,
                           const PendingChanges& heard, quint64 editsBefore);
    void applyChanges(const QList<WatchItem>& items, const std::optional<QStringList>& numbers,
                      const PendingChanges& heard);
    // The server went away (the rows stay) or is back (they are read anew).
    void databaseReachable(bool reachable);
    // The shared list's server turned the login away: the keyring's
    // password, else one asked once in the list window.
    void loginRefused(const Failure& failure);
    // A failure a status line would show; the window's label already says
    // when the server is away.
    void storeStatus(const QString& failure);
    // The login waits for a password nobody was asked for: the next read
    // tries again, and may ask.
    void retryLogin();
    // freshFor: items checked that recently (by any program on the list) are
    // left alone.
    void startRefresh(const QStringList& numbers, bool asked,
                      std::chrono::minutes freshFor = std::chrono::minutes::zero());
    // asked: the user started it, and may be asked for a password again.
    void refreshFinishedWith(const WatchRefreshSummary& summary, const QStringList& numbers,
                             bool asked);
    // The list's changes as desktop notices, when watch/notices is on; a
    // change this program gave a notice for already gives none again.
    void announceChanges(const WatchRefreshSummary& summary);
    // The refresh as the settings of now choose it.
    WatchRefreshPlan refreshPlan() const;
    // The day's requests left, read from the list, in the window's status bar.
    void showRequestsLeft();
    // The list window is open and not minimised: a box or a prompt now is
    // an answer to what the user is doing.
    bool inFrontOfTheUser() const;
    void showStoreFailure(const Failure& failure);
    void status(const QString& text);
    WatchStoreThread& store();

    WatchListServices m_services;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    QTimer m_timer;
    std::unique_ptr<WatchTableModel> m_model;
    std::unique_ptr<WatchListView> m_view;
    QHash<QString, QDateTime> m_firstEventTimes; // of items read so far
    std::unique_ptr<WatchRefresh> m_refresh;
    std::unique_ptr<DesktopNoticeSender> m_notices; // made at the first notice
    QString m_unseenStatus;                         // said while no window was there to show it
    bool m_reachable = true;
    // A shared list's login, used on this thread; its store thread is handed
    // each password to try.
    std::unique_ptr<WatchDatabasePassword> m_login;
    bool m_loginWaiting = false; // refused, and nobody asked yet: the window asks
    bool m_loginAsked = false;   // asked since the window last opened
    QString m_refusalShown;      // the refusal loginRefused just put in a box
    // Other programs' changes not read yet, and whether one is being read.
    PendingChanges m_changed;
    bool m_readingChanges = false;
    // This window's own edits of rows (a name, a seen mark), counted as they
    // go to the store thread: a read posted before an edit ran before it, and
    // its row of that item is the one before the edit.
    quint64 m_editsPosted = 0;
    QHash<QString, quint64> m_lastEditOf;
    // The items as shown when the server went away, to tell what other
    // desks found meanwhile once it is back.
    std::optional<QList<WatchItem>> m_rowsBeforeOutage;
    // The last operation of each item whose notice was given here: its own
    // refresh and the read of another's change may both find it.
    RefreshAnnouncer m_announcer;
    // Last: its thread is joined before anything it reports to goes.
    std::unique_ptr<WatchStoreThread> m_store;
};
