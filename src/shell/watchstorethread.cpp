#include "shell/watchstorethread.h"

WatchStoreThread::WatchStoreThread(QString path, const Clock& clock)
    : m_path(std::move(path)), m_clock(clock), m_context(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("watchstore"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

WatchStoreThread::~WatchStoreThread() {
    // The store closes on the thread that opened it, after the work queued
    // before it.
    run([this] { m_store.reset(); });
    m_thread.quit();
    m_thread.wait();
    m_context.reset();
}

void WatchStoreThread::run(std::function<void()> job) {
    QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection);
}

Result<WatchStore*> WatchStoreThread::store() {
    if (!m_store) {
        Result<std::unique_ptr<WatchStore>> opened = WatchStore::Open(m_path, m_clock);
        if (!opened)
            return Failure{opened.error()};
        m_store = std::move(opened).value();
    }
    return m_store.get();
}
