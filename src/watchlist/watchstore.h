#pragma once

#include "common/clock.h"
#include "common/result.h"
#include "watchlist/sqldialect.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchrecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class SqlConnection;
struct ChangeOrigin;

// What opening does with a database that holds no list yet.
enum class WatchStoreOpening {
    MakeList,    // makes the tables there
    ExistingList // refuses it and writes nothing: the source of a copy
};

// A number to add, with the name the user gave it.
struct NewWatchItem {
    QString number;
    QString name;
};

// An item with everything a list keeps of it, as a copy carries it to
// another list.
struct WatchItemRecord {
    WatchItem item;
    QList<WatchEvent> events;            // oldest first
    std::optional<WatchEvent> seenEvent; // the one the user last looked at
};

// What writing another list's items did.
struct WatchRecordsPut {
    int added = 0;     // items new to this list
    int merged = 0;    // items it had already
    int newEvents = 0; // operations it lacked
};

// What a refresh asks of ClaimForCheck.
struct WatchClaimRequest {
    QString claimant;       // the refresh's own name, the same on each of its claims
    QStringList candidates; // the numbers it may claim
    // An item checked after this time (by any program) is left alone.
    Clock::WallTime checkedBefore;
    int count = 1; // claimed at most
    std::chrono::milliseconds lease{std::chrono::minutes(2)};
    QString account; // whose daily budget pays
    int dailyLimit = 0;
};

// The items a claim took, one request of the budget taken for each.
struct WatchClaim {
    QStringList numbers; // in the order of the candidates
    // At most this many could be claimed: count, or less when the budget was
    // nearly spent. Fewer numbers than this: no more candidate was free.
    int allowed = 0;
    // Nothing was claimed because the day's budget is spent, though a
    // candidate was waiting.
    bool budgetExhausted = false;
    // The budget's day the requests were taken from: a request never sent
    // goes back to it, even after midnight.
    QString day;
};

// The watch list in its database file: the items, every operation reported
// for them, and what the user has looked at. Several stores, in this
// process or in others (the main window, the list window, a command line
// run), may work on one file at once: each change is one transaction, and a
// writer waits for another's to end instead of failing. A process killed in
// the middle of a change leaves the file as it was before it.
//
// Every operation answers a failure, with a message naming the file, when the
// database does not; the store stays usable. A store is used on the thread
// that opened it.
//
// Times go in and come out on the given Clock. What the list compares
// between programs (when an item was checked, until when a claim holds, the
// budget's day) it keeps on one clock: a file's is this computer's, a
// server's is the server's, so desks whose clocks disagree by minutes still
// agree on leases, freshness and the day. The server's lead over this
// computer is learned when the store opens (a store is opened anew after the
// server was away) and added to the Clock's time.
class WatchStore {
    struct Token {};

public:
    // Opens the file, making it when missing and bringing an older schema up
    // to date. A file that is no database, is damaged, holds another
    // program's tables or was written by a newer version of this program is
    // refused, and nothing is written to it.
    //
    // On a PostgreSQL server the schema is made by whoever connects first,
    // under a lock; password is the login's (empty: libpq's PGPASSFILE or
    // PGPASSWORD). A server that refuses the login or lacks the database is
    // a failure naming it.
    static Result<std::unique_ptr<WatchStore>>
    Open(const WatchDatabaseAddress& address, const QString& password = {},
         const Clock& clock = SystemClock::instance(),
         WatchStoreOpening opening = WatchStoreOpening::MakeList);
    // The setting's text: a file path or a postgresql:// address (with the
    // password from the environment, ZELMORA_WATCH_DATABASE_PASSWORD).
    static Result<std::unique_ptr<WatchStore>> Open(const QString& location,
                                                    const Clock& clock = SystemClock::instance());
    // The same with the login's password given (empty: the environment's).
    static Result<std::unique_ptr<WatchStore>> Open(const QString& location,
                                                    const QString& password, const Clock& clock);

    WatchStore(Token, QString path, bool server, const SqlDialect& dialect, const Clock& clock,
               std::unique_ptr<SqlConnection> connection);
    ~WatchStore();
    WatchStore(const WatchStore&) = delete;
    WatchStore& operator=(const WatchStore&) = delete;

    // The file, or the server's address (postgresql://user@host:port/db).
    const QString& path() const { return m_path; }

    // Adds the numbers not on the list yet, in one transaction; a number
    // already there keeps its name. Answers the numbers added.
    Result<QStringList> Add(const QList<NewWatchItem>& items);
    // True when the number was new.
    Result<bool> Add(const QString& number, const QString& name);
    // The item and its operations; false when it was not on the list.
    Result<bool> Remove(const QString& number);
    Result<bool> Rename(const QString& number, const QString& name);
    // Moves the item to the archive (keeping the time it first went there)
    // or back to the active list.
    Result<bool> SetArchived(const QString& number, bool archived);

    Result<QList<WatchItem>> Items(WatchShelf shelf);
    // The item, or none when the number is not on the list.
    Result<std::optional<WatchItem>> Item(const QString& number);
    // The item's operations, oldest first.
    Result<QList<WatchEvent>> Events(const QString& number);
    // The item with its operations and what was looked at; none when the
    // number is not on the list.
    Result<std::optional<WatchItemRecord>> Record(const QString& number);
    // Every item with its operations, the archive included, read in one
    // statement: an item moved or changed meanwhile is seen once, as it was.
    Result<QList<WatchItemRecord>> Records();
    // Writes items of another list in one transaction, so a failure leaves
    // none of them half written. A new item is written as it was: name,
    // times, last check and its failure, operations, what was looked at.
    // An item already here keeps its name and its shelf, gains the
    // operations it lacks (each stored once), keeps the earlier time it was
    // added and the later check, and counts as looked at up to the later of
    // the two operations looked at.
    Result<WatchRecordsPut> PutRecords(const QList<WatchItemRecord>& records);

