/*
 * Keeps pending calls in an unsorted vector and lets advance run them one by one, earliest first,
 * with m_now set to each call's due time.
 */
#include "testclock.h"

#include <algorithm>

Clock::WallTime TestClock::wallTime() const {
    return kWallStart + std::chrono::duration_cast<WallTime::duration>(m_now - kStart);
}

void TestClock::callAfter(std::chrono::milliseconds delay, QObject* context,
                          std::function<void()> callback) const {
    // A negative delay counts as 0, so the call is due now and runs in the current or next
    // advance, even advance(0).
    m_calls.push_back(Call{m_now + std::max(delay, std::chrono::milliseconds(0)), m_nextOrder++,
                           context, std::move(callback)});
}

void TestClock::advance(std::chrono::milliseconds step) {
    const TimePoint end = m_now + step;
    for (;;) {
        const auto next =
            std::min_element(m_calls.begin(), m_calls.end(), [](const Call& a, const Call& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
        if (next == m_calls.end() || next->due > end)
            break;
        const Call call = std::move(*next);
        // Taken out before it runs, since the callback may append to the vector and invalidate the
        // iterator.
        m_calls.erase(next);
        m_now = call.due;
        if (call.context)
            call.callback();
    }
    m_now = end;
}

int TestClock::pending() const {
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [](const Call& call) { return !call.context.isNull(); }));
}
