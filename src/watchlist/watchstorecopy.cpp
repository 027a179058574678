/*
 * Copies whole items from one watch list to another. Record and Records read an item with its
 * operations and the operation last looked at, and bring its times from the list's clock back to
 * the Clock's by m_lead. PutRecords takes such records, shifts their times onto its own list's
 * clock and merges them in one transaction. For each item it writes the row first, then the
 * operations, then the marks for the last and the seen operation, because the marks are ids of
 * operations that must already be stored.
 */
#include "watchlist/watchstore.h"

#include "watchlist/sqlconnection.h"
#include "watchlist/sqldialect.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchstoreguard.h"
#include "watchlist/watchstoremessages.h"
#include "watchlist/watchstorerows.h"
#include "watchlist/watchstoresql.h"
#include "watchlist/watchstorestatements.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using namespace WatchStoreParts;

// Whole records of items, read for a copy and put into another list.

Result<std::optional<WatchItemRecord>> WatchStore::Record(const QString& number) {
    // The return type is spelled out because the body returns both std::nullopt and a record, from
    // which no single type could be deduced.
    return guarded([&]() -> std::optional<WatchItemRecord> {
        QSqlDatabase& database = m_connection->database();
        const QString key = WatchNumber(number);
        WatchItemRecord record;
        {
            QSqlQuery item = run(database, sql(kItemSelect) + sql(kOneItem), {{":number", key}});
            if (!item.next())
                return std::nullopt;
            record.item = itemFrom(item, m_lead);
        }
        // Operations without a time come first, and id settles equal times, so the order is the
        // same on each read.
        QSqlQuery events = run(database,
                               QStringLiteral("SELECT %1 FROM watch_events WHERE number = :number"
                                              " ORDER BY time_utc ASC NULLS FIRST, id ASC")
                                   .arg(sql(kEventColumns)),
                               {{":number", key}});
        while (events.next())
            record.events.append(eventFrom(events, 0));
        // The mark is kept as an id, which means nothing in another list, so the record carries
        // the whole operation and PutRecords finds it again by its fields.
        record.seenEvent =
            eventWithId(database, scalar(database, sql(kSeenOf), {{":number", key}}));
        return record;
    });
}

Result<QList<WatchItemRecord>> WatchStore::Records() {
    return guarded([&] {
        QSqlQuery query = run(m_connection->database(), sql(kAllRecords));
        QList<WatchItemRecord> records;
        // The ids of the current item's last and seen operations, kept from its first row to
        // compare with the rows that follow.
        QVariant last;
        QVariant seen;
        while (query.next()) {
            const QString number = query.value(0).toString();
            // An item's rows must arrive next to each other: rows A, A, B make two records, while
            // A, B, A would make three.
            if (records.isEmpty() || records.last().item.number != number) {
                WatchItemRecord record;
                record.item.number = number;
                record.item.name = query.value(1).toString();
                record.item.addedAt = utcTime(query.value(2), m_lead);
                record.item.archivedAt = utcTime(query.value(3), m_lead);
                record.item.checkedAt = utcTime(query.value(4), m_lead);
                record.item.checkError = query.value(5).toString();
                last = query.value(6);
                seen = query.value(7);
                record.item.changedSinceSeen = !last.isNull() && !sameId(seen, last);
                records.append(std::move(record));
            }
            // A row without an operation id stands for an item that has none; its record stays,
            // with no events.
            const QVariant id = query.value(8);
            if (id.isNull())
                continue;
            WatchItemRecord& record = records.last();
            record.events.append(eventFrom(query, 9));
            if (sameId(id, last))
                record.item.lastEvent = record.events.last();
            if (sameId(id, seen))
                record.seenEvent = record.events.last();
        }
        return records;
    });
}

