#pragma once

#include "watchlist/watchrecords.h"
#include "watchlist/watchrefresh.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a committed change on a shared list tells the other programs on it:
// who made it and which items it concerns, so each reads those rows again
// instead of the whole list, and can tell its own changes from another's.
struct WatchChange {
    QString sender;      // the program that committed it (ChangeSender)
    QStringList numbers; // the items concerned; empty when all is set
    bool all = false;    // too many to name: read the whole list again

    bool operator==(const WatchChange&) const = default;
};

// Above this many items a change names none and says "all": a server's
// message is bounded (PostgreSQL takes under 8000 bytes), and reading the
// whole list once costs less than thousands of single rows.
inline constexpr int kMaxChangeNumbers = 100;

// This program on this computer: the host's name and the process id.
QString ChangeSender();

// The message's text: the sender on the first line, then the numbers
// separated by blanks, or "*" for all (numbers empty or too many).
QString ChangePayload(const QString& sender, const QStringList& numbers);
// None when the text is no such message.
std::optional<WatchChange> ParseChangePayload(const QString& payload);

// The items whose latest operation another program's check changed, as a
// refresh reports them (WatchRefreshSummary::changed), so the same notices
// follow. before holds the rows as this program last read them; an item it
// did not know, or that had no operation before, is no news.
QList<ItemRefreshResult> ChangesFound(const QList<WatchItem>& before,
                                      const QList<WatchItem>& after);
