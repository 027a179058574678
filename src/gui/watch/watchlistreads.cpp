/*
 * Gathers what the watch list shows from the store, and shortens long lists of numbers for its
 * questions. Each read stops at the first failing query and returns that failure, so a caller gets
 * a whole answer or an error, never a part.
 */
#include "gui/watch/watchlistreads.h"

#include "gui/watch/watchtablemodel.h"
#include "watchlist/watchstore.h"

// The numbers listed in a question, at most a screenful.
QString ListedNumbers(const QStringList& numbers) {
    constexpr int kShown = 20;
    QString text = numbers.mid(0, kShown).join(QLatin1Char('\n'));
    // With 23 numbers, 20 are listed and the last line counts the other 3; exactly 20 get no such
    // line.
    if (numbers.size() > kShown)
        text += QStringLiteral("\n... и еще %1").arg(numbers.size() - kShown);
    return text;
}

// Both shelves, in the store's order.
Result<QList<WatchRow>> ReadListRows(WatchStore& store) {
    QList<WatchRow> rows;
    for (const WatchShelf shelf : {WatchShelf::Active, WatchShelf::Archive}) {
        const Result<QList<WatchItem>> items = store.Items(shelf);
        if (!items)
            return Failure{items.error()};
        rows.reserve(rows.size() + items->size());
        // The first operation's time stays unset here; ReadFirstEventTimes finds it in a read of
        // its own.
        for (const WatchItem& item : *items)
            rows.append(WatchRow{item, {}});
    }
    return rows;
}

// The items of numbers still on the list; all of them when numbers is none.
Result<QList<WatchItem>> ReadListItems(WatchStore& store,
                                       const std::optional<QStringList>& numbers) {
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
        // A number that is no longer on the list is skipped and is not an error. The answer may
        // thus be shorter than the request, and WatchList::applyChanges takes the missing numbers
        // as gone.
        if (*item)
            items.append(**item);
    }
    return items;
}

// The earliest operation time of each number that has one.
Result<QHash<QString, QDateTime>> ReadFirstEventTimes(WatchStore& store,
                                                      const QStringList& numbers) {
    QHash<QString, QDateTime> times;
    for (const QString& number : numbers) {
        const Result<QList<WatchEvent>> events = store.Events(number);
        if (!events)
            return Failure{events.error()};
        // The events are compared one by one, so their order does not matter, and those without a
        // valid time are passed over.
        QDateTime first;
        for (const WatchEvent& event : *events)
            if (event.time.isValid() && (!first.isValid() || event.time < first))
                first = event.time;
        // Inserted even when no event had a valid time: the number then maps to an invalid
        // QDateTime.
        times.insert(number, first);
    }
    return times;
}
