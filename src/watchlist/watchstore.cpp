#include "watchlist/watchstore.h"

#include "watchlist/sqlconnection.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchdatabasepassword.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

// A statement the database refused; turned into a Failure naming the file at
// the store's edge, so it never leaves this file.
struct SqlFailure {
    QSqlError error;
};

// A refusal with its whole message.
struct Refusal {
    QString message;
};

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

QString sql(const char* text) {
    return QString::fromLatin1(text);
}

// What a message names: the file, or the database and its server.
struct Place {
    QString shown;
    bool server = false;
};

QString reasonOf(const QSqlError& error) {
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

QString operationFailure(const Place& place, const QSqlError& error) {
    return QStringLiteral("Не удается прочитать или записать список отслеживания \"%1\" (%2). "
                          "Повторите действие; если ошибка не пройдет, проверьте, что на диске "
                          "есть место и список доступен для записи.")
        .arg(place.shown, reasonOf(error));
}

// A damaged file's check lists every fault it found, up to a hundred lines:
// the first says enough, and the message box stays on the screen.
QString firstFault(const QString& reason) {
    constexpr qsizetype kLongest = 160;
    const QString first = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
    const bool more = first.size() > kLongest || reason.trimmed().contains(QLatin1Char('\n'));
    return more ? first.left(kLongest) + QStringLiteral("…") : first;
}

QString damagedFile(const Place& place, const QString& reason) {
    return QStringLiteral("Файл списка отслеживания \"%1\" поврежден или не является базой "
                          "данных (%2). Файл оставлен без изменений.")
        .arg(place.shown, firstFault(reason));
}

QString foreignFile(const Place& place) {
    return place.server
               ? QStringLiteral("База данных \"%1\" не является списком отслеживания: в ней "
                                "таблицы другой программы. База оставлена без изменений.")
                     .arg(place.shown)
               : QStringLiteral("Файл \"%1\" не является списком отслеживания: в нем таблицы "
                                "другой программы. Файл оставлен без изменений.")
                     .arg(place.shown);
}

QString newerFile(const Place& place, int version) {
    return (place.server
                ? QStringLiteral("База данных списка отслеживания \"%1\" записана более новой "
                                 "версией программы (версия данных %2, эта версия читает до %3). "
                                 "База оставлена без изменений; обновите программу.")
                : QStringLiteral("Файл списка отслеживания \"%1\" записан более новой версией "
                                 "программы (версия данных %2, эта версия читает до %3). Файл "
                                 "оставлен без изменений; обновите программу."))
        .arg(place.shown)
        .arg(version)
        .arg(CurrentSchemaVersion());
}

QString noList(const Place& place, bool missing) {
    if (place.server)
        return QStringLiteral("В базе данных \"%1\" нет списка отслеживания. База оставлена без "
                              "изменений.")
            .arg(place.shown);
    return missing ? QStringLiteral("Списка отслеживания \"%1\" нет.").arg(place.shown)
                   : QStringLiteral("В файле \"%1\" нет списка отслеживания. Файл оставлен без "
                                    "изменений.")
                         .arg(place.shown);
}

QString unopenable(const Place& place, const QString& reason) {
    return QStringLiteral("Не удается открыть список отслеживания \"%1\": %2.")
        .arg(place.shown, reason);
}

// A null QString binds as NULL; the text columns hold '' instead, so the
// operation key holds for texts the service left out.
QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QVariant milliseconds(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}

QVariant milliseconds(Clock::WallTime time) {
    return QVariant(qint64(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count()));
}

// A kept time as the Clock reads it: lead is how far the list's clock is
// ahead of this computer's.
QDateTime utcTime(const QVariant& value, std::chrono::milliseconds lead) {
    return value.isNull()
               ? QDateTime()
               : QDateTime::fromMSecsSinceEpoch(value.toLongLong() - lead.count(), Qt::UTC);
}

QDateTime onListClock(const QDateTime& time, std::chrono::milliseconds lead) {
    return time.isValid() ? time.addMSecs(lead.count()) : time;
}

// An item of another list, with its times on this list's clock.
WatchItem onListClock(WatchItem item, std::chrono::milliseconds lead) {
    item.addedAt = onListClock(item.addedAt, lead);
    item.archivedAt = onListClock(item.archivedAt, lead);
    item.checkedAt = onListClock(item.checkedAt, lead);
    return item;
}

using Bindings = std::initializer_list<std::pair<const char*, QVariant>>;

QSqlQuery run(QSqlDatabase& database, const QString& statement, Bindings bindings = {}) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // Without values the text goes as it is: PostgreSQL prepares no BEGIN
    // or COMMIT.
    if (bindings.size() == 0) {
        if (!query.exec(statement))
            throw SqlFailure{query.lastError()};
        return query;
    }
    if (!query.prepare(statement))
        throw SqlFailure{query.lastError()};
    for (const auto& [name, value] : bindings)
        query.bindValue(QLatin1String(name), value);
    if (!query.exec())
        throw SqlFailure{query.lastError()};
    return query;
}

