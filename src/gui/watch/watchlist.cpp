/*
 * Connects the watch list's view and table model with the store, which works on its own thread.
 * Work is posted as two functions: one runs on the WatchStore there, the other takes its Result
 * back here, so code after a post must not count on the answer. Rows read go through applyRows
 * into the model, and missing first event times follow in a second read. Failures of what the user
 * asked for go to showStoreFailure, those of background work to storeStatus, and a refused login
 * to loginRefused, which may prompt and then reads the rows again.
 */
#include "gui/watch/watchlist.h"

#include "common/apppaths.h"
#include "common/trim.h"
#include "gui/dialogs.h"
#include "gui/errorguard.h"
#include "gui/search/searchcontroller.h"
#include "gui/servicepassword.h"
#include "gui/watch/watchdatabaselogin.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistreads.h"
#include "gui/watch/watchlistview.h"
#include "gui/watch/watchlistwindow.h"
#include "gui/watch/watchlistwindowmaker.h"
#include "gui/watch/watchreport.h"
#include "gui/watch/watchtablemodel.h"
#include "tracking/checkdigit.h"
#include "watchlist/desktopnotices.h"
#include "watchlist/desktopnoticesender.h"
#include "watchlist/importread.h"
#include "watchlist/numberscan.h"
#include "watchlist/watchadding.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchcsv.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchrefresh.h"
#include "watchlist/watchrefreshplan.h"
#include "watchlist/watchstorethread.h"
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

namespace {

QString removeQuestion(const QStringList& numbers) {
    if (numbers.size() == 1)
        return QStringLiteral("Удалить отправление %1 из списка отслеживания?")
            .arg(numbers.first());
    return QStringLiteral("Удалить из списка отслеживания выбранные отправления (%1)?")
        .arg(numbers.size());
}

} // namespace

