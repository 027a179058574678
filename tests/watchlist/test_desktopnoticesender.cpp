// The notices as a notification service gets them, on a session bus of the
// test's own: the exact arguments of each Notify, markup escaped only for a
// service that reads it, and nothing at all, quickly and without an error,
// when there is no service or no bus.

#include "noticebus.h"
#include "noticesamples.h"
#include "watchlist/desktopnoticesender.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using Changes = QList<ItemRefreshResult>;
using Names = QHash<QString, QString>;

namespace {

// Sent after the notices under test, so a test sees that nothing came
// before it instead of waiting for nothing.
const DesktopNotice kEndMarker{QStringLiteral("конец"), QStringLiteral("проверки")};

} // namespace

// Sends notices through DesktopNoticeSender and checks what arrives at a recording service, or how
// the sender ends when none answers. The tests share one private bus, while each starts the
// service it needs and drops it on return, which leaves the name free for the next. Most drive the
// sender in this process; the last runs noticesend, because there the environment decides which
// bus is used.
class TestDesktopNoticeSender : public QObject {
    Q_OBJECT

private slots:
    // When this fails QtTest runs none of the test functions, so they can rely on a running bus.
    void initTestCase() { QVERIFY2(m_bus.start(), qPrintable(m_bus.error())); }

    // What reaches the service from one refresh's changes, every argument.
    void exactArguments_data() {
        QTest::addColumn<Changes>("changed");
        QTest::addColumn<Names>("names");
        // summaries and bodies run in parallel, one entry for each expected notice, and must have
        // equal lengths because the test reads both by the same index.
        QTest::addColumn<QStringList>("summaries");
        QTest::addColumn<QStringList>("bodies");

        const QString number = QStringLiteral("RA644000001RU");
        QTest::newRow("one change of a named item")
            << Changes{Arrived(number)} << Names{{number, QStringLiteral("Иванов, заказ 17")}}
            << QStringList{QStringLiteral("Иванов, заказ 17")}
            << QStringList{ArrivedInNovosibirskBody()};
        QTest::newRow("one change of an item without a name")
            << Changes{Arrived(number)} << Names{} << QStringList{number}
            << QStringList{ArrivedInNovosibirskBody()};
        // One of the four items has a name, which must not show in the shared notice. The bodies
        // hold one empty string, not an empty list, since one notice without a body is expected.
        QTest::newRow("four changes: one notice")
            << Changes{Arrived(QStringLiteral("RA644000001RU")),
                       Arrived(QStringLiteral("RA644000002RU")),
                       Arrived(QStringLiteral("RA644000003RU")),
                       Arrived(QStringLiteral("RA644000004RU"))}
            << Names{{number, QStringLiteral("Иванов")}}
            << QStringList{QStringLiteral("Изменился статус 4 отправлений")}
            << QStringList{QString()};
        // With both lists empty, the end marker must be the first and only notice to arrive.
        QTest::newRow("a first fill: none")
            << Changes{Moved(number, std::nullopt, ArrivedInNovosibirsk())} << Names{}
            << QStringList{} << QStringList{};
    }
    void exactArguments() {
        QFETCH(Changes, changed);
        QFETCH(Names, names);
        QFETCH(QStringList, summaries);
        QFETCH(QStringList, bodies);

        // The service has to own its name before the sender calls it. Declared first, it also
        // outlives the sender.
        RecordingNoticeService service(m_bus);
        QVERIFY2(service.start(), qPrintable(service.process().readAllStandardError()));
        DesktopNoticeSender sender(m_bus.connect());
        sender.send(RefreshNotices(changed, names));
        // The first batch has to be done before the marker is sent, or the marker might not come
        // last. This must also return true for the row that gives nothing to send.
        QVERIFY(sender.waitForFinished());
        sender.send({kEndMarker});
        QVERIFY(sender.waitForFinished());
        // Expected like any other notice, so the four-change row waits for 2 and the first-fill
        // row for 1.
        summaries << kEndMarker.summary;
        bodies << kEndMarker.body;

        // An unwanted notice would arrive ahead of the marker and take its place in the list, so
        // the size or a summary below would not match.
        QVERIFY(service.waitForNotices(int(summaries.size()), 5000));
        const QList<QJsonObject> notices = service.notices();
        QCOMPARE(notices.size(), summaries.size());
        for (qsizetype i = 0; i < notices.size(); ++i) {
            const QJsonObject& notice = notices[i];
            QCOMPARE(notice.value(QStringLiteral("summary")).toString(), summaries[i]);
            QCOMPARE(notice.value(QStringLiteral("body")).toString(), bodies[i]);
            QCOMPARE(notice.value(QStringLiteral("app_name")).toString(),
                     QStringLiteral("Zelmora"));
            // The default of -1 makes a missing or non-numeric field fail; toInt() alone would
            // turn it into the expected 0.
            QCOMPARE(notice.value(QStringLiteral("replaces_id")).toInt(-1), 0);
            QCOMPARE(notice.value(QStringLiteral("app_icon")).toString(),
                     QStringLiteral("zelmora"));
            QCOMPARE(notice.value(QStringLiteral("actions")).toArray(), QJsonArray());
            QCOMPARE(notice.value(QStringLiteral("expire_timeout")).toInt(),
                     DesktopNoticeSender::kExpireTimeoutMs);
            // Compares the whole object, so an additional hint fails the test as well as a missing
            // one.
            QCOMPARE(notice.value(QStringLiteral("hints")).toObject(),
                     (QJsonObject{{QStringLiteral("desktop-entry"), QStringLiteral("zelmora")}}));
        }
    }

