/*
 * Copies the items of one watch list into another, each being a file or a server database.
 * RunWatchCopy parses both addresses, lets the direction decide which is source and which is
 * target, and turns away a copy onto itself or from a missing file before a store is opened. The
 * whole source is read into memory before the target is opened, so a source that fails leaves the
 * target untouched. Summaries go to the context's out stream and errors to err.
 */
#include "shell/watchcopy.h"

#include "shell/watchcommand.h"
#include "shell/watchcommandstore.h"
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

// The canonical path resolves links and "..", so two spellings of one file give one key. It is
// empty for a file that does not exist, hence the absolute path as fallback.
QString fileKey(const QString& path) {
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

// Host names compare without regard to case, database names exactly.
bool sameList(const WatchDatabaseAddress& a, const WatchDatabaseAddress& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == SqlDatabaseKind::Sqlite)
        return fileKey(a.path) == fileKey(b.path);
    return a.host.compare(b.host, Qt::CaseInsensitive) == 0 && a.port == b.port &&
           a.database == b.database;
}

// Every item of the list, the archive included.
Result<QList<WatchItemRecord>> recordsOf(WatchStore& store) {
    QList<WatchItemRecord> records;
    for (const WatchShelf shelf : {WatchShelf::Active, WatchShelf::Archive}) {
        const Result<QList<WatchItem>> items = store.Items(shelf);
        if (!items)
            return Failure{items.error()};
        for (const WatchItem& item : *items) {
            Result<std::optional<WatchItemRecord>> record = store.Record(item.number);
            if (!record)
                return Failure{record.error()};
            // An item for which the store has no record is skipped, not treated as a failure, so
            // the total reported later counts records, not listed items.
            if (record.value())
                records.append(std::move(*record.value()));
        }
    }
    return records;
}

// With 150 added and 50 merged out of 450, the text says 200 of 450.
QString summary(const WatchRecordsPut& put, qsizetype of) {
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
        ParseWatchDatabaseAddress(other, QDir::currentPath() + u'/');
    // The program's own address is checked first; when both are bad, only its error is shown.
    for (const auto* address : {&own, &given})
        if (!*address) {
            say(context.err, address->error());
            return kWatchFailed;
        }
    const bool toOther = direction == WatchCopyDirection::ToOther;
    const WatchDatabaseAddress& from = toOther ? *own : *given;
    const WatchDatabaseAddress& to = toOther ? *given : *own;
    if (sameList(from, to)) {
        say(context.err, QStringLiteral("Список \"%1\" нельзя скопировать сам в себя; ничего не "
                                        "изменено.")
                             .arg(to.shown()));
        return kWatchFailed;
    }
    // Opening a missing file would make an empty list there.
    if (from.kind == SqlDatabaseKind::Sqlite && !QFileInfo::exists(from.path)) {
        say(context.err, QStringLiteral("Списка \"%1\" нет: копировать нечего.").arg(from.shown()));
        return kWatchFailed;
    }
    Result<std::unique_ptr<WatchStore>> source =
        OpenWatchListForCommand(from, context.moduleDirectories);
    if (!source) {
        say(context.err, source.error());
        return kWatchFailed;
    }
    const Result<QList<WatchItemRecord>> records = recordsOf(*source.value());
    if (!records) {
        say(context.err, records.error());
        return kWatchFailed;
    }
    Result<std::unique_ptr<WatchStore>> target =
        OpenWatchListForCommand(to, context.moduleDirectories);
    if (!target) {
        say(context.err, target.error());
        return kWatchFailed;
    }

    WatchRecordsPut done;
    // For 450 records the batches start at 0, 200 and 400, and mid() cuts the last to 50. An empty
    // source skips the loop and ends as a success with zero counts.
    for (qsizetype first = 0; first < records->size(); first += kBatch) {
        const Result<WatchRecordsPut> put = target.value()->PutRecords(records->mid(first, kBatch));
        if (!put) {
            // Counts are added only after a batch succeeds, so if the third batch of 450 records
            // fails, this reports at most 400.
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
