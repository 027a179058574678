#include "common/clock.h"

#include <QTimer>

const Clock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

Clock::TimePoint SystemClock::now() const {
    return std::chrono::steady_clock::now();
}

Clock::WallTime SystemClock::wallTime() const {
    return std::chrono::system_clock::now();
}

void SystemClock::callAfter(std::chrono::milliseconds delay, QObject* context,
                            std::function<void()> callback) const {
    // Coarse, as a plain QTimer is: the rules count in hundreds of milliseconds.
    QTimer::singleShot(delay, Qt::CoarseTimer, context, std::move(callback));
}