    // A place's name may hold what markup takes for tags.
    void markup_data() {
        QTest::addColumn<QString>("capabilities");
        QTest::addColumn<QString>("body");

        // Both rows send the same place name, and just the capabilities differ. They are passed as
        // one argument that the recorder splits at the commas.
        QTest::newRow("a service without markup: as it is")
            << "body,actions"
            << "Покинуло\n15.12.2026 08:05, Почтомат <24/7> & \"Ко\"";
        QTest::newRow("a service that reads markup: escaped")
            << "body,body-markup"
            << "Покинуло\n15.12.2026 08:05, Почтомат &lt;24/7&gt; &amp; &quot;Ко&quot;";
    }
    void markup() {
        QFETCH(QString, capabilities);
        QFETCH(QString, body);

        RecordingNoticeService service(m_bus);
        QVERIFY(service.start({QStringLiteral("--capabilities"), capabilities}));
        DesktopNoticeSender sender(m_bus.connect());
        sender.send(RefreshNotices(
            {Moved(QStringLiteral("RA644000001RU"), AcceptedInMoscow(),
                   NoticeEvent(QStringLiteral("2026-12-15T08:05:00+03:00"),
                               QStringLiteral("Обработка"), QStringLiteral("Покинуло"),
                               QStringLiteral("Почтомат <24/7> & \"Ко\"")))},
            {}));
        QVERIFY(service.waitForNotices(1, 5000));
        QCOMPARE(service.notices().constFirst().value(QStringLiteral("body")).toString(), body);
        // The summary holds the plain number whichever capabilities the service reports.
        QCOMPARE(service.notices().constFirst().value(QStringLiteral("summary")).toString(),
                 QStringLiteral("RA644000001RU"));
    }

    // No notification service on the bus: the bus says so at once.
    void noService() {
        DesktopNoticeSender sender(m_bus.connect());
        // Set up before send(), so that a finished signal is counted however early it comes.
        QSignalSpy finished(&sender, &DesktopNoticeSender::finished);
        QElapsedTimer clock;
        clock.start();
        sender.send({kEndMarker});
        QVERIFY(sender.waitForFinished());
        // Ending below the limit for one call shows that the bus's error reply ended the wait, not
        // the timeout.
        QVERIFY2(clock.elapsed() < DesktopNoticeSender::kCallTimeoutMs,
                 qPrintable(QString::number(clock.elapsed())));
        // finished must come exactly once even when nothing was shown, with a count of 0.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.constFirst().constFirst().toInt(), 0);
    }

