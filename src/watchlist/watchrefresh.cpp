#include "watchlist/watchrefresh.h"

struct WatchRefresh::Run {};

WatchRefresh::WatchRefresh(WatchRefreshOptions options, const Clock& clock, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_clock(clock) {}

WatchRefresh::~WatchRefresh() = default;

void WatchRefresh::start(const QStringList& numbers) {
    WatchRefreshSummary summary;
    summary.requested = int(numbers.size());
    emit finished(summary);
}

void WatchRefresh::stop() {}

bool WatchRefresh::running() const {
    return m_run != nullptr;
}

void WatchRefresh::finishRun() {}

bool IsFinalOperationType(const QString& typeId) {
    for (const char* final : {"2", "16", "17", "18", "21"})
        if (typeId == QLatin1String(final))
            return true;
    return false;
}
