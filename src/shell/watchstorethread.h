#pragma once

#include "common/clock.h"
#include "common/result.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchstore.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class WatchChangeListener;

// The watch list's store on a thread of its own, so neither opening it
// (which checks a file whole, or reaches a server) nor reading ten thousand
// items holds a window. The store is opened there at the first call and
// used only there; a list that cannot be opened fails that call with the
// store's message, and the next call tries again.
//
// On a shared list the thread also hears of other programs' changes, and
// watches the server: when a call finds it gone, the store is dropped, the
// receiver is told, calls fail at once, and the thread opens the store again
// by itself, waiting longer after each failed try (up to kLongestRetry); once
// back, it listens anew and tells the receiver.
//
// The password is the one WatchStore::Open(location) takes (from the
// environment, else libpq's PGPASSFILE): a password asked in a window is
// handed to the store where open() makes it.
//
// Whoever receives results must outlive this object, or the work it posted:
// the destructor finishes the work queued so far and joins the thread.
class WatchStoreThread final {
public:
    static constexpr std::chrono::milliseconds kFirstRetry{500};
    static constexpr std::chrono::milliseconds kLongestRetry{30000};

    // location: the file's path or the server's postgresql:// address.
    WatchStoreThread(QString location, const Clock& clock);
    ~WatchStoreThread();
    WatchStoreThread(const WatchStoreThread&) = delete;
    WatchStoreThread& operator=(const WatchStoreThread&) = delete;

    const QString& path() const { return m_path; }

    // Runs work with the store on the store's thread, then done with what it
    // answered on receiver's thread, through its event loop.
    template <typename T>
    void post(QObject* receiver, std::function<Result<T>(WatchStore&)> work,
              std::function<void(const Result<T>&)> done) {
        run([this, receiver, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<Result<T>>(withStore(work));
            QMetaObject::invokeMethod(
                receiver, [done, result] { done(*result); }, Qt::QueuedConnection);
        });
    }

    // From the next time the store opens: changed with each change another
    // program commits, and reachable when the server goes away (false) and
    // is back (true), both on receiver's thread. Nothing on a file.
    void watch(QObject* receiver, std::function<void(const WatchChange&)> changed,
               std::function<void(bool reachable)> reachable);

private:
    struct Watcher {
        QObject* receiver = nullptr;
        std::function<void(const WatchChange&)> changed;
        std::function<void(bool)> reachable;
    };

    void run(std::function<void()> job);
    // The store, opened now when it is not yet; a failure to open otherwise.
    Result<WatchStore*> store();
    Result<std::unique_ptr<WatchStore>> open() const;
    template <typename T> Result<T> withStore(const std::function<Result<T>(WatchStore&)>& work) {
        const Result<WatchStore*> opened = store();
        if (!opened)
            return Failure{opened.error()};
        Result<T> result = work(**opened);
        if (!result && !(*opened)->Reachable())
            lose();
        return result;
    }
    // On the store's thread: listening once the store is open.
    void listen();
    // The server went away: drop the store and try again later.
    void lose();
    void retry();
    void tell(bool reachable) const;

    QString m_path;
    const Clock& m_clock;
    // Used on m_thread only, as is everything below but m_thread itself.
    std::unique_ptr<WatchStore> m_store;
    std::unique_ptr<WatchChangeListener> m_listener;
    std::unique_ptr<QTimer> m_retry;
    std::chrono::milliseconds m_nextRetry = kFirstRetry;
    bool m_lost = false;
    Watcher m_watcher;
    QThread m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
};