QVariant scalar(QSqlDatabase& database, const QString& statement, Bindings bindings = {}) {
    QSqlQuery query = run(database, statement, bindings);
    return query.next() ? query.value(0) : QVariant();
}

// A run of one of the connection's kept statements, for those a refresh
// runs for every item. Its rows are let go when it ends: a kept SELECT left
// open would hold SQLite's read of the file, and the driver's result, until
// its next run.
class KeptRun {
public:
    KeptRun(SqlConnection& connection, const QString& statement, Bindings bindings = {})
        : m_query(prepared(connection, statement)) {
        for (const auto& [name, value] : bindings)
            m_query.bindValue(QLatin1String(name), value);
        exec();
    }
    // Values bound by position, for a statement made for their number.
    KeptRun(SqlConnection& connection, const QString& statement, const QVariantList& values)
        : m_query(prepared(connection, statement)) {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(int(i), values.at(i));
        exec();
    }
    // numbers bound as :n0, :n1, ..., which the statement was made for.
    KeptRun(SqlConnection& connection, const QString& statement, const QStringList& numbers,
            Bindings bindings)
        : m_query(prepared(connection, statement)) {
        for (qsizetype i = 0; i < numbers.size(); ++i)
            m_query.bindValue(QStringLiteral(":n%1").arg(i), WatchNumber(numbers.at(i)));
        for (const auto& [name, value] : bindings)
            m_query.bindValue(QLatin1String(name), value);
        exec();
    }
    ~KeptRun() { m_query.finish(); }
    KeptRun(const KeptRun&) = delete;
    KeptRun& operator=(const KeptRun&) = delete;

    QSqlQuery& operator*() { return m_query; }
    QSqlQuery* operator->() { return &m_query; }

private:
    static QSqlQuery& prepared(SqlConnection& connection, const QString& statement) {
        QSqlError refusal;
        QSqlQuery* const query = connection.prepared(statement, refusal);
        if (!query)
            throw SqlFailure{refusal};
        return *query;
    }
    void exec() {
        if (!m_query.exec()) {
            const QSqlError error = m_query.lastError();
            m_query.finish();
            throw SqlFailure{error};
        }
    }

    QSqlQuery& m_query;
};

QVariant keptScalar(SqlConnection& connection, const QString& statement, Bindings bindings) {
    KeptRun query(connection, statement, bindings);
    return query->next() ? query->value(0) : QVariant();
}

