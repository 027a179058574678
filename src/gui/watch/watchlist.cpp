#include "gui/watch/watchlist.h"

#include "common/apppaths.h"
#include "common/trim.h"
#include "gui/dialogs.h"
#include "gui/errorguard.h"
#include "gui/search/searchcontroller.h"
#include "gui/servicepassword.h"
#include "gui/watch/watchdatabaselogin.h"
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

// The numbers listed in a question, at most a screenful.
QString listed(const QStringList& numbers) {
    constexpr int kShown = 20;
    QString text = numbers.mid(0, kShown).join(QLatin1Char('\n'));
    if (numbers.size() > kShown)
        text += QStringLiteral("\n... и еще %1").arg(numbers.size() - kShown);
    return text;
}

// Both shelves, in the store's order.
Result<QList<WatchRow>> readRows(WatchStore& store) {
    QList<WatchRow> rows;
    for (const WatchShelf shelf : {WatchShelf::Active, WatchShelf::Archive}) {
        const Result<QList<WatchItem>> items = store.Items(shelf);
        if (!items)
            return Failure{items.error()};
        rows.reserve(rows.size() + items->size());
        for (const WatchItem& item : *items)
            rows.append(WatchRow{item, {}});
    }
    return rows;
}

// The items of numbers still on the list; all of them when numbers is none.
Result<QList<WatchItem>> readItems(WatchStore& store, const std::optional<QStringList>& numbers) {
    QList<WatchItem> items;
    if (!numbers) {
        for (const WatchShelf shelf : {WatchShelf::Active, WatchShelf::Archive}) {
            const Result<QList<WatchItem>> shelved = store.Items(shelf);
            if (!shelved)
                return Failure{shelved.error()};
            items += *shelved;
        }
        return items;
    }
    for (const QString& number : *numbers) {
        const Result<std::optional<WatchItem>> item = store.Item(number);
        if (!item)
            return Failure{item.error()};
        if (*item)
            items.append(**item);
    }
    return items;
}

// The earliest operation time of each number that has one.
Result<QHash<QString, QDateTime>> readFirstEventTimes(WatchStore& store,
                                                      const QStringList& numbers) {
    QHash<QString, QDateTime> times;
    for (const QString& number : numbers) {
        const Result<QList<WatchEvent>> events = store.Events(number);
        if (!events)
            return Failure{events.error()};
        QDateTime first;
        for (const WatchEvent& event : *events)
            if (event.time.isValid() && (!first.isValid() || event.time < first))
                first = event.time;
        times.insert(number, first);
    }
    return times;
}

} // namespace

