/*
 * Copies every record of one watch list into another, between the configured list and one named on
 * the command line. RunWatchCopy resolves both addresses, refuses a copy onto itself, opens the
 * source and then the target, and writes the records in batches. The order of the checks matters,
 * since opening the target may create a list there.
 */
#include "cli/watchcopy.h"

#include "cli/watchcommand.h"
#include "cli/watchcommandstore.h"
#include "common/samefile.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchstore.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

namespace {

// Items written per transaction: small enough that a server's other
// programs wait little on the rows, large enough that a big list is quick.
constexpr qsizetype kBatch = 200;

void say(QIODevice* stream, const QString& line) {
    stream->write((line + u'\n').toUtf8());
}

// Compares addresses without opening anything. The user is left out, so two logins to one database
// count as the same list; host names differing only in case are equal, database names are not.
bool sameList(const WatchDatabaseAddress& a, const WatchDatabaseAddress& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == SqlDatabaseKind::Sqlite)
        return SameFile(a.path, b.path);
    return a.host.compare(b.host, Qt::CaseInsensitive) == 0 && a.port == b.port &&
           a.database == b.database;
}

// The same list reached another way: one file under two names (a link, a
// mount), or one server's database through two addresses. Asked once both
// are open; a file that is not there yet is no other's.
Result<bool> sameListOpen(const WatchDatabaseAddress& a, WatchStore& first,
                          const WatchDatabaseAddress& b, WatchStore& second) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == SqlDatabaseKind::Sqlite) {
        // Asked again after sameList, because the target file may have come into being only when
        // it was opened.
        return SameFile(a.path, b.path);
    }
    const Result<QString> one = first.ServerIdentity();
    if (!one)
        return Failure{one.error()};
    const Result<QString> other = second.ServerIdentity();
    if (!other)
        return Failure{other.error()};
    // An empty identity proves nothing, so two empty ones do not count as the same server.
    return !one->isEmpty() && *one == *other;
}

QString ontoItself(const WatchDatabaseAddress& to) {
    return QStringLiteral("Список \"%1\" нельзя скопировать сам в себя; ничего не изменено.")
        .arg(to.shown());
}

QString summary(const WatchRecordsPut& put, qsizetype of) {
    // The total copied is new plus merged: 150 added and 50 merged out of 450 reads as 200 of 450.
    return QStringLiteral("Скопировано отправлений: %1 из %2 (новых %3, уже были в списке %4 — "
                          "их названия оставлены как были); добавлено операций: %5.")
        .arg(put.added + put.merged)
        .arg(of)
        .arg(put.added)
        .arg(put.merged)
        .arg(put.newEvents);
}

} // namespace

int RunWatchCopy(WatchCopyDirection direction, const QString& other,
                 const WatchCommandContext& context) {
    const Result<WatchDatabaseAddress> own = ParseWatchDatabaseAddress(context.watch.databasePath);
    const Result<WatchDatabaseAddress> given =
        ParseWatchDatabaseAddress(other, QDir::currentPath() + u'/', context.watch.databaseSslMode);
    // The configured list is looked at first; if both addresses are wrong, only its error is
    // shown.
    for (const auto* address : {&own, &given})
        if (!*address) {
            say(context.err, address->error());
            return kWatchFailed;
        }
    const bool toOther = direction == WatchCopyDirection::ToOther;
    const WatchDatabaseAddress& from = toOther ? *own : *given;
    const WatchDatabaseAddress& to = toOther ? *given : *own;
    // The early test, before a connection is made or a file created.
    if (sameList(from, to)) {
        say(context.err, ontoItself(to));
        return kWatchFailed;
    }
    // Opening a missing file would make an empty list there.
    if (from.kind == SqlDatabaseKind::Sqlite && !QFileInfo::exists(from.path)) {
        say(context.err, QStringLiteral("Списка \"%1\" нет: копировать нечего.").arg(from.shown()));
        return kWatchFailed;
    }
    // The source is only read: a database without a list stays without one.
    Result<std::unique_ptr<WatchStore>> source =
        OpenWatchListForCommand(from, nullptr, WatchStoreOpening::ExistingList);
    if (!source) {
        say(context.err, source.error());
        return kWatchFailed;
    }
    // Opened only after the source, so a source that cannot be opened does not leave a new empty
    // target behind.
    Result<std::unique_ptr<WatchStore>> target = OpenWatchListForCommand(to);
    if (!target) {
        say(context.err, target.error());
        return kWatchFailed;
    }
    const Result<bool> same = sameListOpen(from, *source.value(), to, *target.value());
    // A failed comparison stops the copy as well: without an answer the two might be one list.
    if (!same || *same) {
        say(context.err, same ? ontoItself(to) : same.error());
        return kWatchFailed;
    }
    const Result<QList<WatchItemRecord>> records = source.value()->Records();
    if (!records) {
        say(context.err, records.error());
        return kWatchFailed;
    }

    WatchRecordsPut done;
    // 450 records go in three calls of 200, 200 and 50, as mid() shortens the last one. An empty
    // source skips the loop and ends as a success with zero counts.
    for (qsizetype first = 0; first < records->size(); first += kBatch) {
        const Result<WatchRecordsPut> put = target.value()->PutRecords(records->mid(first, kBatch));
        if (!put) {
            // The counts cover finished batches only: if the third of those calls fails, the line
            // says 400 of 450.
            say(context.out, summary(done, records->size()));
            say(context.err,
                QStringLiteral("Копирование в \"%1\" прервано: %2 Отправления, скопированные до "
                               "ошибки, записаны целиком, остальные не тронуты; повторный запуск "
                               "докопирует недостающее.")
                    .arg(to.shown(), put.error()));
            return kWatchFailed;
        }
        done.added += put->added;
        done.merged += put->merged;
        done.newEvents += put->newEvents;
    }
    say(context.out, summary(done, records->size()));
    return kWatchDone;
}