// A transaction that writes: committed by commit(), rolled back when left
// any other way.
class WriteTransaction {
public:
    WriteTransaction(QSqlDatabase& database, const SqlDialect& dialect) : m_database(database) {
        run(m_database, dialect.beginWrite);
    }
    ~WriteTransaction() {
        if (!m_done)
            QSqlQuery(m_database).exec(QStringLiteral("ROLLBACK"));
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit() {
        run(m_database, QStringLiteral("COMMIT"));
        m_done = true;
    }

private:
    QSqlDatabase& m_database;
    bool m_done = false;
};

// The schema version the database holds: 0 when it holds no table at all,
// none when it holds tables but not ours.
std::optional<int> schemaVersion(QSqlDatabase& database, const SqlDialect& dialect) {
    QStringList tables;
    QSqlQuery names = run(database, dialect.tableNames);
    while (names.next())
        tables.append(names.value(0).toString());
    if (tables.isEmpty())
        return 0;
    if (!tables.contains(QLatin1String(kMetaTable)))
        return std::nullopt;
    bool number = false;
    const int version = scalar(database, sql(kReadVersion)).toString().toInt(&number);
    if (!number || version < 1)
        return std::nullopt;
    return version;
}

// Looks at an existing file through a connection that cannot write: whether
// it is a whole database of ours that this build can read. Answers its
// schema version.
Result<int> lookAt(const QString& path, const SqlDialect& dialect) {
    const Place place{QDir::toNativeSeparators(path)};
    const QFileInfo file(path);
    if (!file.exists())
        return 0;
    if (!file.isFile())
        return Failure{unopenable(place, QStringLiteral("это не файл"))};
    if (!file.isReadable())
        return Failure{unopenable(place, QStringLiteral("нет доступа к файлу"))};
    if (file.size() == 0)
        return 0;
    SqlConnection look(dialect.driver, path, dialect.readOnlyOptions);
    if (!look.open())
        return Failure{unopenable(place, reasonOf(look.database().lastError()))};
    try {
        const QString check = scalar(look.database(), dialect.integrityCheck).toString();
        if (check != QLatin1String("ok"))
            return Failure{damagedFile(place, check)};
        const std::optional<int> version = schemaVersion(look.database(), dialect);
        if (!version)
            return Failure{foreignFile(place)};
        if (*version > CurrentSchemaVersion())
            return Failure{newerFile(place, *version)};
        return *version;
    } catch (const SqlFailure& failure) {
        return Failure{damagedFile(place, reasonOf(failure.error))};
    }
}

WatchEvent eventFrom(const QSqlQuery& query, int first) {
    WatchEvent event;
    event.timeText = query.value(first).toString();
    const QVariant utc = query.value(first + 1);
    if (!utc.isNull())
        event.time = QDateTime::fromMSecsSinceEpoch(utc.toLongLong(), Qt::OffsetFromUTC,
                                                    query.value(first + 2).toInt());
    event.typeId = query.value(first + 3).toString();
    event.typeName = query.value(first + 4).toString();
    event.attrId = query.value(first + 5).toString();
    event.attrName = query.value(first + 6).toString();
    event.placeIndex = query.value(first + 7).toString();
    event.placeName = query.value(first + 8).toString();
    return event;
}

// A row of kItemSelect.
WatchItem itemFrom(const QSqlQuery& query, std::chrono::milliseconds lead) {
    WatchItem item;
    item.number = query.value(0).toString();
    item.name = query.value(1).toString();
    item.addedAt = utcTime(query.value(2), lead);
    item.archivedAt = utcTime(query.value(3), lead);
    item.checkedAt = utcTime(query.value(4), lead);
    item.checkError = query.value(5).toString();
    const QVariant last = query.value(6);
    const QVariant seen = query.value(7);
    if (!last.isNull()) {
        item.lastEvent = eventFrom(query, 8);
        item.changedSinceSeen = seen.isNull() || seen.toLongLong() != last.toLongLong();
    }
    return item;
}

std::optional<WatchEvent> eventWithId(QSqlDatabase& database, const QVariant& id) {
    if (id.isNull())
        return std::nullopt;
    QSqlQuery query =
        run(database,
            QStringLiteral("SELECT %1 FROM watch_events WHERE id = :id").arg(sql(kEventColumns)),
            {{":id", id}});
    if (!query.next())
        return std::nullopt;
    return eventFrom(query, 0);
}

// The tracking service's day: the date in Moscow (UTC+3 all year).
QString serviceDay(Clock::WallTime time) {
    constexpr int kMoscowOffset = 3 * 60 * 60;
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, kMoscowOffset)
        .date()
        .toString(Qt::ISODate);
}

// Tells the other programs on a shared list which items changed; sent when
// the transaction around it commits. Nothing where the system cannot.
void announce(QSqlDatabase& database, const SqlDialect& dialect, const ChangeOrigin& sender,
              const QStringList& numbers) {
    if (!dialect.notifyChange.isEmpty() && !numbers.isEmpty())
        run(database, dialect.notifyChange, {{":payload", ChangePayload(sender, numbers)}});
}

bool sameId(const QVariant& a, const QVariant& b) {
    return a.isNull() == b.isNull() && (a.isNull() || a.toLongLong() == b.toLongLong());
}

