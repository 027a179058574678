#include "watchlist/watchstore.h"

#include "watchlist/sqlconnection.h"
#include "watchlist/sqldialect.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchstoreguard.h"
#include "watchlist/watchstoremessages.h"
#include "watchlist/watchstorerows.h"
#include "watchlist/watchstoresql.h"
#include "watchlist/watchstorestatements.h"

#include <QDate>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using namespace WatchStoreParts;

// The day's budget of requests per account, and the claims on items that
// keep two programs from checking the same item at once.

namespace {

// A clock set wrong by a day or two, forth and back, is a person's mistake
// or a desk's own; one set further ahead is a clock gone wrong.
constexpr int kDaysAheadTrusted = 2;

QString lastTrustedDay(const QString& today) {
    return QDate::fromString(today, Qt::ISODate).addDays(kDaysAheadTrusted).toString(Qt::ISODate);
}

// The day a request counts on: today as Moscow counts it, or a day up to
// kDaysAheadTrusted ahead that is already counted for the account (the clock
// a day forward and back again, or set back by hand), so that moving the
// clock never opens a fresh day's budget. A day counted further ahead came
// from a clock set wrong by more (a year ahead); it would shut the list out
// until then, so it is forgotten (kForgetDaysAhead) and today counts.
QString countedDay(const QVariant& latestCounted, const QString& today) {
    const QString latest = latestCounted.toString();
    return latest > today && latest <= lastTrustedDay(today) ? latest : today;
}

// Days are forgotten only once they lie two days behind the one counted:
// the day before may come back with a clock set back by a day.
QString forgottenBefore(const QString& day) {
    return QDate::fromString(day, Qt::ISODate).addDays(-1).toString(Qt::ISODate);
}

} // namespace

Result<bool> WatchStore::TakeRequest(const QString& account, int dailyLimit) {
    return guarded([&] {
        QSqlDatabase& database = m_connection->database();
        WriteTransaction transaction(database, m_dialect);
        const QString today = serviceDay(listTime());
        run(database, sql(kForgetDaysAhead),
            {{":account", text(account)}, {":day", lastTrustedDay(today)}});
        const QString day = countedDay(
            scalar(database, sql(kLatestBudgetDay), {{":account", text(account)}}), today);
        // Earlier days count no more; they would only grow the file.
        run(database, sql(kForgetDays),
            {{":account", text(account)}, {":day", forgottenBefore(day)}});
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
        QSqlDatabase& database = m_connection->database();
        const QString day =
            countedDay(scalar(database, sql(kLatestBudgetDay), {{":account", text(account)}}),
                       serviceDay(listTime()));
        return scalar(database, sql(kUsedToday), {{":account", text(account)}, {":day", day}})
            .toInt();
    });
}

Result<bool> WatchStore::ReturnRequest(const QString& account, Clock::WallTime takenAt) {
    // The day it was taken on, as that clock counted it: a day counted
    // later is not the one this request was paid from.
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

Result<bool> WatchStore::SpendDay(const QString& account, const QString& day, int used) {
    static constexpr char kSpendDay[] =
        "INSERT INTO watch_budget (account, day, used) VALUES (:account, :day, :used)"
        " ON CONFLICT (account, day) DO UPDATE SET used = excluded.used"
        " WHERE watch_budget.used < excluded.used";
    return guarded([&] {
        return run(m_connection->database(), sql(kSpendDay),
                   {{":account", text(account)}, {":day", day}, {":used", used}})
                   .numRowsAffected() > 0;
    });
}

Result<WatchClaim> WatchStore::ClaimForCheck(const WatchClaimRequest& request) {
    return guarded([&] {
        WatchClaim claim;
        if (request.candidates.isEmpty() || request.count < 1)
            return claim;
        SqlConnection& connection = *m_connection;
        const Clock::WallTime now = listTime();
        const QVariant account = text(request.account);
        WriteTransaction transaction(connection.database(), m_dialect);
        KeptRun(connection, sql(kForgetDaysAhead),
                {{":account", account}, {":day", lastTrustedDay(serviceDay(now))}});
        const QString day =
            countedDay(keptScalar(connection, sql(kLatestBudgetDay), {{":account", account}}),
                       serviceDay(now));
        // The budget's row first: claims of one account queue on it, then
        // pass over each other's items.
        KeptRun(connection, sql(kForgetDays),
                {{":account", account}, {":day", forgottenBefore(day)}});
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
