#include "watchlist/watchstorethread.h"

#include "watchlist/watchchangelistener.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchdatabasepassword.h"

#include <QTimer>

#include <algorithm>

namespace {

bool isServer(const QString& location) {
    const Result<WatchDatabaseAddress> address = ParseWatchDatabaseAddress(location);
    return address && address->kind != SqlDatabaseKind::Sqlite;
}

} // namespace

WatchStoreThread::WatchStoreThread(QString path, const Clock& clock, QString password,
                                   WatchReconnect reconnect)
    : m_path(std::move(path)), m_clock(clock), m_reconnect(reconnect), m_server(isServer(m_path)),
      m_password(std::move(password)), m_nextRetry(reconnect.first),
      m_context(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("watchstore"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

WatchStoreThread::~WatchStoreThread() {
    // The store closes on the thread that opened it, after the work queued
    // before it.
    // quit() from here would end the loop after the job running now, and
    // drop what was queued behind it (a rename made just before closing)
    // along with the store's own close.
    run([this] {
        m_retry.reset();
        m_listener.reset();
        m_store.reset();
        QThread::currentThread()->quit();
    });
    m_thread.wait();
    m_context.reset();
}

void WatchStoreThread::run(std::function<void()> job) {
    QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection);
}

void WatchStoreThread::watch(QObject* receiver, std::function<void(const WatchChange&)> changed,
                             std::function<void(bool reachable)> reachable,
                             std::function<void(const Failure& failure)> loginRefused) {
    run([this, watcher = Watcher{receiver, std::move(changed), std::move(reachable),
                                 std::move(loginRefused)}] {
        m_watcher = watcher;
        if (m_store && !m_listener && !listen())
            retryLater();
    });
}

void WatchStoreThread::usePassword(const QString& password) {
    run([this, password] {
        m_password = password;
        m_loginRefused.reset();
    });
}

Result<std::unique_ptr<WatchStore>> WatchStoreThread::open() const {
    Result<std::unique_ptr<WatchStore>> opened = WatchStore::Open(m_path, m_password, m_clock);
    if (opened)
        opened.value()->SetSettlesAfterWrites(true);
    return opened;
}

Result<WatchStore*> WatchStoreThread::store() {
    if (m_lost)
        return Failure{
            m_lastFailure.isEmpty()
                ? QStringLiteral("База данных недоступна: %1.").arg(m_path)
                : QStringLiteral("База данных недоступна: %1 (%2)").arg(m_path, m_lastFailure),
            FailureKind::Unreachable};
    if (m_loginRefused)
        return *m_loginRefused;
    if (!m_store) {
        Result<std::unique_ptr<WatchStore>> opened = open();
        if (!opened) {
            failedToOpen(opened.failure());
            return opened.failure();
        }
        m_store = std::move(opened).value();
        m_connectedAt = m_clock.now();
        m_lastFailure.clear();
        if (!listen())
            retryLater();
        // Said to be away before (the server was back but wanted a
        // password, say): it is here now.
        if (m_toldAway)
            tell(true);
    }
    return m_store.get();
}

void WatchStoreThread::failedToOpen(const Failure& failure) {
    if (!m_server)
        return;
    if (failure.kind == FailureKind::Unreachable) {
        m_lastFailure = failure.message;
        lose();
        return;
    }
    if (!IsLoginRefusal(failure.kind) || !m_watcher.loginRefused)
        return;
    m_loginRefused = failure;
    QMetaObject::invokeMethod(
        m_watcher.receiver, [told = m_watcher.loginRefused, failure] { told(failure); },
        Qt::QueuedConnection);
}

bool WatchStoreThread::listen() {
    if (!m_watcher.receiver)
        return true;
    Result<std::unique_ptr<WatchChangeListener>> listener = WatchChangeListener::Open(*m_store);
    if (!listener)
        return false;
    if (!*listener)
        return true; // a file: nobody else's changes to hear
    m_listener = std::move(listener).value();
    QObject::connect(m_listener.get(), &WatchChangeListener::changed, m_context.get(),
                     [this](const WatchChange& change) {
                         QMetaObject::invokeMethod(
                             m_watcher.receiver,
                             [changed = m_watcher.changed, change] { changed(change); },
                             Qt::QueuedConnection);
                     });
    // Queued: the listener goes in lose(), not inside its own signal.
    QObject::connect(
        m_listener.get(), &WatchChangeListener::lost, m_context.get(), [this] { lose(); },
        Qt::QueuedConnection);
    return true;
}

void WatchStoreThread::tell(bool reachable) {
    m_toldAway = !reachable;
    if (m_watcher.receiver)
        QMetaObject::invokeMethod(
            m_watcher.receiver, [told = m_watcher.reachable, reachable] { told(reachable); },
            Qt::QueuedConnection);
}

void WatchStoreThread::lose() {
    m_listener.reset();
    m_store.reset();
    if (m_lost)
        return;
    m_lost = true;
    // Only a connection that held starts the waits afresh: one the server
    // dropped again at once goes on from the longer wait.
    if (m_connectedAt && m_clock.now() - *m_connectedAt >= m_reconnect.heldFor)
        m_nextRetry = m_reconnect.first;
    m_connectedAt.reset();
    tell(false);
    retryLater();
}

void WatchStoreThread::retryLater() {
    if (!m_retry) {
        m_retry = std::make_unique<QTimer>();
        m_retry->setSingleShot(true);
        QObject::connect(m_retry.get(), &QTimer::timeout, m_context.get(), [this] { retry(); });
    }
    if (m_retry->isActive())
        return;
    m_retry->start(m_nextRetry);
    m_nextRetry = std::min(m_nextRetry * 2, m_reconnect.longest);
}

void WatchStoreThread::retry() {
    if (!m_store) {
        Result<std::unique_ptr<WatchStore>> opened = open();
        if (!opened) {
            // Not reached, or reached and turned away for another reason (the
            // database gone, a certificate): tried again later, and a call
            // meanwhile says why.
            if (!IsLoginRefusal(opened.failureKind())) {
                m_lastFailure = opened.error();
                retryLater();
                return;
            }
            // Back, but the login is turned away now: a password is wanted,
            // not more tries.
            m_lost = false;
            failedToOpen(opened.failure());
            return;
        }
        m_store = std::move(opened).value();
        m_connectedAt = m_clock.now();
        m_lastFailure.clear();
        m_lost = false;
    }
    if (!m_listener && !listen()) {
        retryLater();
        return;
    }
    tell(true);
}
