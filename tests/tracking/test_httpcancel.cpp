// Ending a request from another thread: at once, also while the host name is
// still being looked up, and only until the client is resumed.

#include "common/error.h"
#include "servicedouble.h"
#include "slowlookup.h"
#include "tracking/httpclient.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <thread>

namespace {

// Runs request on a thread of its own and keeps what it failed with.
class RequestThread {
public:
    explicit RequestThread(std::function<void()> request)
        : m_thread([this, request = std::move(request)] {
              try {
                  request();
              } catch (const Error& error) {
                  m_failure = error.message();
              }
          }) {}
    ~RequestThread() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // The request's failure; empty when it succeeded.
    QString join() {
        m_thread.join();
        return m_failure;
    }

private:
    QString m_failure;
    std::thread m_thread;
};

QString slowUrl() {
    return QStringLiteral("http://") + SlowLookupHost() + QStringLiteral("/servlet/user");
}

} // namespace

class TestHttpCancel : public QObject {
    Q_OBJECT

private slots:
    void init() { SetSlowLookupHold(std::chrono::milliseconds(5000)); }
    // Lookups that libcurl left running end before the next test.
    void cleanup() { ReleaseSlowLookups(); }

    void cancelDuringALookupEndsAtOnce_data();
    void cancelDuringALookupEndsAtOnce();
    void cancelDuringAReplyEndsAtOnce();
    void resumedClientRunsAgain();
};

void TestHttpCancel::cancelDuringALookupEndsAtOnce_data() {
    QTest::addColumn<bool>("post");
    QTest::newRow("GET") << false;
    QTest::newRow("form post") << true;
}

void TestHttpCancel::cancelDuringALookupEndsAtOnce() {
    QFETCH(bool, post);
    // The limits of the program: the lookup alone would hold it for seconds.
    auto client = std::make_unique<HttpClient>();
    RequestThread request([&] {
        if (post)
            client->Post(slowUrl(), {QStringLiteral("login=post")});
        else
            client->Get(slowUrl());
    });
    QVERIFY(QTest::qWaitFor([] { return SlowLookupsRunning() == 1; }, 5000));

    QElapsedTimer clock;
    clock.start();
    client->Cancel();
    const QString failure = request.join();
    client.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(failure.contains(QStringLiteral("cancelled")), qPrintable(failure));
    // The lookup itself is still held: the client did not wait for it.
    QCOMPARE(SlowLookupsRunning(), 1);
}

void TestHttpCancel::cancelDuringAReplyEndsAtOnce() {
    ServiceDouble service;
    service.setAnswerDelay(std::chrono::milliseconds(3000));
    HttpClient client;
    RequestThread request([&] {
        client.Get(QStringLiteral("http://") + service.host() + QStringLiteral("/jsp/index.jsp"));
    });
    QTRY_COMPARE(service.requests().size(), 1);
    QElapsedTimer clock;
    clock.start();
    client.Cancel();
    const QString failure = request.join();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(failure.contains(QStringLiteral("cancelled")), qPrintable(failure));
}

void TestHttpCancel::resumedClientRunsAgain() {
    ServiceDouble service;
    const QString page =
        QStringLiteral("http://") + service.host() + QStringLiteral("/jsp/index.jsp");
    HttpClient client;
    client.Cancel();
    // Cancelled before it began: not even sent.
    RequestThread early([&] { client.Get(page); });
    QVERIFY(early.join().contains(QStringLiteral("cancelled")));
    QVERIFY(service.requests().isEmpty());

    client.Resume();
    QVERIFY(!client.Get(page).isEmpty());
    QCOMPARE(service.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestHttpCancel)

#include "test_httpcancel.moc"
