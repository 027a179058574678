#pragma once

#include "common/clock.h"

#include <QPointer>

#include <cstdint>
#include <vector>

// A clock that moves only when the test says so; its calendar time starts at
// kWallStart and moves with it. Callbacks fall due as
// advance() passes their time and run right there, in the order of their
// times, on the test's thread; a callback may ask for another one, which runs
// within the same advance() when it falls due before its end.
class TestClock final : public Clock {
public:
    // 2024-03-01 09:00 UTC.
    static constexpr WallTime kWallStart = WallTime(std::chrono::seconds(1709283600));

    TimePoint now() const override { return m_now; }
    WallTime wallTime() const override;
    void callAfter(std::chrono::milliseconds delay, QObject* context,
                   std::function<void()> callback) const override;

    void advance(std::chrono::milliseconds step);
    // Callbacks still waiting for their time.
    int pending() const;

private:
    struct Call {
        TimePoint due;
        std::uint64_t order; // keeps calls due at the same time in the order asked
        QPointer<QObject> context;
        std::function<void()> callback;
    };

    // Any start will do: only differences of times mean anything.
    static constexpr TimePoint kStart = TimePoint(std::chrono::hours(1));
    TimePoint m_now = kStart;
    mutable std::vector<Call> m_calls;
    mutable std::uint64_t m_nextOrder = 0;
};