// Binds one operation to kInsertEvent, prepared once for many.
void bindEvent(QSqlQuery& insert, const QString& key, const WatchEvent& event) {
    insert.bindValue(QStringLiteral(":number"), key);
    insert.bindValue(QStringLiteral(":timeText"), text(event.timeText));
    insert.bindValue(QStringLiteral(":timeUtc"), milliseconds(event.time));
    insert.bindValue(QStringLiteral(":timeOffset"),
                     event.time.isValid() ? QVariant(event.time.offsetFromUtc()) : QVariant());
    insert.bindValue(QStringLiteral(":typeId"), text(event.typeId));
    insert.bindValue(QStringLiteral(":typeName"), text(event.typeName));
    insert.bindValue(QStringLiteral(":attrId"), text(event.attrId));
    insert.bindValue(QStringLiteral(":attrName"), text(event.attrName));
    insert.bindValue(QStringLiteral(":placeIndex"), text(event.placeIndex));
    insert.bindValue(QStringLiteral(":placeName"), text(event.placeName));
}

// A check's operations go to the server in statements of this many, so one
// statement stores a whole answer, within every system's limit of values.
constexpr qsizetype kEventsPerInsert = 50;

// Stores count operations in one statement (values by position, as
// eventValues lists them); answers each one new to the item with its id,
// as kEventColumns after the id.
QString insertEvents(qsizetype count) {
    static constexpr char kRow[] = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    QStringList rows;
    for (qsizetype i = 0; i < count; ++i)
        rows.append(QLatin1String(kRow));
    return QStringLiteral("INSERT INTO watch_events (number, time_text, time_utc, time_offset,"
                          " type_id, type_name, attr_id, attr_name, place_index, place_name)"
                          " VALUES %1 ON CONFLICT DO NOTHING RETURNING id, %2")
        .arg(rows.join(QLatin1Char(',')), sql(kEventColumns));
}

QVariantList eventValues(const QString& key, const QList<WatchEvent>& events) {
    QVariantList values;
    values.reserve(events.size() * 10);
    for (const WatchEvent& event : events)
        values << key << text(event.timeText) << milliseconds(event.time)
               << (event.time.isValid() ? QVariant(event.time.offsetFromUtc()) : QVariant())
               << text(event.typeId) << text(event.typeName) << text(event.attrId)
               << text(event.attrName) << text(event.placeIndex) << text(event.placeName);
    return values;
}

// A stored operation with what orders it among the item's others.
struct StoredEvent {
    qint64 id = 0;
    QVariant timeUtc; // as stored: null when the time was unreadable
    WatchEvent event;
};

// Whether a comes after b in kLatestEvent's order: by time, unreadable times
// before every other, then in the order stored.
bool storedLater(const StoredEvent& a, const StoredEvent& b) {
    if (a.timeUtc.isNull() != b.timeUtc.isNull())
        return b.timeUtc.isNull();
    if (!a.timeUtc.isNull() && a.timeUtc.toLongLong() != b.timeUtc.toLongLong())
        return a.timeUtc.toLongLong() > b.timeUtc.toLongLong();
    return a.id > b.id;
}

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

// A statement prepared once and run for many items.
QSqlQuery prepared(QSqlDatabase& database, const QString& statement) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw SqlFailure{query.lastError()};
    return query;
}

QSqlQuery& runPrepared(QSqlQuery& query, Bindings bindings) {
    for (const auto& [name, value] : bindings)
        query.bindValue(QLatin1String(name), value);
    if (!query.exec())
        throw SqlFailure{query.lastError()};
    return query;
}

QVariant scalarPrepared(QSqlQuery& query, Bindings bindings) {
    runPrepared(query, bindings);
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

qint64 millisecondsOr(const QVariant& value, qint64 otherwise) {
    return value.isNull() ? otherwise : value.toLongLong();
}

} // namespace

Result<std::unique_ptr<WatchStore>> WatchStore::Open(const QString& location, const Clock& clock) {
    return Open(location, QString(), clock);
}

Result<std::unique_ptr<WatchStore>> WatchStore::Open(const QString& location,
                                                     const QString& password, const Clock& clock) {
    const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
    if (!address)
        return Failure{address.error()};
    return Open(*address, password.isEmpty() ? WatchDatabasePasswordFromEnvironment() : password,
                clock);
}

