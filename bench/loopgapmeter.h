#pragma once

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>

// The longest time between two turns of the event loop while it runs: a
// precise 1 ms timer notes each turn it gets. Beside the wall time, the
// longest gap in the processor time the loop's thread used itself: on a busy
// machine a gap may be the thread waiting for a core, and this tells the
// program's own work apart.
class LoopGapMeter {
public:
    LoopGapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    void start() {
        m_longest = 0;
        m_longestCpu = 0;
        m_last = Clock::now();
        m_lastCpu = threadCpuMs();
        m_timer.start();
    }
    // The longest gap in milliseconds since start.
    double stop() {
        turn();
        m_timer.stop();
        return m_longest;
    }
    // The longest gap in the thread's own processor time, after stop.
    double longestCpu() const { return m_longestCpu; }

private:
    using Clock = std::chrono::steady_clock;

    void turn() {
        const auto now = Clock::now();
        m_longest =
            std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
        const double cpu = threadCpuMs();
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_lastCpu = cpu;
    }

    static double threadCpuMs() {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return double(spent.tv_sec) * 1e3 + double(spent.tv_nsec) / 1e6;
    }

    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
    double m_lastCpu = 0;
    double m_longestCpu = 0;
};
