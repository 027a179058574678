#include "watchlist/watchstore.h"

#include "watchlist/sqlconnection.h"
#include "watchlist/sqldialect.h"
#include "watchlist/sqlfailurekind.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchstoreguard.h"
#include "watchlist/watchstoremessages.h"
#include "watchlist/watchstorerows.h"
#include "watchlist/watchstoresql.h"
#include "watchlist/watchstorestatements.h"

#include "watchlist/watchdatabasepassword.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace WatchStoreParts;

// Opening a list, its migration, and what the store knows of its server.

namespace {

// The schema version the database holds: 0 when it holds no table at all,
// none when it holds tables but not ours.
std::optional<int> schemaVersion(QSqlDatabase& database, const SqlDialect& dialect) {
    QStringList tables;
    QSqlQuery names = run(database, dialect.tableNames);
    while (names.next())
        tables.append(names.value(0).toString());
    // No tables at all means a new database, which may be filled; this must be told apart from a
    // database with foreign tables, which must not be touched.
    if (tables.isEmpty())
        return 0;
    if (!tables.contains(QLatin1String(kMetaTable)))
        return std::nullopt;
    // The version is stored as text. A missing row gives an empty text, which fails to parse and
    // counts as not ours, just like a version below 1.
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
        return Failure{unopenable(place, reasonOf(look.database().lastError())),
                       SqlFailureKind(look.database().lastError())};
    try {
        const QString check = scalar(look.database(), dialect.integrityCheck).toString();
        if (check != QLatin1String("ok"))
            return Failure{damagedFile(place, check), FailureKind::Damaged};
        const std::optional<int> version = schemaVersion(look.database(), dialect);
        if (!version)
            return Failure{foreignFile(place)};
        if (*version > CurrentSchemaVersion())
            return Failure{newerFile(place, *version), FailureKind::NewerSchema};
        return *version;
    } catch (const SqlFailure& failure) {
        // A file locked by another program, or a disk that fails to read, is
        // not a damaged one.
        const FailureKind kind = SqlFailureKind(failure.error);
        if (kind == FailureKind::Damaged || kind == FailureKind::Other)
            return Failure{damagedFile(place, reasonOf(failure.error)), FailureKind::Damaged};
        return Failure{unopenable(place, reasonOf(failure.error)), kind};
    }
}

} // namespace

// An empty password makes the next overload look for one in the environment.
Result<std::unique_ptr<WatchStore>> WatchStore::Open(const QString& location, const Clock& clock) {
    return Open(location, QString(), clock);
}

Result<std::unique_ptr<WatchStore>> WatchStore::Open(const QString& location,
                                                     const QString& password, const Clock& clock) {
    const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
    if (!address)
        return Failure{address.error()};
    // A password given by the caller comes first; the environment is asked only when it is empty.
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
        return found.failure();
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
        return Failure{unopenable(place, reasonOf(database.lastError())),
                       SqlFailureKind(database.lastError())};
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
        return ready.failure();
    return store;
}

WatchStore::WatchStore(Token, QString path, bool server, const SqlDialect& dialect,
                       const Clock& clock, std::unique_ptr<SqlConnection> connection)
    : m_path(std::move(path)), m_server(server), m_dialect(dialect), m_clock(clock),
      m_connection(std::move(connection)) {
    if (!m_server)
        m_canonicalPath = QFileInfo(m_path).canonicalFilePath();
}

WatchStore::~WatchStore() {
    settle();
}

void WatchStore::settle() {
    if (!m_dialect.settle.isEmpty() && m_connection && m_connection->database().isOpen())
        QSqlQuery(m_connection->database()).exec(m_dialect.settle);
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
            throw Refusal{newerFile(Place{shown(), m_server}, *version), FailureKind::NewerSchema};
        if (*version == CurrentSchemaVersion())
            return;
        for (const QString& statement : m_dialect.migrations[std::size_t(*version)])
            run(database, statement);
        run(database, sql(kWriteVersion), {{":version", QString::number(*version + 1)}});
        transaction.commit();
    }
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

Failure WatchStore::fileMovedUnder() {
    const Place place{shown()};
    if (m_connection) {
        // The log beside the path is the old file's: into the old file with
        // it, or the new file would be read through it.
        settle();
        // Closed before anything opens the path again: the old and the new
        // file share the names of the log and its index, and the system lets
        // go of all of a process's locks on a file as soon as any one of its
        // descriptors on it closes.
        m_connection.reset();
    }
    // A refresh's claims and budget were taken in the old file: its store
    // refuses the rest of its work rather than go on in another list.
    if (!m_settlesAfterWrites)
        return Failure{fileReplaced(place, false)};
    if (!QFileInfo::exists(m_path))
        return Failure{fileDeleted(place)};
    Result<std::unique_ptr<WatchStore>> reopened = Open(m_path, QString(), m_clock);
    if (!reopened)
        return Failure{fileReplaced(place, false) + QLatin1Char(' ') + reopened.error(),
                       reopened.failureKind()};
    m_connection = std::move(reopened.value()->m_connection);
    m_lead = reopened.value()->m_lead;
    m_canonicalPath = reopened.value()->m_canonicalPath;
    return Failure{fileReplaced(place, true)};
}

bool WatchStore::fileMoved() const {
    if (m_server)
        return false;
    // SQLite follows a link to its file when it opens it: a link pointed
    // elsewhere, or removed, is seen only by the path.
    return !m_connection || m_connection->fileMoved() ||
           QFileInfo(m_path).canonicalFilePath() != m_canonicalPath;
}

// isOpen only says that the connection was opened once, not that the server still answers, so a
// small query has to return a row. A refusal gives false here and throws nothing.
bool WatchStore::Reachable() {
    QSqlDatabase& database = m_connection->database();
    if (!database.isOpen())
        return false;
    QSqlQuery query(database);
    return query.exec(m_dialect.aliveCheck) && query.next();
}

// Makes a second connection from the settings of this one, which the caller owns. Null means it
// could not be opened, and the reason is not passed on.
std::unique_ptr<SqlConnection> WatchStore::OpenTwin() const {
    auto twin = std::make_unique<SqlConnection>(m_connection->database());
    if (!twin->open())
        return nullptr;
    return twin;
}

// An empty text means that the dialect has no query for an identity; it is not an error.
Result<QString> WatchStore::ServerIdentity() {
    return guarded([&] {
        return m_dialect.databaseIdentity.isEmpty()
                   ? QString()
                   : scalar(m_connection->database(), m_dialect.databaseIdentity).toString();
    });
}

// A server's text is already in its shown form; a file path gets the separators of the platform,
// for messages only.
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