    // The user has looked at the item's last operation.
    Result<bool> MarkSeen(const QString& number);

    // Stores one check of the item in one transaction: the operations not
    // stored yet, the time of the check and its failure (empty when it
    // succeeded). None when the item has left the list meanwhile. The first
    // operations an item gets count as looked at: only a later change is
    // news.
    Result<std::optional<CheckOutcome>> RecordCheck(const QString& number,
                                                    const QList<WatchEvent>& events,
                                                    const QDateTime& checkedAt,
                                                    const QString& error);

    // The active items not checked for interval: never checked ones first,
    // then the longest unchecked. An item checked "later than now" (the
    // computer's clock was set back) is due too.
    Result<QStringList> DueForRefresh(std::chrono::minutes interval);

    // Takes one request of the account's budget for today, the day as the
    // tracking service counts it (Moscow time, UTC+3), in a transaction of
    // its own: false, and nothing taken, when dailyLimit requests were
    // already taken today by any store on the file.
    Result<bool> TakeRequest(const QString& account, int dailyLimit);
    // The requests the account has taken today.
    Result<int> RequestsToday(const QString& account);
    // Gives back a request taken at takenAt that never reached the service
    // (no connection was made), so it counts against no day. Taking first
    // and giving back keeps every store on the file under the limit: another
    // copy may meanwhile find the budget spent, never overspend it.
    Result<bool> ReturnRequest(const QString& account, Clock::WallTime takenAt);
    // The same for a request a claim took (WatchClaim::day); nothing when
    // that day is over and forgotten.
    Result<bool> ReturnRequest(const QString& account, const QString& day);
    // The service itself said the account's requests are used up for day
    // (a claim's WatchClaim::day): every store on the list finds at least
    // `used` requests taken that day, so none sends another before it ends.
    // False when it had as many already.
    Result<bool> SpendDay(const QString& account, const QString& day, int used);

    // On a shared list every change above, once committed, tells the other
    // programs on it which items it concerns (SqlDialect::notifyChange).

    // False once the connection no longer reaches the database (a server
    // that went away): the store is then of no more use, and a new one is
    // opened when the server is back.
    bool Reachable();
    // Another connection to the same database with the same login, opened
    // on the calling thread; none when it cannot be opened.
    std::unique_ptr<SqlConnection> OpenTwin() const;
    const SqlDialect& dialect() const { return m_dialect; }

    // Claims candidates for one refresh to check, in one transaction with
    // the budget: the items no other program holds, not archived and not
    // checked after request.checkedBefore, first in the order given, at most as many as
    // requests are left today; each item claimed takes one. Two programs
    // never both claim an item. A claim ends when the item's check is
    // recorded, when given back, or when its lease runs out (its holder
    // died).
    Result<WatchClaim> ClaimForCheck(const WatchClaimRequest& request);
    // Gives back the claimant's claims on numbers whose request was never
    // sent, with their requests, to the day the claim took them from
    // (WatchClaim::day). Answers the number given back.
    Result<int> GiveBackClaims(const QString& claimant, const QStringList& numbers,
                               const QString& account, const QString& day);
    // Ends every claim the claimant still holds, keeping the budget taken.
    Result<int> ReleaseClaims(const QString& claimant);

    // Whether this program shows the news of the checks it stores as
    // desktop notices here. Only then do its change messages name this
    // desktop, so that the desktop's other programs (a list window beside a
    // timer's refresh) give no second notice; a quiet one leaves them to.
    void SetNoticesShownHere(bool shown) { m_noticesShownHere = shown; }

    // A store that stays open between a person's actions (the list window's)
    // empties its write-ahead log after each call that wrote, so the file
    // is whole by itself whenever it rests: a copy, a backup put back under
    // its name, or another program reading it never meets this file's log.
    // A short-lived store does so when it closes.
    void SetSettlesAfterWrites(bool settles) { m_settlesAfterWrites = settles; }

    // On a server, what tells its database from any other whatever name or
    // address reached it; empty for a file.
    Result<QString> ServerIdentity();

private:
    template <typename Body> auto guarded(Body&& body) -> Result<decltype(body())>;
    // The list's file was renamed over or deleted under this store: nothing
    // is done in the old one. What the path names now is opened in its
    // place, when it names a list; the failure says what happened.
    Failure fileMovedUnder();
    // The list's file moved since this store opened it: renamed over, deleted,
    // or its path (a link) pointing elsewhere.
    bool fileMoved() const;
    // dialect.settle, best effort.
    void settle();
    bool m_settlesAfterWrites = false;
    QString m_canonicalPath; // the file the path named when the store opened it
    void migrate();
    // Tells the others of a change made outside a transaction: answers changed.
    bool announced(const QStringList& numbers, bool changed);

    QString shown() const;
    ChangeOrigin changeSender() const;
    // The list's time now, and a time of the Clock's on the list's clock.
    Clock::WallTime listTime() const;
    Clock::WallTime listTime(Clock::WallTime time) const;
    // How far the server's clock is ahead of this computer's; zero when
    // they agree within the question's round trip.
    std::chrono::milliseconds serverLead();

    QString m_path;
    bool m_server = false;
    const SqlDialect& m_dialect;
    const Clock& m_clock;
    std::chrono::milliseconds m_lead{0}; // the list's clock minus this computer's
    static constexpr std::chrono::minutes kLeadLearntFor{10};
    std::chrono::steady_clock::time_point m_leadLearnedAt = std::chrono::steady_clock::now();
    std::unique_ptr<SqlConnection> m_connection;
    bool m_noticesShownHere = false;
};
