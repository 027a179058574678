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
#include <optional>

class QTimer;
class WatchChangeListener;

// How the store thread comes back to a server that went away: each try
// waits twice as long as the one before, from first up to longest, and the
// waits start again from first only once a connection has held for heldFor,
// so a server that keeps dropping its connections is not asked ever faster.
struct WatchReconnect {
    std::chrono::milliseconds first{500};
    std::chrono::milliseconds longest{30000};
    std::chrono::milliseconds heldFor{60000};
};

// The watch list's store on a thread of its own, so neither opening it
// (which checks a file whole, or reaches a server) nor reading ten thousand
// items holds a window. The store is opened there at the first call and
// used only there; a list that cannot be opened fails that call with the
// store's message, and the next call tries again.
//
// On a shared list the thread also hears of other programs' changes, and
// watches the server: when it cannot be reached (already at the first
// call, or when a call or the listener finds it gone), the store is dropped,
// the receiver is told, calls fail at once, and the thread opens the store
// and its listener again by itself as WatchReconnect says; once both are
// back it tells the receiver. A listener that cannot be opened beside a
// working store is tried again the same way, and its return told too: what
// other programs changed meanwhile was not heard.
//
// A login the server turns away is told to the receiver, and calls fail at
// once with its message, without asking the server again, until
// usePassword() hands in another password (or the same, to try again).
//
// Whoever receives results must outlive this object, or the work it posted:
// the destructor finishes the work queued so far and joins the thread.
class WatchStoreThread final {
public:
    // location: the file's path or the server's postgresql:// address;
    // password: a shared list's login (empty: the environment's, else
    // libpq's PGPASSFILE).
    WatchStoreThread(QString location, const Clock& clock, QString password = {},
                     WatchReconnect reconnect = {});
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
    // loginRefused: the server turned the login away, with its message.
    void watch(QObject* receiver, std::function<void(const WatchChange&)> changed,
               std::function<void(bool reachable)> reachable,
               std::function<void(const Failure& failure)> loginRefused = {});
    // The login's password for the next open.
    void usePassword(const QString& password);

private:
    struct Watcher {
        QObject* receiver = nullptr;
        std::function<void(const WatchChange&)> changed;
        std::function<void(bool)> reachable;
        std::function<void(const Failure&)> loginRefused;
    };

    void run(std::function<void()> job);
    // The store, opened now when it is not yet; a failure to open otherwise.
    Result<WatchStore*> store();
    Result<std::unique_ptr<WatchStore>> open() const;
    template <typename T> Result<T> withStore(const std::function<Result<T>(WatchStore&)>& work) {
        const Result<WatchStore*> opened = store();
        if (!opened)
            return opened.failure();
        Result<T> result = work(**opened);
        if (!result && !(*opened)->Reachable())
            lose();
        return result;
    }
    // Why the store could not be opened: a server out of reach is tried
    // again later, a refused login waits for a password.
    void failedToOpen(const Failure& failure);
    // On the store's thread: listening once the store is open; false when
    // the listener could not be opened (and is tried again later).
    bool listen();
    // The server went away: drop the store and try again later.
    void lose();
    void retry();
    void retryLater();
    void tell(bool reachable);

    QString m_path;
    const Clock& m_clock;
    const WatchReconnect m_reconnect;
    const bool m_server;
    // Used on m_thread only, as is everything below but m_thread itself.
    std::unique_ptr<WatchStore> m_store;
    std::unique_ptr<WatchChangeListener> m_listener;
    std::unique_ptr<QTimer> m_retry;
    QString m_password;
    std::optional<Failure> m_loginRefused; // the server's refusal while no other password came
    std::chrono::milliseconds m_nextRetry;
    std::optional<Clock::TimePoint> m_connectedAt; // of the store open now
    bool m_lost = false;
    bool m_toldAway = false; // the receiver was last told the server is away
    // Why the last try to open failed (a server not reached, a database
    // gone): said by every call until it opens.
    QString m_lastFailure;
    Watcher m_watcher;
    QThread m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
};
