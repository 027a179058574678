#include "watchlist/watchrefreshrun.h"

#include "tracking/httpclient.h"

#include <algorithm>
#include <utility>

RefreshRun::RefreshRun(WatchRefreshOptions options, const Clock& clock, QStringList numbers,
                       Events events)
    : m_options(std::move(options)), m_clock(clock), m_numbers(std::move(numbers)),
      m_events(std::move(events)) {}

std::optional<QString> RefreshRun::next() {
    const std::lock_guard lock(m_mutex);
    if (m_stopAsked.load() || m_halt != RefreshHalt::None || m_next >= m_numbers.size())
        return std::nullopt;
    return m_numbers.at(m_next++);
}

void RefreshRun::halt(RefreshHalt why, const QString& failure) {
    const std::lock_guard lock(m_mutex);
    if (m_halt != RefreshHalt::None)
        return;
    m_halt = why;
    m_failure = failure;
}

RefreshHalt RefreshRun::halted() const {
    const std::lock_guard lock(m_mutex);
    return m_halt;
}

QString RefreshRun::failure() const {
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void RefreshRun::stop() {
    const std::lock_guard lock(m_mutex);
    m_stopAsked.store(true);
    for (HttpClient* const client : m_clients)
        client->Cancel();
}

void RefreshRun::attach(HttpClient& client) {
    const std::lock_guard lock(m_mutex);
    m_clients.push_back(&client);
    // A stop that came before the client did still ends its requests.
    if (m_stopAsked.load())
        client.Cancel();
}

void RefreshRun::detach(HttpClient& client) {
    const std::lock_guard lock(m_mutex);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), &client), m_clients.end());
}
