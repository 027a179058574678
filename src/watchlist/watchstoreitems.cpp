/*
 * Carries out the list's operations as SQL inside guarded, so a refused statement returns as a
 * Failure instead of an exception. Item numbers go through WatchNumber before they are bound. An
 * item's own times are kept on the list's clock: writes use listTime or add m_lead, and reads take
 * m_lead off again, while operation times are stored unshifted. Work of several statements runs in
 * a WriteTransaction, with any announcement made before the commit; single-statement changes go
 * through announced.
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

using namespace WatchStoreParts;

// The list's items and their operations: adding, removing, naming,
// archiving, reading, and storing a check.

Result<QStringList> WatchStore::Add(const QList<NewWatchItem>& items) {
    return guarded([&] {
        QSqlDatabase& database = m_connection->database();
        // Read once, so all items of one call share the same added time.
        const QVariant now = milliseconds(listTime());
        QStringList added;
        WriteTransaction transaction(database, m_dialect);
        for (const NewWatchItem& item : items) {
            const QString number = WatchNumber(item.number);
            if (number.isEmpty())
                continue;
            KeptRun query(
                *m_connection, sql(kAddItem),
                {{":number", number}, {":name", text(WatchName(item.name))}, {":added", now}});
            // An insert that changes no row leaves its number out of both the answer and the
            // announcement: three items, one with an empty number and one changing no row, give a
            // list of one.
            if (query->numRowsAffected() > 0)
                added.append(number);
        }
        announce(database, m_dialect, changeSender(), added);
        transaction.commit();
        return added;
    });
}

// A batch of one. False means the number was empty or its insert changed no row.
Result<bool> WatchStore::Add(const QString& number, const QString& name) {
    const Result<QStringList> added = Add(QList<NewWatchItem>{{number, name}});
    if (!added)
        return added.failure();
    return !added->isEmpty();
}

Result<bool> WatchStore::Remove(const QString& number) {
    return guarded([&] {
        QSqlDatabase& database = m_connection->database();
        const QString key = WatchNumber(number);
        WriteTransaction transaction(database, m_dialect);
        run(database, sql(kRemoveEvents), {{":number", key}});
        const bool removed =
            run(database, sql(kRemoveItem), {{":number", key}}).numRowsAffected() > 0;
        if (removed)
            announce(database, m_dialect, changeSender(), {key});
        // Commits even when no item matched: without it the destructor would roll back the
        // operations' delete.
        transaction.commit();
        return removed;
    });
}

Result<bool> WatchStore::Rename(const QString& number, const QString& name) {
    return guarded([&] {
        // The statement is an argument, so it has run before announced is entered. text keeps a
        // null name from being bound as NULL.
        return announced({WatchNumber(number)},
                         run(m_connection->database(), sql(kRename),
                             {{":number", WatchNumber(number)}, {":name", text(WatchName(name))}})
                                 .numRowsAffected() > 0);
    });
}

Result<bool> WatchStore::SetArchived(const QString& number, bool archived) {
    return guarded([&] {
        if (!archived)
            return announced({WatchNumber(number)}, run(m_connection->database(), sql(kUnarchive),
                                                        {{":number", WatchNumber(number)}})
                                                            .numRowsAffected() > 0);
        return announced({WatchNumber(number)},
                         run(m_connection->database(), sql(kArchive),
                             {{":number", WatchNumber(number)}, {":now", milliseconds(listTime())}})
                                 .numRowsAffected() > 0);
    });
}

Result<QList<WatchItem>> WatchStore::Items(WatchShelf shelf) {
    return guarded([&] {
        // itemFrom reads by position: the item in columns 0 to 7, its last operation in 8 to 16. A
        // change to kItemSelect's columns needs the same change there.
        QSqlQuery query = run(m_connection->database(),
                              sql(kItemSelect) +
                                  sql(shelf == WatchShelf::Active ? kActiveItems : kArchivedItems));
        QList<WatchItem> items;
        while (query.next())
            items.append(itemFrom(query, m_lead));
        return items;
    });
}

Result<std::optional<WatchItem>> WatchStore::Item(const QString& number) {
    // The return type is spelled out because the two returns differ. An item that is not there is
    // a success holding nullopt, not a Failure.
    return guarded([&]() -> std::optional<WatchItem> {
        KeptRun query(*m_connection, sql(kItemSelect) + sql(kOneItem),
                      {{":number", WatchNumber(number)}});
        if (!query->next())
            return std::nullopt;
        return itemFrom(*query, m_lead);
    });
}

Result<QList<WatchEvent>> WatchStore::Events(const QString& number) {
    return guarded([&] {
        // The order matches storedLater: unreadable times first, equal times by id, so the last
        // row is the item's latest operation.
        QSqlQuery query = run(m_connection->database(),
                              QStringLiteral("SELECT %1 FROM watch_events WHERE number = :number"
                                             " ORDER BY time_utc ASC NULLS FIRST, id ASC")
                                  .arg(sql(kEventColumns)),
                              {{":number", WatchNumber(number)}});
        QList<WatchEvent> events;
        while (query.next())
            events.append(eventFrom(query, 0));
        return events;
    });
}

Result<bool> WatchStore::MarkSeen(const QString& number) {
    return guarded([&] {
        return announced({WatchNumber(number)}, run(m_connection->database(), sql(kMarkSeen),
                                                    {{":number", WatchNumber(number)}})
                                                        .numRowsAffected() > 0);
    });
}

// Stores one check whole: reads the item's marks, inserts the operations, finds the latest, then
// updates the item. A statement refused on the way rolls all of it back. Answers nullopt, with
// nothing written, when the item has no row.
Result<std::optional<CheckOutcome>> WatchStore::RecordCheck(const QString& number,
                                                            const QList<WatchEvent>& events,
                                                            const QDateTime& checkedAt,
                                                            const QString& error) {
    return guarded([&]() -> std::optional<CheckOutcome> {
        SqlConnection& connection = *m_connection;
        const QString key = WatchNumber(number);
        WriteTransaction transaction(connection.database(), m_dialect);
        QVariant previous;
        QVariant seen;
        CheckOutcome outcome;
        // The latest operation so far: the item's last one, then each new
        // one stored later than it.
        std::optional<StoredEvent> latest;
        {
            // Column 0 is the last operation's id, 1 the seen one's, and the last operation starts
            // at 2, so its time is in 3. The block ends this kept SELECT before the inserts start.
            KeptRun marks(connection, m_dialect.itemMarksForUpdate, {{":number", key}});
            if (!marks->next())
                return std::nullopt;
            previous = marks->value(0);
            seen = marks->value(1);
            if (!previous.isNull()) {
                latest = StoredEvent{previous.toLongLong(), marks->value(3), eventFrom(*marks, 2)};
                outcome.previousLast = latest->event;
            }
        }

        // With 120 operations the parts hold 50, 50 and 20, since mid stops at the end. With none
        // the loop is skipped and the check is still recorded.
        for (qsizetype first = 0; first < events.size(); first += kEventsPerInsert) {
            const QList<WatchEvent> part = events.mid(first, kEventsPerInsert);
            KeptRun inserted(connection, insertEvents(part.size()), eventValues(key, part));
            // Only the operations new to the item come back.
            while (inserted->next()) {
                ++outcome.newEvents;
                StoredEvent stored{inserted->value(0).toLongLong(), inserted->value(2),
                                   eventFrom(*inserted, 1)};
                // An operation can be new yet not the latest: with one stored at 5000, a late
                // arrival at 3000 is counted in newEvents and leaves latest alone.
                if (!latest || storedLater(stored, *latest))
                    latest = std::move(stored);
            }
        }

        const QVariant last = latest ? QVariant(latest->id) : QVariant();
        // The first operations an item gets count as seen: if they end at id 12, seen is 12 too.
        // When a later check ends at 15, seen stays 12, and the difference is what itemFrom
        // reports as a change.
        const QVariant newSeen = previous.isNull() ? last : seen;
        // With a lead of 2000 ms, a check at 8000 here is bound as 10000. An invalid time is bound
        // as NULL.
        const QVariant checked = milliseconds(onListClock(checkedAt, m_lead));
        // Where the list has messages, the check goes out with its UPDATE.
        if (m_dialect.notifyWithUpdate.isEmpty())
            KeptRun(connection, sql(kRecordCheck),
                    {{":number", key},
                     {":checked", checked},
                     {":error", text(error)},
                     {":last", last},
                     {":seen", newSeen}});
        else
            KeptRun(connection, m_dialect.notifyWithUpdate.arg(sql(kRecordCheck)),
                    {{":number", key},
                     {":checked", checked},
                     {":error", text(error)},
                     {":last", last},
                     {":seen", newSeen},
                     {":payload", ChangePayload(changeSender(), {key})}});
        if (latest)
            outcome.last = latest->event;
        // Two null ids count as the same, so a check of an item that still has no operations is no
        // change.
        outcome.lastChanged = !sameId(previous, last);
        transaction.commit();
        return outcome;
    });
}

Result<QStringList> WatchStore::DueForRefresh(std::chrono::minutes interval) {
    return guarded([&] {
        // One reading serves both bounds: at 12:00 with an interval of 30 minutes, due is 11:30.
        const Clock::WallTime now = listTime();
        QSqlQuery query =
            run(m_connection->database(), sql(kDue),
                {{":due", milliseconds(now - interval)}, {":now", milliseconds(now)}});
        QStringList numbers;
        while (query.next())
            numbers.append(query.value(0).toString());
        return numbers;
    });
}