WatchList::WatchList(WatchListServices services, const Clock& clock, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_dialogs(*m_services.dialogs),
      m_clock(clock), m_model(std::make_unique<WatchTableModel>(clock)) {
    Q_ASSERT(m_services.dialogs && m_services.password);
    connect(m_model.get(), &WatchTableModel::renameRequested, this, &WatchList::rename);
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
    if (intervalChanged)
        startTimer();
}

void WatchList::startTimer() {
    m_timer.stop();
    const int minutes = m_services.settings.watch.intervalMinutes;
    if (minutes <= 0)
        return;
    m_timer.setInterval(std::chrono::minutes(minutes));
    m_timer.start();
}

WatchList::~WatchList() {
    m_refresh.reset();
    m_store.reset();
}

WatchStoreThread& WatchList::store() {
    if (!m_store) {
        const QString location = m_services.databasePath();
        if (const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
            address && address->kind != SqlDatabaseKind::Sqlite)
            m_login = std::make_unique<WatchDatabasePassword>(*address, m_services.keyring);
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

bool WatchList::PendingChanges::fromHere(const QString& number) const {
    const auto named = numbers.constFind(number);
    if (named == numbers.constEnd())
        return all && allFromHere;
    return *named && (!all || allFromHere);
}

void WatchList::changeArrived(const WatchChange& change) {
    const QString desktop = ChangeSender().desktop;
    const bool here = !desktop.isEmpty() && change.sender.desktop == desktop;
    if (change.all) {
        m_changed.allFromHere = (m_changed.all ? m_changed.allFromHere : true) && here;
        m_changed.all = true;
    }
    for (const QString& number : change.numbers) {
        const auto known = m_changed.numbers.find(number);
        if (known == m_changed.numbers.end())
            m_changed.numbers.insert(number, here);
        else
            *known = *known && here;
    }
    readChanges();
}

// One read at a time: the changes that arrive meanwhile are read together
// after it.
void WatchList::readChanges() {
    if (m_readingChanges || m_changed.isEmpty())
        return;
    m_readingChanges = true;
    const PendingChanges heard = std::exchange(m_changed, PendingChanges{});
    std::optional<QStringList> numbers;
    if (!heard.all)
        numbers = heard.numbers.keys();
    const quint64 editsBefore = m_editsPosted;
    store().post<QList<WatchItem>>(
        this, [numbers](WatchStore& store) { return readItems(store, numbers); },
        [this, numbers, heard, editsBefore](const Result<QList<WatchItem>>& read) {
            m_readingChanges = false;
            if (read)
                applyFreshChanges(*read, numbers, heard, editsBefore);
            readChanges();
        });
}

// Rows this window edited after the read was posted are left as the edit
// made them and read again once the edit is stored, so a name just typed
// never flips back to the one before.
void WatchList::applyFreshChanges(QList<WatchItem> items, std::optional<QStringList> numbers,
                                  const PendingChanges& heard, quint64 editsBefore) {
    QSet<QString> stale;
    for (auto edit = m_lastEditOf.cbegin(); edit != m_lastEditOf.cend(); ++edit)
        if (edit.value() > editsBefore)
            stale.insert(edit.key());
    if (!stale.isEmpty()) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!stale.contains(items.at(i).number))
                continue;
            const int shown = m_model->rowOf(items.at(i).number);
            if (!numbers && shown >= 0)
                items[i] = m_model->rows().at(shown).item;
            else
                items.removeAt(i--);
        }
        if (numbers)
            numbers->removeIf([&](const QString& number) { return stale.contains(number); });
        for (const QString& number : std::as_const(stale))
            if (const auto queued = m_changed.numbers.find(number);
                queued == m_changed.numbers.end())
                m_changed.numbers.insert(number, heard.fromHere(number));
            else
                *queued = *queued && heard.fromHere(number);
    }
    if (numbers && numbers->isEmpty())
        return;
    applyChanges(items, numbers, heard);
}

void WatchList::applyChanges(const QList<WatchItem>& items,
                             const std::optional<QStringList>& numbers,
                             const PendingChanges& heard) {
    QList<WatchItem> before;
    for (const WatchRow& row : m_model->rows())
        before.append(row.item);
    // Another program's refresh found these. One on another desktop showed
    // its notices there, and this desktop sees them now; one on this desktop
    // showed them here already.
    WatchRefreshSummary found;
    for (const ItemRefreshResult& change : ChangesFound(before, items))
        if (!heard.fromHere(change.number))
            found.changed.append(change);
    announceChanges(found);

    if (!numbers) {
        QList<WatchRow> rows;
        for (const WatchItem& item : items)
            rows.append(WatchRow{item, {}});
        applyRows(std::move(rows), {}, true);
        return;
    }
    // Only the rows concerned change, in place; their first operations are
    // read again, and shown as they were meanwhile.
    QList<WatchRow> rows;
    QSet<QString> present;
    for (const WatchItem& item : items) {
        present.insert(item.number);
        const int shown = m_model->rowOf(item.number);
        rows.append(
            WatchRow{item, shown < 0 ? QDateTime() : m_model->rows().at(shown).firstEventAt});
    }
    QStringList gone;
    for (const QString& number : *numbers) {
        m_firstEventTimes.remove(number);
        if (!present.contains(number))
            gone.append(number);
    }
    m_model->updateRows(rows, gone);
    emit rowsLoaded();
    if (!present.isEmpty())
        loadFirstEventTimes(QStringList(present.cbegin(), present.cend()));
}

