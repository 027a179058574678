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

// Other desks' changes to a shared list, heard from its server, and the
// server going away and coming back.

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
        this, [numbers](WatchStore& store) { return ReadListItems(store, numbers); },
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
    store().post<QList<WatchRow>>(this, &ReadListRows, [this](const Result<QList<WatchRow>>& read) {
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
