#pragma once

// Runs refreshes of a watch list to their end, for the refresh tests and
// the child process that refreshes the same file (watchrefresher).

#include "watchlist/watchrefresh.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

// What one start brought: the summary, every item's result, and how often
// finished came (it must come exactly once).
struct RefreshRecord {
    WatchRefreshSummary summary;
    QList<ItemRefreshResult> items;
    int finishedCount = 0;
    int lastProgress = 0;
};

// Starts refresh on numbers (freshFor as start takes it) and runs the event
// loop until finished, then a little longer to catch a second finished.
// finishedCount stays 0 when it does not come within timeout.
inline RefreshRecord RunRefresh(WatchRefresh& refresh, const QStringList& numbers,
                                std::chrono::milliseconds freshFor = {},
                                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    RefreshRecord record;
    QObject context;
    QObject::connect(&refresh, &WatchRefresh::itemChecked, &context,
                     [&record](const ItemRefreshResult& result) { record.items.append(result); });
    QObject::connect(&refresh, &WatchRefresh::progress, &context,
                     [&record](int done, int) { record.lastProgress = done; });
    QObject::connect(&refresh, &WatchRefresh::finished, &context,
                     [&record](const WatchRefreshSummary& summary) {
                         record.summary = summary;
                         ++record.finishedCount;
                     });
    QEventLoop loop;
    QObject::connect(&refresh, &WatchRefresh::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    refresh.start(numbers, freshFor);
    if (record.finishedCount == 0)
        loop.exec();
    QEventLoop grace;
    QTimer::singleShot(std::chrono::milliseconds(100), &grace, &QEventLoop::quit);
    grace.exec();
    return record;
}