Result<std::unique_ptr<WatchStore>> WatchStore::Open(const WatchDatabaseAddress& address,
                                                     const QString& password, const Clock& clock,
                                                     WatchStoreOpening opening) {
    const SqlDialect& dialect = SqlDialectOf(address.kind);
    const Place place{address.shown(), address.kind != SqlDatabaseKind::Sqlite};
    if (!QSqlDatabase::isDriverAvailable(dialect.driver))
        return Failure{unopenable(place, place.server
                                             ? QStringLiteral("нет драйвера PostgreSQL для Qt "
                                                              "(пакет libqt6sql6-psql)")
                                             : QStringLiteral("нет драйвера SQLite для Qt (пакет "
                                                              "libqt6sql6-sqlite)"))};
    // A file is looked at before anything may write to it; a server keeps
    // its own pages whole, and its version is read under the lock below.
    const Result<int> found = place.server ? Result<int>(0) : lookAt(address.path, dialect);
    if (!found)
        return Failure{found.error()};
    const bool existingOnly = opening == WatchStoreOpening::ExistingList;
    if (existingOnly && !place.server && *found == 0)
        return Failure{noList(place, !QFileInfo::exists(address.path))};

    // SQLite would say only "unable to open database file".
    if (!place.server && !QFileInfo::exists(address.path)) {
        const QFileInfo folder(QFileInfo(address.path).absolutePath());
        if (!folder.isDir())
            return Failure{
                unopenable(place, QStringLiteral("папки \"%1\" нет")
                                      .arg(QDir::toNativeSeparators(folder.filePath())))};
        if (!folder.isWritable())
            return Failure{
                unopenable(place, QStringLiteral("нет права создать файл в папке \"%1\"")
                                      .arg(QDir::toNativeSeparators(folder.filePath())))};
    }

    QString options = dialect.readWriteOptions;
    if (!address.sslMode.isEmpty())
        options += QStringLiteral(";sslmode=") + address.sslMode;
    auto connection = std::make_unique<SqlConnection>(
        dialect.driver, place.server ? address.database : address.path, options);
    // Ignored by SQLite. Without a password libpq looks in PGPASSFILE and
    // PGPASSWORD itself.
    QSqlDatabase& database = connection->database();
    database.setHostName(address.host);
    database.setPort(address.port);
    database.setUserName(address.user);
    database.setPassword(password);
    if (!connection->open())
        return Failure{unopenable(place, reasonOf(database.lastError()))};
    auto store = std::make_unique<WatchStore>(Token{}, place.server ? place.shown : address.path,
                                              place.server, dialect, clock, std::move(connection));
    const Result<bool> ready = store->guarded([&store, &dialect, &found, &place, existingOnly] {
        if (existingOnly && place.server &&
            schemaVersion(store->m_connection->database(), dialect) == 0)
            throw Refusal{noList(place, false)};
        for (const QString& statement : dialect.setup)
            run(store->m_connection->database(), statement);
        if (*found < CurrentSchemaVersion())
            store->migrate();
        store->m_lead = store->serverLead();
        store->m_leadLearnedAt = std::chrono::steady_clock::now();
        return true;
    });
    if (!ready)
        return Failure{ready.error()};
    return store;
}

WatchStore::WatchStore(Token, QString path, bool server, const SqlDialect& dialect,
                       const Clock& clock, std::unique_ptr<SqlConnection> connection)
    : m_path(std::move(path)), m_server(server), m_dialect(dialect), m_clock(clock),
      m_connection(std::move(connection)) {}

WatchStore::~WatchStore() = default;

template <typename Body> auto WatchStore::guarded(Body&& body) -> Result<decltype(body())> {
    try {
        // A list window's store stays open for days, and the computer's
        // clock may be set meanwhile (by hand, or by NTP after a long
        // sleep): the server's lead is learnt again now and then.
        if (!m_dialect.serverTime.isEmpty() && m_connection->database().isOpen() &&
            std::chrono::steady_clock::now() - m_leadLearnedAt > kLeadLearntFor) {
            m_lead = serverLead();
            m_leadLearnedAt = std::chrono::steady_clock::now();
        }
        return body();
    } catch (const SqlFailure& failure) {
        return Failure{operationFailure(Place{shown(), m_server}, failure.error)};
    } catch (const Refusal& refusal) {
        return Failure{refusal.message};
    }
}

// One step per transaction, each taken under the write lock (and on a
// server the migration lock) after reading the version again: another
// process opening the same list at the same time may have taken the steps
// already.
void WatchStore::migrate() {
    QSqlDatabase& database = m_connection->database();
    for (;;) {
        WriteTransaction transaction(database, m_dialect);
        if (!m_dialect.migrationLock.isEmpty())
            run(database, m_dialect.migrationLock);
        const std::optional<int> version = schemaVersion(database, m_dialect);
        if (!version)
            throw Refusal{foreignFile(Place{shown(), m_server})};
        if (*version > CurrentSchemaVersion())
            throw Refusal{newerFile(Place{shown(), m_server}, *version)};
        if (*version == CurrentSchemaVersion())
            return;
        for (const QString& statement : m_dialect.migrations[std::size_t(*version)])
            run(database, statement);
        run(database, sql(kWriteVersion), {{":version", QString::number(*version + 1)}});
        transaction.commit();
    }
}

