#include "watchlist/watchrecords.h"

#include "common/trim.h"
#include "common/uppercase.h"
#include "tracking/trackingrecords.h"

#include <algorithm>

QString WatchNumber(const QString& text) {
    return QString::fromStdU16String(ToUpperCase(Trim(text).toStdU16String()));
}

QString WatchName(const QString& name) {
    if (name.size() <= kMaxWatchNameLength)
        return name;
    qsizetype cut = kMaxWatchNameLength;
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    return name.left(cut);
}

WatchEvent WatchEventFrom(const HistoryRecord& record) {
    return WatchEvent{record.operDateText,   record.operDate,      record.operTypeId,
                      record.operTypeName,   record.operAttrId,    record.operAttrName,
                      record.operationIndex, record.operationPlace};
}

QList<WatchEvent> WatchEventsFrom(const QList<HistoryRecord>& history) {
    QList<WatchEvent> events;
    events.reserve(history.size());
    for (const HistoryRecord& record : history)
        events.append(WatchEventFrom(record));
    return events;
}

QList<WatchItem> CheckOrder(QList<WatchItem> items) {
    std::stable_sort(items.begin(), items.end(), [](const WatchItem& a, const WatchItem& b) {
        // An invalid checkedAt sorts first. Items checked on Tuesday, never and on Monday come out
        // as never, Monday, Tuesday; the stable sort keeps equal ones in the order given.
        if (a.checkedAt.isValid() != b.checkedAt.isValid())
            return !a.checkedAt.isValid();
        return a.checkedAt < b.checkedAt;
    });
    return items;
}
