#pragma once

#include "common/result.h"
#include "watchlist/watchrecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class WatchStore;
struct WatchRow;

// What the list's controller reads from its store, on the store's thread,
// and the numbers it lists in a question.

// The numbers listed in a question, at most a screenful.
QString ListedNumbers(const QStringList& numbers);

// Both shelves, in the store's order.
Result<QList<WatchRow>> ReadListRows(WatchStore& store);

// The items of numbers still on the list; all of them when numbers is none.
Result<QList<WatchItem>> ReadListItems(WatchStore& store,
                                       const std::optional<QStringList>& numbers);

// The earliest operation time of each number that has one.
Result<QHash<QString, QDateTime>> ReadFirstEventTimes(WatchStore& store,
                                                      const QStringList& numbers);
