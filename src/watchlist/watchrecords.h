#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct HistoryRecord;

// One operation the tracking service reported for an item, as the watch
// list keeps it. Texts the service left out are empty.
struct WatchEvent {
    QString timeText; // as the service sent it
    QDateTime time;   // in the operation's own offset; invalid when the text is not ISO 8601
    QString typeId;
    QString typeName;
    QString attrId;
    QString attrName;
    QString placeIndex;
    QString placeName;

    bool operator==(const WatchEvent&) const = default;
};

// One number on the watch list, with its latest operation by time.
struct WatchItem {
    QString number; // trimmed and upper-cased: the key
    QString name;   // the user's own; may be empty
    QDateTime addedAt;
    QDateTime archivedAt; // invalid while the item is on the active list
    QDateTime checkedAt;  // invalid until the first check
    QString checkError;   // the last check's failure; empty when it succeeded
    std::optional<WatchEvent> lastEvent;
    bool changedSinceSeen = false; // the last operation changed since MarkSeen

    bool archived() const { return archivedAt.isValid(); }
    bool operator==(const WatchItem&) const = default;
};

// Which part of the list: the items still followed or the archive.
enum class WatchShelf { Active, Archive };

// What one stored check changed.
struct CheckOutcome {
    int newEvents = 0; // operations not stored before
    std::optional<WatchEvent> previousLast;
    std::optional<WatchEvent> last;
    bool lastChanged = false; // the latest operation is another one than before
};

// The items in the order a refresh checks them: never checked first, then
// the longest unchecked, so a daily budget smaller than the list reaches
// every item in turn instead of the same first ones each day.
QList<WatchItem> CheckOrder(QList<WatchItem> items);

// A number as the list keys it: without the blanks around it, upper-cased
// the way the search upper-cases the number box.
QString WatchNumber(const QString& text);

// The longest name an item keeps: a name is a line a person reads in the
// table, and one of millions of characters (a file's one long line) would
// make every repaint of the list crawl.
inline constexpr qsizetype kMaxWatchNameLength = 500;

// A name as the list keeps it: at most kMaxWatchNameLength characters (a
// surrogate pair is never cut in half).
QString WatchName(const QString& name);

// The operations of the tracking API's history, for RecordCheck.
WatchEvent WatchEventFrom(const HistoryRecord& record);
QList<WatchEvent> WatchEventsFrom(const QList<HistoryRecord>& history);
