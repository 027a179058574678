#pragma once

// The SQL of the list's store, in one place. Values are always bound, never
// written into the text; what differs between SQLite and PostgreSQL is in
// sqldialect.cpp.

namespace WatchStoreParts {

// The statements every database spells the same way. Values are always
// bound, never written into the text.
constexpr char kMetaTable[] = "watch_meta";
constexpr char kReadVersion[] = "SELECT value FROM watch_meta WHERE name = 'schema_version'";
constexpr char kWriteVersion[] =
    "INSERT INTO watch_meta (name, value) VALUES ('schema_version', :version)"
    " ON CONFLICT (name) DO UPDATE SET value = excluded.value";
constexpr char kAddItem[] = "INSERT INTO watch_items (number, name, added_at)"
                            " VALUES (:number, :name, :added) ON CONFLICT (number) DO NOTHING";
constexpr char kRemoveEvents[] = "DELETE FROM watch_events WHERE number = :number";
constexpr char kRemoveItem[] = "DELETE FROM watch_items WHERE number = :number";
constexpr char kRename[] = "UPDATE watch_items SET name = :name WHERE number = :number";
constexpr char kArchive[] =
    "UPDATE watch_items SET archived_at = COALESCE(archived_at, :now) WHERE number = :number";
constexpr char kUnarchive[] = "UPDATE watch_items SET archived_at = NULL WHERE number = :number";
constexpr char kMarkSeen[] =
    "UPDATE watch_items SET seen_event_id = last_event_id WHERE number = :number";
constexpr char kInsertEvent[] =
    "INSERT INTO watch_events (number, time_text, time_utc, time_offset, type_id, type_name,"
    " attr_id, attr_name, place_index, place_name) VALUES (:number, :timeText, :timeUtc,"
    " :timeOffset, :typeId, :typeName, :attrId, :attrName, :placeIndex, :placeName)"
    " ON CONFLICT DO NOTHING";
// The latest operation by time; operations sent at the same moment in the
// order they were stored, and those whose time was unreadable only when no
// other has one.
constexpr char kLatestEvent[] = "SELECT id FROM watch_events WHERE number = :number"
                                " ORDER BY time_utc DESC NULLS LAST, id DESC LIMIT 1";
// A recorded check ends the item's claim.
constexpr char kRecordCheck[] =
    "UPDATE watch_items SET checked_at = :checked, check_error = :error, last_event_id = :last,"
    " seen_event_id = :seen, claimed_by = NULL, claim_until = NULL WHERE number = :number";
constexpr char kEventColumns[] = "time_text, time_utc, time_offset, type_id, type_name, attr_id,"
                                 " attr_name, place_index, place_name";
constexpr char kItemSelect[] =
    "SELECT i.number, i.name, i.added_at, i.archived_at, i.checked_at, i.check_error,"
    " i.last_event_id, i.seen_event_id, e.time_text, e.time_utc, e.time_offset, e.type_id,"
    " e.type_name, e.attr_id, e.attr_name, e.place_index, e.place_name"
    " FROM watch_items i LEFT JOIN watch_events e ON e.id = i.last_event_id";
constexpr char kActiveItems[] = " WHERE i.archived_at IS NULL ORDER BY i.added_at, i.number";
constexpr char kArchivedItems[] =
    " WHERE i.archived_at IS NOT NULL ORDER BY i.archived_at, i.number";
constexpr char kOneItem[] = " WHERE i.number = :number";
constexpr char kDue[] =
    "SELECT number FROM watch_items WHERE archived_at IS NULL AND (checked_at IS NULL"
    " OR checked_at <= :due OR checked_at > :now) ORDER BY checked_at ASC NULLS FIRST,"
    " added_at, number";

// One statement takes a request or leaves the count as it is, so two
// writers can never both take the last one.
constexpr char kTakeRequest[] =
    "INSERT INTO watch_budget (account, day, used) VALUES (:account, :day, 1)"
    " ON CONFLICT (account, day) DO UPDATE SET used = watch_budget.used + 1"
    " WHERE watch_budget.used < :limit";
constexpr char kForgetDays[] = "DELETE FROM watch_budget WHERE account = :account AND day < :day";
constexpr char kForgetDaysAhead[] =
    "DELETE FROM watch_budget WHERE account = :account AND day > :day";
constexpr char kLatestBudgetDay[] = "SELECT MAX(day) FROM watch_budget WHERE account = :account";
constexpr char kUsedToday[] =
    "SELECT used FROM watch_budget WHERE account = :account AND day = :day";

constexpr char kOpenBudget[] = "INSERT INTO watch_budget (account, day, used)"
                               " VALUES (:account, :day, 0) ON CONFLICT (account, day) DO NOTHING";
constexpr char kSpendBudget[] =
    "UPDATE watch_budget SET used = used + :taken WHERE account = :account AND day = :day";
constexpr char kRefundBudget[] =
    "UPDATE watch_budget SET used = CASE WHEN used > :back THEN used - :refund ELSE 0 END"
    " WHERE account = :account AND day = :day";
constexpr char kGiveBack[] = "UPDATE watch_items SET claimed_by = NULL, claim_until = NULL"
                             " WHERE claimed_by = :claimant AND number IN (%1)";
constexpr char kReleaseClaims[] = "UPDATE watch_items SET claimed_by = NULL, claim_until = NULL"
                                  " WHERE claimed_by = :claimant";

// Every item with every operation, each item's rows together, its
// operations oldest first.
constexpr char kAllRecords[] =
    "SELECT i.number, i.name, i.added_at, i.archived_at, i.checked_at, i.check_error,"
    " i.last_event_id, i.seen_event_id, e.id, e.time_text, e.time_utc, e.time_offset, e.type_id,"
    " e.type_name, e.attr_id, e.attr_name, e.place_index, e.place_name"
    " FROM watch_items i LEFT JOIN watch_events e ON e.number = i.number"
    " ORDER BY i.added_at, i.number, e.time_utc ASC NULLS FIRST, e.id ASC";

// The statements of copying between lists.
constexpr char kPutItem[] =
    "INSERT INTO watch_items (number, name, added_at, archived_at, checked_at, check_error)"
    " VALUES (:number, :name, :added, :archived, :checked, :error)"
    " ON CONFLICT (number) DO NOTHING";
constexpr char kItemTimes[] =
    "SELECT added_at, checked_at, check_error FROM watch_items WHERE number = :number";
constexpr char kMergeTimes[] = "UPDATE watch_items SET added_at = :added, checked_at = :checked,"
                               " check_error = :error WHERE number = :number";
constexpr char kSeenOf[] = "SELECT seen_event_id FROM watch_items WHERE number = :number";
constexpr char kEventByKey[] =
    "SELECT id FROM watch_events WHERE number = :number AND time_text = :timeText"
    " AND type_id = :typeId AND attr_id = :attrId AND place_index = :placeIndex";
// The later of two operations, by the order kLatestEvent uses.
constexpr char kLaterEvent[] = "SELECT id FROM watch_events WHERE id = :a OR id = :b"
                               " ORDER BY time_utc DESC NULLS LAST, id DESC LIMIT 1";
constexpr char kSetMarks[] = "UPDATE watch_items SET last_event_id = :last, seen_event_id = :seen"
                             " WHERE number = :number";

} // namespace WatchStoreParts
