#pragma once

// How the store's rows and values map onto the list's types: times in
// milliseconds on the list's clock, operations and items from their
// columns, the day the budget counts.

#include "common/clock.h"
#include "watchlist/sqldialect.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchrecords.h"
#include "watchlist/watchstoresql.h"
#include "watchlist/watchstorestatements.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <optional>

namespace WatchStoreParts {

// A null QString binds as NULL; the text columns hold '' instead, so the
// operation key holds for texts the service left out.
inline QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

inline QVariant milliseconds(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}

inline QVariant milliseconds(Clock::WallTime time) {
    return QVariant(qint64(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count()));
}

// A kept time as the Clock reads it: lead is how far the list's clock is
// ahead of this computer's.
inline QDateTime utcTime(const QVariant& value, std::chrono::milliseconds lead) {
    return value.isNull()
               ? QDateTime()
               : QDateTime::fromMSecsSinceEpoch(value.toLongLong() - lead.count(), Qt::UTC);
}

inline QDateTime onListClock(const QDateTime& time, std::chrono::milliseconds lead) {
    return time.isValid() ? time.addMSecs(lead.count()) : time;
}

// An item of another list, with its times on this list's clock.
inline WatchItem onListClock(WatchItem item, std::chrono::milliseconds lead) {
    item.addedAt = onListClock(item.addedAt, lead);
    item.archivedAt = onListClock(item.archivedAt, lead);
    item.checkedAt = onListClock(item.checkedAt, lead);
    return item;
}

inline WatchEvent eventFrom(const QSqlQuery& query, int first) {
    WatchEvent event;
    event.timeText = query.value(first).toString();
    const QVariant utc = query.value(first + 1);
    if (!utc.isNull())
        event.time = QDateTime::fromMSecsSinceEpoch(utc.toLongLong(), Qt::OffsetFromUTC,
                                                    query.value(first + 2).toInt());
    event.typeId = query.value(first + 3).toString();
    event.typeName = query.value(first + 4).toString();
    event.attrId = query.value(first + 5).toString();
    event.attrName = query.value(first + 6).toString();
    event.placeIndex = query.value(first + 7).toString();
    event.placeName = query.value(first + 8).toString();
    return event;
}

// A row of kItemSelect.
inline WatchItem itemFrom(const QSqlQuery& query, std::chrono::milliseconds lead) {
    WatchItem item;
    item.number = query.value(0).toString();
    item.name = query.value(1).toString();
    item.addedAt = utcTime(query.value(2), lead);
    item.archivedAt = utcTime(query.value(3), lead);
    item.checkedAt = utcTime(query.value(4), lead);
    item.checkError = query.value(5).toString();
    const QVariant last = query.value(6);
    const QVariant seen = query.value(7);
    if (!last.isNull()) {
        item.lastEvent = eventFrom(query, 8);
        item.changedSinceSeen = seen.isNull() || seen.toLongLong() != last.toLongLong();
    }
    return item;
}

inline std::optional<WatchEvent> eventWithId(QSqlDatabase& database, const QVariant& id) {
    if (id.isNull())
        return std::nullopt;
    QSqlQuery query =
        run(database,
            QStringLiteral("SELECT %1 FROM watch_events WHERE id = :id").arg(sql(kEventColumns)),
            {{":id", id}});
    if (!query.next())
        return std::nullopt;
    return eventFrom(query, 0);
}

// The tracking service's day: the date in Moscow (UTC+3 all year).
inline QString serviceDay(Clock::WallTime time) {
    constexpr int kMoscowOffset = 3 * 60 * 60;
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, kMoscowOffset)
        .date()
        .toString(Qt::ISODate);
}

// Tells the other programs on a shared list which items changed; sent when
// the transaction around it commits. Nothing where the system cannot.
inline void announce(QSqlDatabase& database, const SqlDialect& dialect, const ChangeOrigin& sender,
                     const QStringList& numbers) {
    if (!dialect.notifyChange.isEmpty() && !numbers.isEmpty())
        run(database, dialect.notifyChange, {{":payload", ChangePayload(sender, numbers)}});
}

inline bool sameId(const QVariant& a, const QVariant& b) {
    return a.isNull() == b.isNull() && (a.isNull() || a.toLongLong() == b.toLongLong());
}

// Binds one operation to kInsertEvent, prepared once for many.
inline void bindEvent(QSqlQuery& insert, const QString& key, const WatchEvent& event) {
    insert.bindValue(QStringLiteral(":number"), key);
    insert.bindValue(QStringLiteral(":timeText"), text(event.timeText));
    insert.bindValue(QStringLiteral(":timeUtc"), milliseconds(event.time));
    insert.bindValue(QStringLiteral(":timeOffset"),
                     event.time.isValid() ? QVariant(event.time.offsetFromUtc()) : QVariant());
    insert.bindValue(QStringLiteral(":typeId"), text(event.typeId));
    insert.bindValue(QStringLiteral(":typeName"), text(event.typeName));
    insert.bindValue(QStringLiteral(":attrId"), text(event.attrId));
    insert.bindValue(QStringLiteral(":attrName"), text(event.attrName));
    insert.bindValue(QStringLiteral(":placeIndex"), text(event.placeIndex));
    insert.bindValue(QStringLiteral(":placeName"), text(event.placeName));
}

// A check's operations go to the server in statements of this many, so one
// statement stores a whole answer, within every system's limit of values.
constexpr qsizetype kEventsPerInsert = 50;

// Stores count operations in one statement (values by position, as
// eventValues lists them); answers each one new to the item with its id,
// as kEventColumns after the id.
inline QString insertEvents(qsizetype count) {
    static constexpr char kRow[] = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    QStringList rows;
    for (qsizetype i = 0; i < count; ++i)
        rows.append(QLatin1String(kRow));
    return QStringLiteral("INSERT INTO watch_events (number, time_text, time_utc, time_offset,"
                          " type_id, type_name, attr_id, attr_name, place_index, place_name)"
                          " VALUES %1 ON CONFLICT DO NOTHING RETURNING id, %2")
        .arg(rows.join(QLatin1Char(',')), sql(kEventColumns));
}

inline QVariantList eventValues(const QString& key, const QList<WatchEvent>& events) {
    QVariantList values;
    values.reserve(events.size() * 10);
    for (const WatchEvent& event : events)
        values << key << text(event.timeText) << milliseconds(event.time)
               << (event.time.isValid() ? QVariant(event.time.offsetFromUtc()) : QVariant())
               << text(event.typeId) << text(event.typeName) << text(event.attrId)
               << text(event.attrName) << text(event.placeIndex) << text(event.placeName);
    return values;
}

// A stored operation with what orders it among the item's others.
struct StoredEvent {
    qint64 id = 0;
    QVariant timeUtc; // as stored: null when the time was unreadable
    WatchEvent event;
};

// Whether a comes after b in kLatestEvent's order: by time, unreadable times
// before every other, then in the order stored.
inline bool storedLater(const StoredEvent& a, const StoredEvent& b) {
    if (a.timeUtc.isNull() != b.timeUtc.isNull())
        return b.timeUtc.isNull();
    if (!a.timeUtc.isNull() && a.timeUtc.toLongLong() != b.timeUtc.toLongLong())
        return a.timeUtc.toLongLong() > b.timeUtc.toLongLong();
    return a.id > b.id;
}

inline qint64 millisecondsOr(const QVariant& value, qint64 otherwise) {
    return value.isNull() ? otherwise : value.toLongLong();
}

} // namespace WatchStoreParts
