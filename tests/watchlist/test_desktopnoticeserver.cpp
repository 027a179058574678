// A notice reaches a real notification server: Debian's dunst, on a session
// bus of the test's own and the test's X display.

#include "noticebus.h"
#include "noticesamples.h"
#include "watchlist/desktopnoticesender.h"

#include <QSignalSpy>
#include <QTest>

// Sends one change through DesktopNoticeSender to dunst and then asks dunst which notices it took,
// so the check does not rest on the sender's word alone. The bus and dunst are started once,
// before the test, and live as long as the test object.
class TestDesktopNoticeServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip here skips the test functions too, and it comes before anything is started.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("dunst needs an X display (run under xvfb-run)");
        QString error;
        QVERIFY2(m_desktop.start(&error), qPrintable(error));
    }

    void aChangeReachesTheServer() {
        const QString number = QStringLiteral("RA644000001RU");
        DesktopNoticeSender sender(m_desktop.bus.connect());
        QSignalSpy finished(&sender, &DesktopNoticeSender::finished);
        sender.send(
            RefreshNotices({Arrived(number)}, {{number, QStringLiteral("Иванов, заказ 17")}}));
        QVERIFY(sender.waitForFinished());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.constFirst().constFirst().toInt(), 1);

        // A named connection, since received() takes it by non-const reference.
        QDBusConnection reader = m_desktop.bus.connect();
        const QList<QJsonObject> received = m_desktop.dunst.received(reader);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.constFirst().value(QStringLiteral("summary")).toString(),
                 QStringLiteral("Иванов, заказ 17"));
        QCOMPARE(received.constFirst().value(QStringLiteral("body")).toString(),
                 ArrivedInNovosibirskBody());
        // dunst's record spells this key appname, unlike the app_name of the recording service.
        QCOMPARE(received.constFirst().value(QStringLiteral("appname")).toString(),
                 QStringLiteral("Zelmora"));
    }

private:
    DunstDesktop m_desktop;
};

QTEST_GUILESS_MAIN(TestDesktopNoticeServer)
#include "test_desktopnoticeserver.moc"
