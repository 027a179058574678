#pragma once

// What the writers of the concurrency tests do, the same in a thread of the
// test and in the child process (watchwriter): each step a transaction of
// its own, so several writers interleave on one file.

#include "watchlist/watchstore.h"

#include <QDateTime>
#include <QTextStream>

// The number of a writer's item i: the prefix's two letters, nine digits, RU.
inline QString WriterNumber(const QString& prefix, int i) {
    return QStringLiteral("%1%2RU").arg(prefix).arg(i, 9, 10, QLatin1Char('0'));
}

// Operation i of a generated history: a minute apart, Moscow time.
inline WatchEvent GeneratedOperation(const QString& prefix, int i) {
    const QDateTime time = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::OffsetFromUTC, 3 * 3600)
                               .addSecs(60 * qint64(i));
    return WatchEvent{time.toString(Qt::ISODate),
                      time,
                      QStringLiteral("8"),
                      QStringLiteral("Обработка"),
                      prefix,
                      QStringLiteral("Сортировка"),
                      QStringLiteral("101000"),
                      QStringLiteral("Москва")};
}

// The time a check of round r is stamped with: the round can be read back
// from an item's checkedAt.
inline QDateTime RoundTime(int round) {
    return QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC).addSecs(round);
}

// Adds count items one by one and, after each, records a check of the
// shared item with one operation of its own. Answers the first failure.
inline QString AddAndCheck(const QString& path, const QString& prefix, int count,
                           const QString& shared) {
    auto store = WatchStore::Open(path);
    if (!store)
        return store.error();
    for (int i = 0; i < count; ++i) {
        const Result<bool> added = (*store)->Add(WriterNumber(prefix, i), prefix);
        if (!added)
            return added.error();
        const auto checked = (*store)->RecordCheck(shared, {GeneratedOperation(prefix, i)},
                                                   QDateTime::currentDateTimeUtc(), {});
        if (!checked)
            return checked.error();
    }
    return {};
}

// Adds items items, then checks them round after round, each check
// bringing perRound more operations than the last, and writes "round N"
// to out after each whole round. Ends after rounds rounds or at the first
// failure, which it answers.
inline QString CheckInRounds(const QString& path, const QString& prefix, int items, int perRound,
                             int rounds, QTextStream& out) {
    auto store = WatchStore::Open(path);
    if (!store)
        return store.error();
    QList<NewWatchItem> numbers;
    for (int i = 0; i < items; ++i)
        numbers.append({WriterNumber(prefix, i), {}});
    if (const auto added = (*store)->Add(numbers); !added)
        return added.error();
    QList<WatchEvent> history;
    for (int round = 1; round <= rounds; ++round) {
        for (int i = 0; i < perRound; ++i)
            history.append(GeneratedOperation(prefix, int(history.size())));
        for (int i = 0; i < items; ++i) {
            const auto checked =
                (*store)->RecordCheck(WriterNumber(prefix, i), history, RoundTime(round), {});
            if (!checked)
                return checked.error();
        }
        out << "round " << round << Qt::endl;
    }
    return {};
}

// Renames one item; a failure, or an item not on the list, is answered.
inline QString Rename(const QString& path, const QString& number, const QString& name) {
    auto store = WatchStore::Open(path);
    if (!store)
        return store.error();
    const Result<bool> renamed = (*store)->Rename(number, name);
    if (!renamed)
        return renamed.error();
    return *renamed ? QString() : QStringLiteral("no such item");
}