// m_dialogs is taken from m_services, not from the moved-from parameter, so m_services must stay
// declared before it.
WatchList::WatchList(WatchListServices services, const Clock& clock, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_dialogs(*m_services.dialogs),
      m_clock(clock), m_model(std::make_unique<WatchTableModel>(clock)) {
    Q_ASSERT(m_services.dialogs && m_services.password);
    connect(m_model.get(), &WatchTableModel::renameRequested, this, &WatchList::rename);
    // Accuracy to the second is enough for an interval counted in minutes.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { RunGuarded(m_dialogs, boxParent(), [this] { RefreshDue(); }); });
    startTimer();
}

void WatchList::UseSettings(const Settings& settings) {
    const bool intervalChanged =
        settings.watch.intervalMinutes != m_services.settings.watch.intervalMinutes;
    // The list's file stays the one opened at start: its rows and a refresh
    // under way belong to it.
    const QString keptDatabase = m_services.settings.watch.databasePath;
    m_services.settings = settings;
    m_services.settings.watch.databasePath = keptDatabase;
    // A restart begins the wait anew, so saving other settings must not cause one, or it would put
    // off the next refresh.
    if (intervalChanged)
        startTimer();
}

void WatchList::startTimer() {
    m_timer.stop();
    const int minutes = m_services.settings.watch.intervalMinutes;
    // Zero or less means no timed refresh; the stop above has already ended a running timer.
    if (minutes <= 0)
        return;
    m_timer.setInterval(std::chrono::minutes(minutes));
    m_timer.start();
}

WatchList::~WatchList() {
    // Left to the members' own order, the store, declared last, would go before the refresh.
    m_refresh.reset();
    m_store.reset();
}

WatchStoreThread& WatchList::store() {
    if (!m_store) {
        const QString location = m_services.databasePath();
        // Only a shared list gets a login. For a SQLite file, or a location that does not parse,
        // m_login stays null, and the login code tests for that.
        if (const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
            address && address->kind != SqlDatabaseKind::Sqlite)
            m_login = std::make_unique<WatchDatabasePassword>(*address, m_services.keyring);
        // The login is made before the thread because the thread takes its first password from it.
        m_store = std::make_unique<WatchStoreThread>(location, m_clock,
                                                     m_login ? m_login->password() : QString());
        m_store->watch(
            this,
            [this](const WatchChange& change) {
                RunGuarded(m_dialogs, boxParent(), [&] { changeArrived(change); });
            },
            [this](bool reachable) {
                RunGuarded(m_dialogs, boxParent(), [&] { databaseReachable(reachable); });
            },
            [this](const Failure& failure) {
                RunGuarded(m_dialogs, boxParent(), [&] { loginRefused(failure); });
            });
    }
    return *m_store;
}

void WatchList::loginRefused(const Failure& failure) {
    if (!m_login)
        return;
    // True when the login has another password to try without asking, such as the keyring's.
    bool another = m_login->refused(failure);
    if (!another && m_login->wantsPassword()) {
        // Only in front of the user: the start's and a timer's work never put
        // the prompt up, the window asks when it opens.
        if (!inFrontOfTheUser()) {
            m_loginWaiting = true;
            return;
        }
        // Sets the flag while testing it: the first refusal prompts, and a wrong answer to that
        // prompt ends in the error box below instead of a second prompt. An accepted login or
        // retryLogin clears it.
        if (!std::exchange(m_loginAsked, true))
            another = AskWatchDatabasePassword(*m_login, m_dialogs, boxParent());
    }
    if (!another) {
        // Reached when the prompt was cancelled, was already used, or no password is wanted. The
        // next ShowWindow sees the flag and tries again.
        m_loginWaiting = true;
        if (inFrontOfTheUser()) {
            m_dialogs.error(boxParent(), ApplicationTitle(), failure.message);
            // Only for the answers already on their way, which this box
            // speaks for; the next action's failure has its own box.
            m_refusalShown = failure.message;
            QMetaObject::invokeMethod(
                this, [this] { m_refusalShown.clear(); }, Qt::QueuedConnection);
        }
        return;
    }
    // Cleared before the read is posted, because a new refusal comes back through this method and
    // may set it again.
    m_loginWaiting = false;
    m_store->usePassword(m_login->password());
    // Reading the rows is what tries the new password, and it also fills the window if the server
    // takes it.
    store().post<QList<WatchRow>>(this, &ReadListRows, [this](const Result<QList<WatchRow>>& read) {
        // Refused again: told through loginRefused once more.
        if (!read) {
            if (!IsLoginRefusal(read.failureKind()))
                storeStatus(read.error());
            return;
        }
        // Written to the keyring now that the server took it.
        m_login->accepted();
        m_loginAsked = false;
        applyRows(*read, {}, true);
    });
}

void WatchList::storeStatus(const QString& failure) {
    if (m_reachable)
        status(failure);
}

QWidget* WatchList::boxParent() const {
    if (m_view)
        if (QWidget* shown = m_view->boxParent())
            return shown;
    return m_services.mainWindow;
}

// Without a view just the latest text is kept; ShowWindow hands it over and empties it.
void WatchList::status(const QString& text) {
    if (m_view)
        m_view->showStatus(text);
    else
        m_unseenStatus = text; // a timer's refresh with the window never opened
}

void WatchList::showStoreFailure(const Failure& failure) {
    // A refused login in front of the user is loginRefused's to tell: it asks
    // for the password, or says why not, once. After that (the prompt
    // cancelled) each action that fails says so, or it would seem done.
    if (m_login && inFrontOfTheUser() && IsLoginRefusal(failure.kind)) {
        // While m_loginWaiting is false, loginRefused still has the matter in hand. Once it is
        // true, a failure with the text just shown is swallowed one time: the exchange empties
        // m_refusalShown, so the next equal failure gets its own box.
        if (!m_loginWaiting || std::exchange(m_refusalShown, QString()) == failure.message)
            return;
    }
    m_dialogs.error(boxParent(), ApplicationTitle(), failure.message);
}

bool WatchList::inFrontOfTheUser() const {
    return m_view && m_view->isInFrontOfTheUser();
}

// Null before the first ShowWindow, and also when makeView supplied a view of another type.
WatchListWindow* WatchList::window() const {
    return dynamic_cast<WatchListWindow*>(m_view.get());
}

void WatchList::openSettings() {
    if (m_services.openSettings)
        m_services.openSettings();
}

void WatchList::Prepare() {
    if (m_store || !WatchListIsThere(m_services.databasePath()))
        return;
    // The last argument of applyRows leaves unknown first event times unread here; the reload in
    // ShowWindow fetches them.
    store().post<QList<WatchRow>>(this, &ReadListRows, [this](const Result<QList<WatchRow>>& read) {
        // The window, once open, reads the rows anew and says what failed.
        if (read && !m_view)
            applyRows(*read, {}, false);
    });
}

void WatchList::ShowWindow() {
    if (!m_view) {
        m_view = m_services.makeView ? m_services.makeView(*this)
                                     : MakeWatchListWindow(*this, m_services.stateFile());
        // Refreshes, outages and status texts may all have come before the view existed, so it is
        // brought up to date by hand.
        m_view->enableImport(true);
        m_view->showRefreshing(refreshing());
        m_view->showDatabaseReachable(m_reachable);
        if (!m_unseenStatus.isEmpty())
            m_view->showStatus(std::exchange(m_unseenStatus, QString()));
        // Must come before reload, so that the read runs with the login's current password and a
        // refusal may prompt again.
        retryLogin();
        reload();
        showRequestsLeft();
    } else {
        // Opened again after a password was not given: the reads ask anew.
        if (m_loginWaiting) {
            retryLogin();
            reload();
        }
    }
    m_view->present();
}

void WatchList::retryLogin() {
    if (!m_loginWaiting || !m_store || !m_login)
        return;
    m_loginWaiting = false;
    m_loginAsked = false;
    m_store->usePassword(m_login->password());
}

void WatchList::CloseWindow() {
    // The view object stays in m_view, so a later ShowWindow presents the same one.
    if (m_view)
        m_view->closeView();
}

void WatchList::reload(const QString& select) {
    store().post<QList<WatchRow>>(this, &ReadListRows,
                                  [this, select](const Result<QList<WatchRow>>& read) {
                                      // The window says the server is away,
                                      // and keeps its rows.
                                      if (!read && !m_reachable)
                                          return;
                                      // A refused login arrives here as well; showStoreFailure
                                      // decides whether it has been told already.
                                      if (!read)
                                          return showStoreFailure(read.failure());
                                      applyRows(*read, select, true);
                                  });
}

void WatchList::reloadAfterTimer() {
    // Nobody asked: a failure waits in the status bar instead of a box.
    store().post<QList<WatchRow>>(this, &ReadListRows, [this](const Result<QList<WatchRow>>& read) {
        if (!read)
            return storeStatus(read.error());
        applyRows(*read, {}, true);
    });
}

// Fills in the times already cached before the model gets the rows, so a reload does not lose
// them. With rows A, B and C and only A cached, A is complete at once and one further read asks
// for B and C.
void WatchList::applyRows(QList<WatchRow> rows, const QString& select, bool withFirstEvents) {
    QStringList unknown;
    for (WatchRow& row : rows) {
        const auto known = m_firstEventTimes.constFind(row.item.number);
        if (known != m_firstEventTimes.constEnd())
            row.firstEventAt = *known;
        else
            unknown.append(row.item.number);
    }
    m_model->setRows(std::move(rows));
    // The number can be selected only after setRows, as it may have just been added.
    if (m_view && !select.isEmpty())
        m_view->selectNumber(select);
    // Listeners get the rows now; first event times still unknown arrive later without another
    // rowsLoaded.
    emit rowsLoaded();
    if (withFirstEvents && !unknown.isEmpty())
        loadFirstEventTimes(unknown);
}

void WatchList::loadFirstEventTimes(const QStringList& numbers) {
    store().post<QHash<QString, QDateTime>>(
        this, [numbers](WatchStore& store) { return ReadFirstEventTimes(store, numbers); },
        [this](const Result<QHash<QString, QDateTime>>& read) {
            if (!read)
                return storeStatus(read.error());
            // A number missing from the answer stays out of the cache and is asked for again at
            // the next full reload.
            m_firstEventTimes.insert(*read);
            m_model->setFirstEventTimes(*read);
        });
}

void WatchList::AddFromBox(const QString& text) {
    // The whole text is taken as the number here; no name is split off.
    add(WatchNumber(text), QString(), AddOrigin::MainWindow);
}

void WatchList::addFromListWindow(const QString& text) {
    const QString trimmed = Trim(text);
    // Splits at the first blank: "123 old radio" has it at index 3, giving 123 and the name "old
    // radio". Without a blank the name is empty. Trimming first keeps a leading blank from making
    // the number empty.
    const qsizetype blank = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    add(WatchNumber(blank < 0 ? trimmed : trimmed.left(blank)),
        blank < 0 ? QString() : trimmed.mid(blank).trimmed(), AddOrigin::ListWindow);
}

void WatchList::add(const QString& number, const QString& name, AddOrigin origin) {
    QWidget* parent = origin == AddOrigin::MainWindow ? m_services.mainWindow : boxParent();
    // The store is reached only with a valid number or with a wrong check digit the user agreed
    // to.
    switch (CheckWatchNumber(number)) {
    case WatchNumberVerdict::Empty:
        m_dialogs.message(parent, ApplicationTitle(), SearchTexts::EmptyNumber());
        return;
    case WatchNumberVerdict::WrongLength:
        m_dialogs.message(parent, ApplicationTitle(), SearchTexts::WrongNumber());
        return;
    case WatchNumberVerdict::NotANumber:
        m_dialogs.message(parent, ApplicationTitle(), NotANumberSentence(number));
        return;
    case WatchNumberVerdict::WrongCheckDigit:
        if (!m_dialogs.confirm(parent, ApplicationTitle(), WrongCheckDigitQuestion(number)))
            return;
        break;
    case WatchNumberVerdict::Valid:
        break;
    }
    store().post<bool>(
        this, [number, name](WatchStore& store) { return store.Add(number, name); },
        [this, number, origin, parent](const Result<bool>& added) {
            if (!added)
                return showStoreFailure(added.failure());
            // The result has three outcomes: a failure, true for a number newly added, and false
            // for one already on the list, which is no error.
            const QString text =
                *added
                    ? QStringLiteral("Отправление %1 добавлено в список отслеживания.").arg(number)
                    : QStringLiteral("Отправление %1 уже есть в списке отслеживания.").arg(number);
            if (origin == AddOrigin::MainWindow)
                m_dialogs.message(parent, ApplicationTitle(), text);
            else
                status(text);
            // Done for a number already listed too, so that its row is selected.
            if (m_view)
                reload(number);
        });
}

void WatchList::remove(const QStringList& numbers) {
    if (numbers.isEmpty() ||
        !m_dialogs.confirm(boxParent(), ApplicationTitle(), removeQuestion(numbers)))
        return;
    store().post<bool>(
        this,
        [numbers](WatchStore& store) -> Result<bool> {
            // Stops at the first failure and undoes nothing here: if B fails among A, B and C, A
            // has been removed and C was not tried. The answer below therefore reloads after a
            // failure too.
            for (const QString& number : numbers)
                if (const Result<bool> removed = store.Remove(number); !removed)
                    return removed;
            return true;
        },
        [this, numbers](const Result<bool>& removed) {
            if (!removed)
                showStoreFailure(removed.failure());
            // Forgotten even for numbers that a failure left on the list; the reload finds those
            // unknown and reads their times again. A number added anew later does not inherit an
            // old time.
            for (const QString& number : numbers)
                m_firstEventTimes.remove(number);
            reload();
        });
}

void WatchList::setArchived(const QStringList& numbers, bool archived) {
    store().post<bool>(
        this,
        [numbers, archived](WatchStore& store) -> Result<bool> {
            // As in remove, numbers before a failure stay moved, and the reload shows which.
            for (const QString& number : numbers)
                if (const Result<bool> moved = store.SetArchived(number, archived); !moved)
                    return moved;
            return true;
        },
        [this](const Result<bool>& moved) {
            if (!moved)
                showStoreFailure(moved.failure());
            reload();
        });
}

void WatchList::rename(const QString& number, const QString& name) {
    // Counted before the post: if the count goes from 4 to 5, a read that noted 4 was posted
    // earlier and may still carry the old name.
    m_lastEditOf.insert(number, ++m_editsPosted);
    store().post<bool>(
        this, [number, name](WatchStore& store) { return store.Rename(number, name); },
        [this](const Result<bool>& renamed) {
            if (renamed)
                return;
            showStoreFailure(renamed.failure());
            // Puts the stored name back in the table after a rename that did not happen.
            reload();
        });
}

void WatchList::markSeen(const QString& number) {
    // The row changes at once, without waiting for the store. If the store then fails, the mark is
    // not taken back here and the user sees at most a status text.
    m_model->markSeen(number);
    m_lastEditOf.insert(number, ++m_editsPosted);
    store().post<bool>(
        this, [number](WatchStore& store) { return store.MarkSeen(number); },
        [this](const Result<bool>& marked) {
            if (!marked)
                storeStatus(marked.error());
        });
}

void WatchList::showReport(const QString& number) {
    // The report is built from the events already stored, without asking the service, so an item
    // not refreshed yet may have none.
    store().post<QList<WatchEvent>>(
        this, [number](WatchStore& store) { return store.Events(number); },
        [this, number](const Result<QList<WatchEvent>>& events) {
            if (!events)
                return showStoreFailure(events.failure());
            if (events->isEmpty()) {
                status(QStringLiteral("Об отправлении %1 сведений еще нет: обновите список.")
                           .arg(number));
                return;
            }
            RunGuarded(m_dialogs, boxParent(), [&] {
                m_services.showReport(
                    WatchItemReport(number, *events, m_services.settings.service.apiUrl));
            });
        });
}
