#pragma once

#include "watchlist/watchrecords.h"
#include "watchlist/watchrefresh.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which program committed a change, and on which desktop it shows its
// notices.
struct ChangeOrigin {
    // Random for each process: host names repeat across computers, and a
    // container's program is often process 1.
    QString program;
    // The session bus the program's desktop notices go to (its own id);
    // empty when it has none. A change found on the same desktop was
    // announced there by whoever found it.
    QString desktop;

    bool operator==(const ChangeOrigin&) const = default;
};

// What a committed change on a shared list tells the other programs on it:
// who made it and which items it concerns, so each reads those rows again
// instead of the whole list, and can tell its own changes from another's.
struct WatchChange {
    ChangeOrigin sender;
    QStringList numbers; // the items concerned; empty when all is set
    bool all = false;    // too many to name: read the whole list again

    bool operator==(const WatchChange&) const = default;
};

// Above this many items a change names none and says "all": reading the
// whole list once costs less than that many single rows.
inline constexpr int kMaxChangeNumbers = 100;
// A message's bytes at most. PostgreSQL refuses 8000 or more, and refuses
// it inside the transaction of the change it tells of: the change itself
// would be lost. A longer one says "all" instead.
inline constexpr int kMaxChangePayloadBytes = 7900;

// This process, the same on every call and every thread.
ChangeOrigin ChangeSender();

// The message's text, plain ASCII whatever the numbers hold: the sender's
// program and desktop on the first line, then the numbers, each
// percent-encoded, separated by single blanks; or "*" for all (numbers
// empty, too many or too long). Never kMaxChangePayloadBytes or longer.
QString ChangePayload(const ChangeOrigin& sender, const QStringList& numbers);
// None when the text is no such message. A list of numbers that cannot be
// read (an empty entry, a stray separator) is taken as "all": reading too
// much is safe, missing a change is not.
std::optional<WatchChange> ParseChangePayload(const QString& payload);

// The items whose latest operation another program's check changed, as a
// refresh reports them (WatchRefreshSummary::changed), so the same notices
// follow. before holds the rows as this program last read them; an item it
// did not know, or that had no operation before, is no news.
QList<ItemRefreshResult> ChangesFound(const QList<WatchItem>& before,
                                      const QList<WatchItem>& after);
