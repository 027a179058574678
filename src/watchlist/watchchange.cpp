/*
 * Turns a change to the shared list into one message text and back, and compares two readings of
 * the rows for new operations. ChangePayload puts the sender before the item numbers, and
 * ParseChangePayload splits them again at the first newline.
 */
#include "watchlist/watchchange.h"

#include <QCoreApplication>
#include <QHash>
#include <QSysInfo>

namespace {

constexpr QChar kAll = QLatin1Char('*');
constexpr int kMaxSender = 80;

} // namespace

QString ChangeSender() {
    // Twelve characters stay free for the slash and the process id: 68 + 1 + a seven-digit id is
    // 76, so the cut at 80 in ChangePayload leaves the sender whole and it still compares equal on
    // return.
    return QStringLiteral("%1/%2")
        .arg(QSysInfo::machineHostName().left(kMaxSender - 12))
        .arg(QCoreApplication::applicationPid());
}

QString ChangePayload(const QString& sender, const QStringList& numbers) {
    // 100 numbers are still named; 101 become "*".
    const QString named = numbers.isEmpty() || numbers.size() > kMaxChangeNumbers
                              ? QString(kAll)
                              : numbers.join(QLatin1Char(' '));
    return sender.left(kMaxSender) + QLatin1Char('\n') + named;
}

std::optional<WatchChange> ParseChangePayload(const QString& payload) {
    const qsizetype end = payload.indexOf(QLatin1Char('\n'));
    // Covers both a missing newline (-1) and an empty sender (0).
    if (end <= 0)
        return std::nullopt;
    WatchChange change;
    change.sender = payload.left(end);
    const QString named = payload.mid(end + 1);
    if (named == kAll) {
        change.all = true;
        return change;
    }
    change.numbers = named.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (change.numbers.isEmpty())
        return std::nullopt;
    return change;
}

QList<ItemRefreshResult> ChangesFound(const QList<WatchItem>& before,
                                      const QList<WatchItem>& after) {
    QHash<QString, const WatchItem*> known;
    for (const WatchItem& item : before)
        known.insert(item.number, &item);
    QList<ItemRefreshResult> changes;
    for (const WatchItem& item : after) {
        const WatchItem* was = known.value(item.number);
        if (!was || !was->lastEvent || !item.lastEvent || *was->lastEvent == *item.lastEvent)
            continue;
        CheckOutcome outcome;
        outcome.previousLast = was->lastEvent;
        outcome.last = item.lastEvent;
        outcome.lastChanged = true;
        // The last field is true only for an item that went from active to archived between the
        // two readings.
        changes.append(
            ItemRefreshResult{item.number, {}, outcome, !was->archived() && item.archived()});
    }
    return changes;
}
