#pragma once

#include "common/clock.h"

#include <QString>

#include <chrono>

struct UpdateContext;

// One run of the update step: its deadline, and whether it has been ended
// (skipped by the user, or out of time). Once ended it stays ended, so no
// later part of the step fetches or installs anything.
class UpdateStep {
public:
    explicit UpdateStep(const UpdateContext& context);

    // Tells the watcher; false when the step has ended.
    bool report(const QString& name, qint64 received, qint64 announced);
    bool ended();
    std::chrono::milliseconds remaining() const;

private:
    const UpdateContext& m_context;
    Clock::TimePoint m_deadline;
    bool m_ended = false;
};
