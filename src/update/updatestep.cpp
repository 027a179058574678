/*
 * Tracks one update step against a deadline fixed at construction. Both a refusing watcher and a
 * passed deadline set the same flag, which is never cleared. The context is kept by reference and
 * must outlive the step.
 */
#include "update/updatestep.h"

#include "update/updatecontext.h"

#include <algorithm>

UpdateStep::UpdateStep(const UpdateContext& context)
    : m_context(context), m_deadline(context.clock->now() + context.limits.stepTimeout) {}

bool UpdateStep::report(const QString& name, qint64 received, qint64 announced) {
    // Checked first, so the watcher is not called again after the end.
    if (ended())
        return false;
    if (m_context.progress && !m_context.progress(UpdateProgress{name, received, announced}))
        m_ended = true;
    return !m_ended;
}

bool UpdateStep::ended() {
    if (!m_ended && m_context.clock->now() >= m_deadline)
        m_ended = true;
    return m_ended;
}

std::chrono::milliseconds UpdateStep::remaining() const {
    // Rounded up, so a transfer bounded by it never ends before the step's
    // own deadline has passed.
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                      m_deadline - m_context.clock->now()));
}