    // A service that takes the notice and never answers: send() returns at
    // once and the sender gives up after its time limit.
    void serviceThatHangs() {
        RecordingNoticeService service(m_bus);
        QVERIFY(service.start({QStringLiteral("--silent")}));
        DesktopNoticeSender sender(m_bus.connect());
        QSignalSpy finished(&sender, &DesktopNoticeSender::finished);
        QElapsedTimer clock;
        clock.start();
        sender.send({kEndMarker});
        // Half the call's limit tells a send() that returns at once from one that waits for the
        // reply.
        QVERIFY(clock.elapsed() < DesktopNoticeSender::kCallTimeoutMs / 2);
        QVERIFY(sender.busy());
        // The recorder writes the notice before it withholds the answer, so this succeeds while
        // the sender is still waiting.
        QVERIFY(service.waitForNotices(1, 5000));
        // Three limits leave room for the call to time out on a slow machine.
        QVERIFY(sender.waitForFinished(3 * DesktopNoticeSender::kCallTimeoutMs));
        QCOMPARE(finished.size(), 1);
        // The service did record the notice, but without a reply it does not count as shown.
        QCOMPARE(finished.constFirst().constFirst().toInt(), 0);
    }

    // The program's own sender takes the session bus from the environment
    // of its process, as a person's desktop gives it; without a bus it sends
    // nothing and ends at once.
    void sessionBusOfTheProcess_data() {
        QTest::addColumn<QString>("bus"); // "private", "none listening", "unset"
        QTest::addColumn<bool>("service");
        // The exact output of noticesend: the count and a line break.
        QTest::addColumn<QByteArray>("shown");

        QTest::newRow("the session bus with a service") << "private" << true << QByteArray("1\n");
        QTest::newRow("the session bus without a service")
            << "private" << false << QByteArray("0\n");
        QTest::newRow("an address where no bus listens")
            << "none listening" << false << QByteArray("0\n");
        QTest::newRow("no address, no display, no runtime folder")
            << "unset" << false << QByteArray("0\n");
    }
    void sessionBusOfTheProcess() {
        QFETCH(QString, bus);
        QFETCH(bool, service);
        QFETCH(QByteArray, shown);

        RecordingNoticeService recorder(m_bus);
        if (service)
            QVERIFY(recorder.start());
        // An empty folder of the test's own, used for an address without a listener and as a
        // runtime folder without a bus socket.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment = m_bus.environment();
        if (bus == QLatin1String("none listening")) {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") +
                                   runtime.filePath(QStringLiteral("bus")));
        } else if (bus == QLatin1String("unset")) {
            // Nothing of the person's own session either.
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            // Set to the empty folder because libdbus, given no address, may look for a socket
            // named bus in the runtime folder.
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        }
        // Qt keeps one session bus connection for a process, so each row needs a new process to
        // pick up its own environment.
        QProcess send;
        send.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        send.start(QStringLiteral(ZELMORA_NOTICE_SEND), {kEndMarker.summary, kEndMarker.body});
        QVERIFY(send.waitForFinished(3 * DesktopNoticeSender::kCallTimeoutMs));
        QCOMPARE(send.exitStatus(), QProcess::NormalExit);
        // noticesend gives 3 when the sender was not done within its bound and 2 for a wrong
        // number of arguments.
        QCOMPARE(send.exitCode(), 0);
        QCOMPARE(send.readAllStandardOutput(), shown);
        // A warning printed about a missing bus would fail the row too.
        QCOMPARE(send.readAllStandardError(), QByteArray());
        // Without a service the run, including process start, must stay below one call's limit.
        // With one, the recorder confirms that the printed 1 stands for a notice that arrived.
        if (!service) {
            QVERIFY2(clock.elapsed() < DesktopNoticeSender::kCallTimeoutMs,
                     qPrintable(QString::number(clock.elapsed())));
        } else {
            QVERIFY(recorder.waitForNotices(1, 5000));
            QCOMPARE(recorder.notices().constFirst().value(QStringLiteral("summary")).toString(),
                     kEndMarker.summary);
        }
    }

private:
    // The services keep a reference to this bus, so it has to outlive them; as a member it lasts
    // through all the tests.
    PrivateBus m_bus;
};

QTEST_GUILESS_MAIN(TestDesktopNoticeSender)
#include "test_desktopnoticesender.moc"
