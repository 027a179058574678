/*
 * Watches a directory with inotify on a background thread and publishes the time of the last
 * finished write of one file name through an atomic, which writtenSince polls from the caller's
 * thread. The destructor wakes the thread through an eventfd and joins it before closing either
 * descriptor.
 */
#include "filewritewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

FileWriteWatch::FileWriteWatch(const QString& directory, const QString& fileName)
    : m_fileName(fileName.toStdString()) {
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_stop = eventfd(0, EFD_CLOEXEC);
    if (m_inotify < 0 || m_stop < 0 ||
        inotify_add_watch(m_inotify, directory.toLocal8Bit().constData(),
                          IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        throw std::runtime_error("cannot watch " + directory.toStdString());
    m_thread = std::thread([this] { watchLoop(); });
}

FileWriteWatch::~FileWriteWatch() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
    m_thread.join();
    close(m_stop);
    close(m_inotify);
}

std::optional<FileWriteWatch::Clock::time_point>
FileWriteWatch::writtenSince(Clock::time_point since, std::chrono::milliseconds wait) const {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // The starting value 0 is the clock's epoch, so it counts as earlier than a since taken
        // from Clock::now().
        const Clock::time_point last{Clock::duration{m_lastWrite.load()}};
        if (last >= since)
            return last;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void FileWriteWatch::watchLoop() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        // Taken before the events are read, so parsing them adds nothing to the noted time.
        const Clock::time_point now = Clock::now();
        if (fds[1].revents)
            return;
        const ssize_t size = read(m_inotify, buffer, sizeof buffer);
        for (ssize_t offset = 0; offset < size;) {
            inotify_event event;
            // Records vary in length: a header, then event.len bytes of name padded with nulls.
            // The comparison stops at the first null, while the offset must skip the padding too.
            std::memcpy(&event, buffer + offset, sizeof event);
            if (event.len > 0 && m_fileName == buffer + offset + sizeof(inotify_event))
                m_lastWrite = now.time_since_epoch().count();
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}
