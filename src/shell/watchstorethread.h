#pragma once

#include "common/clock.h"
#include "common/result.h"
#include "watchlist/watchstore.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

// The watch list's store on a thread of its own, so neither opening the file
// (which checks it whole) nor reading ten thousand items holds a window. The
// store is opened there at the first call and used only there; a file that
// cannot be opened fails that call with the store's message, and the next
// call tries again.
//
// Whoever receives results must outlive this object, or the work it posted:
// the destructor finishes the work queued so far and joins the thread.
class WatchStoreThread final {
public:
    WatchStoreThread(QString path, const Clock& clock);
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

private:
    void run(std::function<void()> job);
    // The store, opened now when it is not yet; a failure to open otherwise.
    Result<WatchStore*> store();
    template <typename T> Result<T> withStore(const std::function<Result<T>(WatchStore&)>& work) {
        const Result<WatchStore*> opened = store();
        if (!opened)
            return Failure{opened.error()};
        return work(**opened);
    }

    QString m_path;
    const Clock& m_clock;
    std::unique_ptr<WatchStore> m_store; // used on m_thread only
    QThread m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
};