Result<QStringList> WatchStore::Add(const QList<NewWatchItem>& items) {
    return guarded([&] {
        QSqlDatabase& database = m_connection->database();
        const QVariant now = milliseconds(listTime());
        QStringList added;
        WriteTransaction transaction(database, m_dialect);
        for (const NewWatchItem& item : items) {
            const QString number = WatchNumber(item.number);
            if (number.isEmpty())
                continue;
            KeptRun query(*m_connection, sql(kAddItem),
                          {{":number", number}, {":name", text(item.name)}, {":added", now}});
            if (query->numRowsAffected() > 0)
                added.append(number);
        }
        announce(database, m_dialect, changeSender(), added);
        transaction.commit();
        return added;
    });
}

Result<bool> WatchStore::Add(const QString& number, const QString& name) {
    const Result<QStringList> added = Add(QList<NewWatchItem>{{number, name}});
    if (!added)
        return Failure{added.error()};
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
        transaction.commit();
        return removed;
    });
}

Result<bool> WatchStore::Rename(const QString& number, const QString& name) {
    return guarded([&] {
        return announced({WatchNumber(number)},
                         run(m_connection->database(), sql(kRename),
                             {{":number", WatchNumber(number)}, {":name", text(name)}})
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

Result<std::optional<WatchItemRecord>> WatchStore::Record(const QString& number) {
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
        QSqlQuery events = run(database,
                               QStringLiteral("SELECT %1 FROM watch_events WHERE number = :number"
                                              " ORDER BY time_utc ASC NULLS FIRST, id ASC")
                                   .arg(sql(kEventColumns)),
                               {{":number", key}});
        while (events.next())
            record.events.append(eventFrom(events, 0));
        record.seenEvent =
            eventWithId(database, scalar(database, sql(kSeenOf), {{":number", key}}));
        return record;
    });
}

Result<QList<WatchItemRecord>> WatchStore::Records() {
    return guarded([&] {
        QSqlQuery query = run(m_connection->database(), sql(kAllRecords));
        QList<WatchItemRecord> records;
        QVariant last;
        QVariant seen;
        while (query.next()) {
            const QString number = query.value(0).toString();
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
            const WatchItem item = onListClock(record.item, m_lead);
            const QString key = WatchNumber(item.number);
            if (key.isEmpty())
                continue;
            const bool added = runPrepared(putItem, {{":number", key},
                                                     {":name", text(item.name)},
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
                put.newEvents += std::max(insert.numRowsAffected(), 0);
            }

            if (record.seenEvent) {
                const WatchEvent& event = *record.seenEvent;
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
            runPrepared(setMarks, {{":number", key},
                                   {":last", scalarPrepared(latestEvent, {{":number", key}})},
                                   {":seen", seen}});
        }
        transaction.commit();
        return put;
    });
}

Result<bool> WatchStore::MarkSeen(const QString& number) {
    return guarded([&] {
        return announced({WatchNumber(number)}, run(m_connection->database(), sql(kMarkSeen),
                                                    {{":number", WatchNumber(number)}})
                                                        .numRowsAffected() > 0);
    });
}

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

        for (qsizetype first = 0; first < events.size(); first += kEventsPerInsert) {
            const QList<WatchEvent> part = events.mid(first, kEventsPerInsert);
            KeptRun inserted(connection, insertEvents(part.size()), eventValues(key, part));
            // Only the operations new to the item come back.
            while (inserted->next()) {
                ++outcome.newEvents;
                StoredEvent stored{inserted->value(0).toLongLong(), inserted->value(2),
                                   eventFrom(*inserted, 1)};
                if (!latest || storedLater(stored, *latest))
                    latest = std::move(stored);
            }
        }

        const QVariant last = latest ? QVariant(latest->id) : QVariant();
        const QVariant newSeen = previous.isNull() ? last : seen;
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
        outcome.lastChanged = !sameId(previous, last);
        transaction.commit();
        return outcome;
    });
}

Result<QStringList> WatchStore::DueForRefresh(std::chrono::minutes interval) {
    return guarded([&] {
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

Result<bool> WatchStore::TakeRequest(const QString& account, int dailyLimit) {
    return guarded([&] {
        QSqlDatabase& database = m_connection->database();
        const QString day = serviceDay(listTime());
        WriteTransaction transaction(database, m_dialect);
        // Earlier days count no more; they would only grow the file.
        run(database, sql(kForgetDays), {{":account", text(account)}, {":day", day}});
        const bool taken = dailyLimit > 0 &&
                           run(database, sql(kTakeRequest),
                               {{":account", text(account)}, {":day", day}, {":limit", dailyLimit}})
                                   .numRowsAffected() > 0;
        transaction.commit();
        return taken;
    });
}

Result<int> WatchStore::RequestsToday(const QString& account) {
    return guarded([&] {
        return scalar(m_connection->database(), sql(kUsedToday),
                      {{":account", text(account)}, {":day", serviceDay(listTime())}})
            .toInt();
    });
}

Result<bool> WatchStore::ReturnRequest(const QString& account, Clock::WallTime takenAt) {
    return ReturnRequest(account, serviceDay(listTime(takenAt)));
}

Result<bool> WatchStore::ReturnRequest(const QString& account, const QString& day) {
    static constexpr char kReturnRequest[] =
        "UPDATE watch_budget SET used = used - 1"
        " WHERE account = :account AND day = :day AND used > 0";
    return guarded([&] {
        return run(m_connection->database(), sql(kReturnRequest),
                   {{":account", text(account)}, {":day", day}})
                   .numRowsAffected() > 0;
    });
}

bool WatchStore::announced(const QStringList& numbers, bool changed) {
    if (!changed)
        return false;
    // The change is committed already: a message lost with the connection
    // only delays it at the others until they next read the list.
    try {
        announce(m_connection->database(), m_dialect, changeSender(), numbers);
    } catch (const SqlFailure&) {
    }
    return true;
}

bool WatchStore::Reachable() {
    QSqlDatabase& database = m_connection->database();
    if (!database.isOpen())
        return false;
    QSqlQuery query(database);
    return query.exec(m_dialect.aliveCheck) && query.next();
}

std::unique_ptr<SqlConnection> WatchStore::OpenTwin() const {
    auto twin = std::make_unique<SqlConnection>(m_connection->database());
    if (!twin->open())
        return nullptr;
    return twin;
}

namespace {

// Numbers go into a statement as values: one placeholder each, :n0, :n1, ...
QString numberPlaceholders(qsizetype count) {
    QStringList names;
    for (qsizetype i = 0; i < count; ++i)
        names.append(QStringLiteral(":n%1").arg(i));
    return names.join(QLatin1Char(','));
}

// The same as rows of a number and its place in the list: (:n0, 0), ...
QString numberRows(qsizetype count) {
    QStringList rows;
    for (qsizetype i = 0; i < count; ++i)
        rows.append(QStringLiteral("(:n%1, %1)").arg(i));
    return rows.join(QLatin1Char(','));
}

// statement with numbers in place of %1, as placeholders (or rows).
QSqlQuery runWithNumbers(QSqlDatabase& database, const QString& statement,
                         const QStringList& numbers, Bindings bindings, bool rows = false) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    const qsizetype count = numbers.size();
    if (!query.prepare(statement.arg(rows ? numberRows(count) : numberPlaceholders(count))))
        throw SqlFailure{query.lastError()};
    for (qsizetype i = 0; i < numbers.size(); ++i)
        query.bindValue(QStringLiteral(":n%1").arg(i), WatchNumber(numbers.at(i)));
    for (const auto& [name, value] : bindings)
        query.bindValue(QLatin1String(name), value);
    if (!query.exec())
        throw SqlFailure{query.lastError()};
    return query;
}

} // namespace

Result<WatchClaim> WatchStore::ClaimForCheck(const WatchClaimRequest& request) {
    return guarded([&] {
        WatchClaim claim;
        if (request.candidates.isEmpty() || request.count < 1)
            return claim;
        SqlConnection& connection = *m_connection;
        const Clock::WallTime now = listTime();
        const QString day = serviceDay(now);
        const QVariant account = text(request.account);
        WriteTransaction transaction(connection.database(), m_dialect);
        // The budget's row first: claims of one account queue on it, then
        // pass over each other's items.
        KeptRun(connection, sql(kForgetDays), {{":account", account}, {":day", day}});
        KeptRun(connection, sql(kOpenBudget), {{":account", account}, {":day", day}});
        const int used = keptScalar(connection, m_dialect.budgetUsedForUpdate,
                                    {{":account", account}, {":day", day}})
                             .toInt();
        claim.allowed = std::min(request.count, std::max(request.dailyLimit - used, 0));
        claim.day = day;
        // The time once the lock is ours: a check another program stored
        // while this one waited is in the past. An item checked "later" by
        // more than a lease was checked under a clock set back since; less
        // is another computer's clock running a little ahead.
        const Clock::WallTime locked = listTime();
        {
            KeptRun claimed(connection,
                            m_dialect.claimItems.arg(numberRows(request.candidates.size())),
                            request.candidates,
                            {{":claimant", request.claimant},
                             {":until", milliseconds(locked + request.lease)},
                             {":since", milliseconds(listTime(request.checkedBefore))},
                             {":now", milliseconds(locked + request.lease)},
                             {":free", milliseconds(locked)},
                             {":count", std::max(claim.allowed, 1)}});
            while (claimed->next())
                claim.numbers.append(claimed->value(0).toString());
        }
        // Checked in the order the caller gave.
        std::sort(claim.numbers.begin(), claim.numbers.end(),
                  [&request](const QString& a, const QString& b) {
                      return request.candidates.indexOf(a) < request.candidates.indexOf(b);
                  });
        if (claim.allowed == 0) {
            // The claim of one item only showed whether one was waiting; the
            // transaction rolls it back.
            claim.budgetExhausted = !claim.numbers.isEmpty();
            claim.numbers.clear();
            return claim;
        }
        if (!claim.numbers.isEmpty())
            KeptRun(connection, sql(kSpendBudget),
                    {{":taken", int(claim.numbers.size())}, {":account", account}, {":day", day}});
        transaction.commit();
        return claim;
    });
}

Result<int> WatchStore::GiveBackClaims(const QString& claimant, const QStringList& numbers,
                                       const QString& account, const QString& day) {
    return guarded([&] {
        if (numbers.isEmpty())
            return 0;
        QSqlDatabase& database = m_connection->database();
        WriteTransaction transaction(database, m_dialect);
        const int given =
            std::max(runWithNumbers(database, sql(kGiveBack), numbers, {{":claimant", claimant}})
                         .numRowsAffected(),
                     0);
        if (given > 0)
            run(database, sql(kRefundBudget),
                {{":back", given}, {":refund", given}, {":account", text(account)}, {":day", day}});
        transaction.commit();
        return given;
    });
}

Result<int> WatchStore::ReleaseClaims(const QString& claimant) {
    return guarded([&] {
        return std::max(
            run(m_connection->database(), sql(kReleaseClaims), {{":claimant", claimant}})
                .numRowsAffected(),
            0);
    });
}

Result<QString> WatchStore::ServerIdentity() {
    return guarded([&] {
        return m_dialect.databaseIdentity.isEmpty()
                   ? QString()
                   : scalar(m_connection->database(), m_dialect.databaseIdentity).toString();
    });
}

QString WatchStore::shown() const {
    return m_server ? m_path : QDir::toNativeSeparators(m_path);
}

ChangeOrigin WatchStore::changeSender() const {
    ChangeOrigin sender = ChangeSender();
    if (!m_noticesShownHere)
        sender.desktop.clear();
    return sender;
}

Clock::WallTime WatchStore::listTime() const {
    return listTime(m_clock.wallTime());
}

Clock::WallTime WatchStore::listTime(Clock::WallTime time) const {
    return time + m_lead;
}

std::chrono::milliseconds WatchStore::serverLead() {
    if (m_dialect.serverTime.isEmpty())
        return {};
    const auto computer = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            SystemClock::instance().wallTime().time_since_epoch());
    };
    const std::chrono::milliseconds asked = computer();
    const std::chrono::milliseconds server(
        scalar(m_connection->database(), m_dialect.serverTime).toLongLong());
    const std::chrono::milliseconds answered = computer();
    // A server on this computer, or one in step with it, reads a time
    // between the two: then the given Clock is the list's too, so a test's
    // clock keeps its say over every time.
    if (server >= asked && server <= answered)
        return {};
    return server - (asked + (answered - asked) / 2);
}
