#pragma once

#include <chrono>
#include <functional>

class QObject;

// The time the program's timed rules read: the report view's warm-up waits
// for a quiet moment, the update step for its rate and deadline, the
// keyring for its answer, the watch list for when an item was added and
// checked. The program runs on SystemClock; a test hands in
// a clock it moves on by hand, so a rule of seconds is tested without
// waiting for them. Waits on real input and output (a socket, a process)
// keep their own real-time bounds beside it.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // Never goes back.
    virtual TimePoint now() const = 0;
    // The calendar time, for what is kept beyond this run (stored times);
    // may jump when the computer's clock is set.
    virtual WallTime wallTime() const = 0;
    // Calls callback once delay has passed on this clock, on context's thread
    // through its event loop; never when context is destroyed first.
    virtual void callAfter(std::chrono::milliseconds delay, QObject* context,
                           std::function<void()> callback) const = 0;
};

// Steady time and Qt's timers. Holds no state, so one serves everyone.
class SystemClock final : public Clock {
public:
    static const Clock& instance();

    TimePoint now() const override;
    WallTime wallTime() const override;
    void callAfter(std::chrono::milliseconds delay, QObject* context,
                   std::function<void()> callback) const override;
};