Result<WatchRecordsPut> WatchStore::PutRecords(const QList<WatchItemRecord>& records) {
    return guarded([&] {
        QSqlDatabase& database = m_connection->database();
        WatchRecordsPut put;
        WriteTransaction transaction(database, m_dialect);
        // Prepared once for the whole batch: a server would otherwise parse
        // every statement again for each item.
        QSqlQuery putItem = prepared(database, sql(kPutItem));
        QSqlQuery marksOf = prepared(database, m_dialect.itemMarksForUpdate);
        QSqlQuery timesOf = prepared(database, sql(kItemTimes));
        QSqlQuery mergeTimes = prepared(database, sql(kMergeTimes));
        QSqlQuery insert = prepared(database, sql(kInsertEvent));
        QSqlQuery eventByKey = prepared(database, sql(kEventByKey));
        QSqlQuery laterEvent = prepared(database, sql(kLaterEvent));
        QSqlQuery latestEvent = prepared(database, sql(kLatestEvent));
        QSqlQuery setMarks = prepared(database, sql(kSetMarks));
        for (const WatchItemRecord& record : records) {
            // Shifted first, so that the comparisons below set times of one clock against each
            // other.
            const WatchItem item = onListClock(record.item, m_lead);
            const QString key = WatchNumber(item.number);
            if (key.isEmpty())
                continue;
            // No row affected means the number is on the list already, and its row is merged
            // instead.
            const bool added = runPrepared(putItem, {{":number", key},
                                                     {":name", text(WatchName(item.name))},
                                                     {":added", milliseconds(item.addedAt)},
                                                     {":archived", milliseconds(item.archivedAt)},
                                                     {":checked", milliseconds(item.checkedAt)},
                                                     {":error", text(item.checkError)}})
                                   .numRowsAffected() > 0;
            QVariant seen;
            if (!added) {
                // The row is kept from other programs' refreshes until the
                // end; an item removed meanwhile is not brought back.
                runPrepared(marksOf, {{":number", key}});
                // An item skipped here counts as neither added nor merged, and its operations are
                // not written.
                if (!marksOf.next()) {
                    marksOf.finish();
                    continue;
                }
                seen = marksOf.value(1);
                marksOf.finish();
                runPrepared(timesOf, {{":number", key}});
                timesOf.next();
                const qint64 ownAdded = timesOf.value(0).toLongLong();
                const QVariant ownChecked = timesOf.value(1);
                const QString ownError = timesOf.value(2).toString();
                timesOf.finish();
                // The time and the failure of a check travel together. An equal time keeps this
                // list's own: with 5000 stored, an incoming 5000 changes nothing and 6000 replaces
                // both. An item never checked here counts as -1, so an incoming check from 1970 or
                // later wins.
                const bool checkedLater =
                    item.checkedAt.isValid() &&
                    item.checkedAt.toMSecsSinceEpoch() > millisecondsOr(ownChecked, -1);
                runPrepared(
                    mergeTimes,
                    {{":number", key},
                     {":added",
                      std::min(ownAdded, millisecondsOr(milliseconds(item.addedAt), ownAdded))},
                     {":checked", checkedLater ? milliseconds(item.checkedAt) : ownChecked},
                     {":error", text(checkedLater ? item.checkError : ownError)}});
            }
            ++(added ? put.added : put.merged);

            for (const WatchEvent& event : record.events) {
                bindEvent(insert, key, event);
                if (!insert.exec())
                    throw SqlFailure{insert.lastError()};
                // An operation stored already adds nothing to the count, and the driver's -1 for
                // an unknown number must not lower it.
                put.newEvents += std::max(insert.numRowsAffected(), 0);
            }

            if (record.seenEvent) {
                const WatchEvent& event = *record.seenEvent;
                // Looked up after the inserts, so an operation that has only just arrived with
                // this record is found too.
                const QVariant other =
                    scalarPrepared(eventByKey, {{":number", key},
                                                {":timeText", text(event.timeText)},
                                                {":typeId", text(event.typeId)},
                                                {":attrId", text(event.attrId)},
                                                {":placeIndex", text(event.placeIndex)}});
                if (seen.isNull())
                    seen = other;
                else if (!other.isNull())
                    seen = scalarPrepared(laterEvent, {{":a", seen}, {":b", other}});
            }
            // The last operation is worked out anew from all those stored, since the incoming ones
            // may be older or newer than this list's own.
            runPrepared(setMarks, {{":number", key},
                                   {":last", scalarPrepared(latestEvent, {{":number", key}})},
                                   {":seen", seen}});
        }
        transaction.commit();
        return put;
    });
}
