#pragma once

// The edge of every store call: a refused statement or a refusal becomes a
// Failure that names the list. Included by the store's sources only.

#include "watchlist/sqlconnection.h"
#include "watchlist/sqldialect.h"
#include "watchlist/sqlfailurekind.h"
#include "watchlist/watchstore.h"
#include "watchlist/watchstoremessages.h"
#include "watchlist/watchstoresql.h"

#include <chrono>

template <typename Body> auto WatchStore::guarded(Body&& body) -> Result<decltype(body())> {
    using namespace WatchStoreParts;
    // A file replaced or deleted under a window that stays open for days:
    // a write would go into a file nobody will see again, and its journal
    // beside the path would mix with the new file's.
    if (fileMoved())
        return fileMovedUnder();
    try {
        // A list window's store stays open for days, and the computer's
        // clock may be set meanwhile (by hand, or by NTP after a long
        // sleep): the server's lead is learnt again now and then.
        if (!m_dialect.serverTime.isEmpty() && m_connection->database().isOpen() &&
            std::chrono::steady_clock::now() - m_leadLearnedAt > kLeadLearntFor) {
            m_lead = serverLead();
            m_leadLearnedAt = std::chrono::steady_clock::now();
        }
        const qint64 before = m_connection->changesMade();
        auto result = body();
        if (m_settlesAfterWrites && m_connection->changesMade() != before)
            settle();
        return result;
    } catch (const SqlFailure& failure) {
        return Failure{operationFailure(Place{shown(), m_server}, failure.error),
                       SqlFailureKind(failure.error)};
    } catch (const Refusal& refusal) {
        return Failure{refusal.message, refusal.kind};
    }
}