void WatchList::databaseReachable(bool reachable) {
    m_reachable = reachable;
    // The rows as they were when the server went: reads made on the way
    // back (a password tried, the window opened) must not hide what changed.
    if (!reachable && !m_rowsBeforeOutage) {
        m_rowsBeforeOutage.emplace();
        for (const WatchRow& row : m_model->rows())
            m_rowsBeforeOutage->append(row.item);
    }
    if (reachable && m_login)
        m_login->accepted();
    if (m_view)
        m_view->showDatabaseReachable(reachable);
    // What others changed meanwhile was not heard: the whole list anew, and
    // what their refreshes found told as it would have been.
    if (reachable)
        reloadTellingChanges();
}

void WatchList::reloadTellingChanges() {
    store().post<QList<WatchRow>>(this, &readRows, [this](const Result<QList<WatchRow>>& read) {
        if (!read && !m_reachable)
            return;
        if (!read)
            return showStoreFailure(read.failure());
        QList<WatchItem> before;
        if (m_rowsBeforeOutage)
            before = *std::exchange(m_rowsBeforeOutage, std::nullopt);
        else
            for (const WatchRow& row : m_model->rows())
                before.append(row.item);
        QList<WatchItem> after;
        for (const WatchRow& row : *read)
            after.append(row.item);
        WatchRefreshSummary found;
        found.changed = ChangesFound(before, after);
        announceChanges(found);
        applyRows(*read, {}, true);
    });
}

void WatchList::loginRefused(const Failure& failure) {
    if (!m_login)
        return;
    bool another = m_login->refused(failure);
    if (!another && m_login->wantsPassword()) {
        // Only in front of the user: the start's and a timer's work never put
        // the prompt up, the window asks when it opens.
        if (!inFrontOfTheUser()) {
            m_loginWaiting = true;
            return;
        }
        if (!std::exchange(m_loginAsked, true))
            another = AskWatchDatabasePassword(*m_login, m_dialogs, boxParent());
    }
    if (!another) {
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
    m_loginWaiting = false;
    m_store->usePassword(m_login->password());
    store().post<QList<WatchRow>>(this, &readRows, [this](const Result<QList<WatchRow>>& read) {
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
        if (!m_loginWaiting || std::exchange(m_refusalShown, QString()) == failure.message)
            return;
    }
    m_dialogs.error(boxParent(), ApplicationTitle(), failure.message);
}

bool WatchList::inFrontOfTheUser() const {
    return m_view && m_view->isInFrontOfTheUser();
}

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
    store().post<QList<WatchRow>>(this, &readRows, [this](const Result<QList<WatchRow>>& read) {
        // The window, once open, reads the rows anew and says what failed.
        if (read && !m_view)
            applyRows(*read, {}, false);
    });
}

void WatchList::ShowWindow() {
    if (!m_view) {
        m_view = m_services.makeView ? m_services.makeView(*this)
                                     : MakeWatchListWindow(*this, m_services.stateFile());
        m_view->enableImport(true);
        m_view->showRefreshing(refreshing());
        m_view->showDatabaseReachable(m_reachable);
        if (!m_unseenStatus.isEmpty())
            m_view->showStatus(std::exchange(m_unseenStatus, QString()));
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
    if (m_view)
        m_view->closeView();
}

void WatchList::reload(const QString& select) {
    store().post<QList<WatchRow>>(this, &readRows,
                                  [this, select](const Result<QList<WatchRow>>& read) {
                                      // The window says the server is away,
                                      // and keeps its rows.
                                      if (!read && !m_reachable)
                                          return;
                                      if (!read)
                                          return showStoreFailure(read.failure());
                                      applyRows(*read, select, true);
                                  });
}

void WatchList::reloadAfterTimer() {
    // Nobody asked: a failure waits in the status bar instead of a box.
    store().post<QList<WatchRow>>(this, &readRows, [this](const Result<QList<WatchRow>>& read) {
        if (!read)
            return storeStatus(read.error());
        applyRows(*read, {}, true);
    });
}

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
    if (m_view && !select.isEmpty())
        m_view->selectNumber(select);
    emit rowsLoaded();
    if (withFirstEvents && !unknown.isEmpty())
        loadFirstEventTimes(unknown);
}

void WatchList::loadFirstEventTimes(const QStringList& numbers) {
    store().post<QHash<QString, QDateTime>>(
        this, [numbers](WatchStore& store) { return readFirstEventTimes(store, numbers); },
        [this](const Result<QHash<QString, QDateTime>>& read) {
            if (!read)
                return storeStatus(read.error());
            m_firstEventTimes.insert(*read);
            m_model->setFirstEventTimes(*read);
        });
}

void WatchList::AddFromBox(const QString& text) {
    add(WatchNumber(text), QString(), AddOrigin::MainWindow);
}

void WatchList::addFromListWindow(const QString& text) {
    const QString trimmed = Trim(text);
    const qsizetype blank = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    add(WatchNumber(blank < 0 ? trimmed : trimmed.left(blank)),
        blank < 0 ? QString() : trimmed.mid(blank).trimmed(), AddOrigin::ListWindow);
}

void WatchList::add(const QString& number, const QString& name, AddOrigin origin) {
    QWidget* parent = origin == AddOrigin::MainWindow ? m_services.mainWindow : boxParent();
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
            const QString text =
                *added
                    ? QStringLiteral("Отправление %1 добавлено в список отслеживания.").arg(number)
                    : QStringLiteral("Отправление %1 уже есть в списке отслеживания.").arg(number);
            if (origin == AddOrigin::MainWindow)
                m_dialogs.message(parent, ApplicationTitle(), text);
            else
                status(text);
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
            for (const QString& number : numbers)
                if (const Result<bool> removed = store.Remove(number); !removed)
                    return removed;
            return true;
        },
        [this, numbers](const Result<bool>& removed) {
            if (!removed)
                showStoreFailure(removed.failure());
            for (const QString& number : numbers)
                m_firstEventTimes.remove(number);
            reload();
        });
}

