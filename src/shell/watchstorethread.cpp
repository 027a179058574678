/*
 * Runs jobs on one worker thread that alone touches the store, its change listener and the retry
 * timer, so none of them needs a lock. Public calls only queue a job through run(); answers and
 * notices go back as queued calls on the receiver's thread. store() opens on demand and listen()
 * attaches the listener. lose() drops both and starts the timer, and retry() puts them back once
 * the server answers.
 */
#include "shell/watchstorethread.h"

#include "watchlist/watchchangelistener.h"
#include "watchlist/watchdatabaseaddress.h"

#include <QTimer>

#include <algorithm>

WatchStoreThread::WatchStoreThread(QString path, const Clock& clock)
    : m_path(std::move(path)), m_clock(clock), m_context(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("watchstore"));
    // The context object is what gives queued jobs their thread, so it moves before any job can be
    // addressed to it.
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

WatchStoreThread::~WatchStoreThread() {
    // The store closes on the thread that opened it, after the work queued
    // before it.
    run([this] {
        m_retry.reset();
        m_listener.reset();
        m_store.reset();
    });
    m_thread.quit();
    m_thread.wait();
    // Jobs are addressed to the context, so it goes only after the thread has been joined.
    m_context.reset();
}

void WatchStoreThread::run(std::function<void()> job) {
    // Queued even when the caller is already on the store's thread, so jobs run one at a time in
    // the order they were posted.
    QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection);
}

void WatchStoreThread::watch(QObject* receiver, std::function<void(const WatchChange&)> changed,
                             std::function<void(bool reachable)> reachable) {
    run([this, watcher = Watcher{receiver, std::move(changed), std::move(reachable)}] {
        m_watcher = watcher;
        // The store may have been opened by an earlier call while nobody watched; listening then
        // starts here. A listener already running needs no restart, because its handler reads
        // m_watcher at each change.
        if (m_store && !m_listener)
            listen();
    });
}

Result<std::unique_ptr<WatchStore>> WatchStoreThread::open() const {
    return WatchStore::Open(m_path, m_clock);
}

Result<WatchStore*> WatchStoreThread::store() {
    // While the server is lost only retry() opens the store, so a queue of calls does not wait for
    // one connection attempt after another.
    if (m_lost)
        return Failure{QStringLiteral("База данных недоступна: %1.").arg(m_path)};
    if (!m_store) {
        Result<std::unique_ptr<WatchStore>> opened = open();
        if (!opened)
            return Failure{opened.error()};
        m_store = std::move(opened).value();
        listen();
    }
    return m_store.get();
}

void WatchStoreThread::listen() {
    if (!m_watcher.receiver)
        return;
    Result<std::unique_ptr<WatchChangeListener>> listener = WatchChangeListener::Open(*m_store);
    // Without a listener the list still works; the next reconnection tries
    // again.
    if (!listener || !*listener)
        return;
    m_listener = std::move(listener).value();
    QObject::connect(m_listener.get(), &WatchChangeListener::changed, m_context.get(),
                     [this](const WatchChange& change) {
                         // The callback and the change are copied into the event, which therefore
                         // does not depend on m_watcher or the listener when it is delivered.
                         QMetaObject::invokeMethod(
                             m_watcher.receiver,
                             [changed = m_watcher.changed, change] { changed(change); },
                             Qt::QueuedConnection);
                     });
    // Queued: the listener goes in lose(), not inside its own signal.
    QObject::connect(
        m_listener.get(), &WatchChangeListener::lost, m_context.get(), [this] { lose(); },
        Qt::QueuedConnection);
}

void WatchStoreThread::tell(bool reachable) const {
    if (m_watcher.receiver)
        QMetaObject::invokeMethod(
            m_watcher.receiver, [told = m_watcher.reachable, reachable] { told(reachable); },
            Qt::QueuedConnection);
}

void WatchStoreThread::lose() {
    // The listener was opened on the store, so it goes first.
    m_listener.reset();
    m_store.reset();
    // Both a failed call and the listener's signal can report the same loss; the second report
    // must neither tell the receiver again nor restart the wait.
    if (m_lost)
        return;
    m_lost = true;
    m_nextRetry = kFirstRetry;
    tell(false);
    if (!m_retry) {
        m_retry = std::make_unique<QTimer>();
        m_retry->setSingleShot(true);
        QObject::connect(m_retry.get(), &QTimer::timeout, m_context.get(), [this] { retry(); });
    }
    m_retry->start(m_nextRetry);
}

void WatchStoreThread::retry() {
    Result<std::unique_ptr<WatchStore>> opened = open();
    if (!opened) {
        // The waits run 500, 1000, 2000, 4000, 8000 and 16000 ms, then stay at 30000, since 32000
        // is over the limit.
        m_nextRetry = std::min(m_nextRetry * 2, kLongestRetry);
        m_retry->start(m_nextRetry);
        return;
    }
    m_store = std::move(opened).value();
    m_lost = false;
    listen();
    // Told last, so a call the receiver posts in answer finds m_lost cleared and the store open.
    tell(true);
}
