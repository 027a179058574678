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

// The refresh on demand and on the timer, its end, and its notices.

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
