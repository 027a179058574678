#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

// Notes, on a thread of its own, the moment a file in a directory was last
// closed after writing (or renamed into place), so the time a synchronous
// call took to write it can be read while that call is still busy with
// later work.
class FileWriteWatch {
public:
    using Clock = std::chrono::steady_clock;

    FileWriteWatch(const QString& directory, const QString& fileName);
    ~FileWriteWatch();
    FileWriteWatch(const FileWriteWatch&) = delete;
    FileWriteWatch& operator=(const FileWriteWatch&) = delete;

    // The last write at or after since, waiting up to wait for it to be noted.
    std::optional<Clock::time_point> writtenSince(Clock::time_point since,
                                                  std::chrono::milliseconds wait) const;

private:
    void watchLoop();

    int m_inotify = -1;
    int m_stop = -1;
    std::string m_fileName;
    std::atomic<Clock::rep> m_lastWrite{0};
    std::thread m_thread;
};
