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
        return Failure{operationFailure(Place{shown(), m_server}, failure.error),
                       SqlFailureKind(failure.error)};
    } catch (const Refusal& refusal) {
        return Failure{refusal.message, refusal.kind};
    }
}