void WatchList::setArchived(const QStringList& numbers, bool archived) {
    store().post<bool>(
        this,
        [numbers, archived](WatchStore& store) -> Result<bool> {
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
    m_lastEditOf.insert(number, ++m_editsPosted);
    store().post<bool>(
        this, [number, name](WatchStore& store) { return store.Rename(number, name); },
        [this](const Result<bool>& renamed) {
            if (renamed)
                return;
            showStoreFailure(renamed.failure());
            reload();
        });
}

void WatchList::markSeen(const QString& number) {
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

void WatchList::importFile() {
    const QString path = m_dialogs.chooseFile(
        boxParent(), Dialogs::FileChoice::Open, QStringLiteral("Импорт номеров отправлений"),
        QStringLiteral("Текст и CSV (*.txt *.csv);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    scanForImport([path]() -> Result<QList<ScannedNumber>> {
        const Result<QByteArray> bytes = ReadImportFile(path);
        if (!bytes)
            return Failure{bytes.error()};
        return ImportedNumbers(*bytes);
    });
}

void WatchList::importClipboard() {
    QString text = QGuiApplication::clipboard()->text();
    // The limit is the file's, in UTF-8 bytes: Cyrillic names take two each.
    if (text.size() > kImportLimitBytes || text.toUtf8().size() > kImportLimitBytes) {
        m_dialogs.error(boxParent(), ApplicationTitle(),
                        QStringLiteral("В буфере обмена слишком много текста для импорта: больше "
                                       "%1 МБ. Скопируйте номера частями.")
                            .arg(kImportLimitBytes / (1024 * 1024)));
        return;
    }
    scanForImport([text = std::move(text)]() -> Result<QList<ScannedNumber>> {
        return ImportedNumbers(QStringView(text));
    });
}

void WatchList::scanForImport(std::function<Result<QList<ScannedNumber>>()> scan) {
    // On the store's thread, which adds the numbers next anyway: a long text
    // takes a while to read and scan, and the window answers meanwhile.
    store().post<QList<ScannedNumber>>(
        this, [scan = std::move(scan)](WatchStore&) { return scan(); },
        [this](const Result<QList<ScannedNumber>>& found) {
            if (!found)
                return m_dialogs.error(boxParent(), ApplicationTitle(), found.error());
            RunGuarded(m_dialogs, boxParent(), [&] { importNumbers(*found); });
        });
}

void WatchList::importNumbers(const QList<ScannedNumber>& found) {
    if (found.isEmpty()) {
        m_dialogs.message(boxParent(), ApplicationTitle(),
                          QStringLiteral("Номера отправлений не найдены."));
        return;
    }
    const SortedImport sorted = SortImport(found);
    QList<NewWatchItem> items = sorted.valid;
    const QList<NewWatchItem>& doubtful = sorted.doubtful;
    const QStringList& shapeless = sorted.shapeless;
    if (!shapeless.isEmpty())
        m_dialogs.message(boxParent(), ApplicationTitle(),
                          QStringLiteral("Не похожи на номера отправлений и не добавлены:\n%1")
                              .arg(listed(shapeless)));
    if (!doubtful.isEmpty()) {
        QStringList numbers;
        for (const NewWatchItem& item : std::as_const(doubtful))
            numbers.append(item.number);
        if (m_dialogs.confirm(boxParent(), ApplicationTitle(),
                              QStringLiteral("Контрольная цифра не сходится у номеров:\n%1\nВсё "
                                             "равно добавить их в список отслеживания?")
                                  .arg(listed(numbers))))
            items += doubtful;
    }
    if (items.isEmpty())
        return;
    const int offered = int(items.size());
    const QString cutNote = NamesCutNote(sorted.namesCut);
    store().post<QStringList>(
        this, [items](WatchStore& store) { return store.Add(items); },
        [this, offered, cutNote](const Result<QStringList>& added) {
            if (!added)
                return showStoreFailure(added.failure());
            QString report = QStringLiteral("Добавлено отправлений: %1; уже были в списке: %2.")
                                 .arg(added->size())
                                 .arg(offered - added->size());
            if (!cutNote.isEmpty())
                report += QLatin1Char(' ') + cutNote;
            status(report);
            reload(added->isEmpty() ? QString() : added->first());
        });
}

void WatchList::exportCsv() {
    QString path = m_dialogs.chooseFile(boxParent(), Dialogs::FileChoice::Save,
                                        QStringLiteral("Экспорт списка отслеживания"),
                                        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    store().post<QByteArray>(
        this,
        [](WatchStore& store) -> Result<QByteArray> {
            QList<WatchItem> items;
            for (const WatchShelf shelf : {WatchShelf::Active, WatchShelf::Archive}) {
                const Result<QList<WatchItem>> shelved = store.Items(shelf);
                if (!shelved)
                    return Failure{shelved.error()};
                items += *shelved;
            }
            return WatchCsv(items);
        },
        [this, path](const Result<QByteArray>& csv) {
            if (!csv)
                return showStoreFailure(csv.failure());
            if (const Result<void> written = WriteWatchCsv(path, *csv, m_services.databasePath());
                !written) {
                m_dialogs.error(boxParent(), ApplicationTitle(), written.error());
                return;
            }
            status(
                QStringLiteral("Список сохранен в файл %1.").arg(QDir::toNativeSeparators(path)));
        });
}

void WatchList::RefreshAll() {
    QList<WatchItem> items;
    for (const WatchRow& row : m_model->rows())
        items.append(row.item);
    startRefresh(WatchRefreshPlan::Order(items), true);
}

void WatchList::RefreshDue() {
    if (refreshing() || !WatchListIsThere(m_services.databasePath()))
        return;
    const int minutes = m_services.settings.watch.intervalMinutes;
    store().post<QStringList>(
        this,
        [minutes](WatchStore& store) { return store.DueForRefresh(std::chrono::minutes(minutes)); },
        [this, minutes](const Result<QStringList>& due) {
            if (!due)
                return storeStatus(due.error());
            if (!due->isEmpty())
                startRefresh(*due, false, std::chrono::minutes(minutes));
        });
}

void WatchList::StopRefresh() {
    if (m_refresh)
        m_refresh->stop();
}

void WatchList::startRefresh(const QStringList& numbers, bool asked,
                             std::chrono::minutes freshFor) {
    if (m_refresh || numbers.isEmpty())
        return;
    const WatchRefreshPlan plan = refreshPlan();
    if (const QString problem = plan.problem(); !problem.isEmpty()) {
        status(problem);
        if (asked)
            m_dialogs.message(boxParent(), ApplicationTitle(), problem);
        return;
    }
    // Nobody asked for a timer's refresh: it never puts a box in front of
    // whatever the user is doing, and without a secret it only says so.
    ServicePassword& account = m_services.password();
    const QString secret = asked ? account.obtain(m_dialogs, boxParent()) : account.known();
    if (secret.isEmpty()) {
        status(plan.missingSecretStatus());
        return;
    }
    // The password the list window's own store logged in with, however it
    // came: the refresh's connections use the same login.
    WatchRefreshOptions options =
        plan.options(secret, m_services.databasePath(), m_login ? m_login->password() : QString());
    options.noticesShownHere = m_services.settings.watch.notices;
    options.httpLimits = m_services.httpLimits;
    m_refresh = std::make_unique<WatchRefresh>(options, m_clock);
    connect(m_refresh.get(), &WatchRefresh::progress, this, [this](int done, int total) {
        if (m_view)
            m_view->showProgress(done, total);
    });
    connect(m_refresh.get(), &WatchRefresh::finished, this,
            [this, numbers, asked](const WatchRefreshSummary& summary) {
                RunGuarded(m_dialogs, boxParent(),
                           [&] { refreshFinishedWith(summary, numbers, asked); });
            });
    if (m_view) {
        m_view->showRefreshing(true);
        m_view->showProgress(0, int(numbers.size()));
    }
    m_refresh->start(numbers, freshFor);
}

void WatchList::refreshFinishedWith(const WatchRefreshSummary& summary, const QStringList& numbers,
                                    bool asked) {
    // finished may come from inside start: the engine goes once control is back.
    if (m_refresh)
        m_refresh.release()->deleteLater();
    if (m_view)
        m_view->showRefreshing(false);
    showRequestsLeft();
    for (const QString& number : numbers)
        m_firstEventTimes.remove(number);
    if (summary.authorizationFault) {
        // As the search does: a remembered password the service refused is
        // forgotten and asked for; with another one typed, the refresh runs
        // again. One from the environment stays, and is not tried again. A
        // timer's refresh leaves the keyring be: the refusal may pass, and the
        // refresh the user starts next asks and cleans up.
        ServicePassword& password = m_services.password();
        if (asked)
            password.forget();
        else
            password.drop();
        // The token service's refusal says where a token comes from.
        status(refreshPlan().usesToken() ? summary.failure : SearchTexts::PasswordRefused());
        if (asked && password.source() == ServicePassword::Source::None &&
            !password.obtain(m_dialogs, boxParent()).isEmpty())
            startRefresh(numbers, true);
        else
            emit refreshFinished(summary);
        return;
    }
    if (!summary.failure.isEmpty())
        status(summary.failure);
    else if (summary.stopped)
        status(QStringLiteral("Проверка остановлена: проверено %1 из %2.")
                   .arg(summary.checked)
                   .arg(summary.requested));
    else
        status(QStringLiteral("Проверено отправлений: %1.").arg(summary.checked));
    announceChanges(summary);
    if (asked)
        reload();
    else
        reloadAfterTimer();
    emit refreshFinished(summary);
}

WatchRefreshPlan WatchList::refreshPlan() const {
    return WatchRefreshPlan(m_services.settings.watch, m_services.settings.service);
}

void WatchList::showRequestsLeft() {
    if (!m_view || !WatchListIsThere(m_services.databasePath()))
        return;
    const WatchRefreshPlan plan = refreshPlan();
    if (!plan.problem().isEmpty())
        return m_view->showRequestsLeft({});
    store().post<int>(
        this,
        [account = plan.budgetAccount()](WatchStore& store) {
            return store.RequestsToday(account);
        },
        [this, plan](const Result<int>& used) {
            if (m_view && used)
                m_view->showRequestsLeft(plan.requestsLeftText(*used));
        });
}

void WatchList::announceChanges(const WatchRefreshSummary& summary) {
    if (!m_services.settings.watch.notices || summary.changed.isEmpty())
        return;
    QHash<QString, QString> names;
    for (const WatchRow& row : m_model->rows())
        if (!row.item.name.isEmpty())
            names.insert(row.item.number, row.item.name);
    const QList<DesktopNotice> notices = m_announcer.noticesFor(summary.changed, names);
    if (notices.isEmpty())
        return;
    if (!m_notices)
        m_notices = std::make_unique<DesktopNoticeSender>();
    m_notices->send(notices);
}
