// From the tracking API to the desktop: an item on the list moves between
// two refreshes against the API double, and exactly one notice reaches
// Debian's dunst on a session bus of the test's own, sent the way the window
// and the command line send it after a refresh.

#include "noticebus.h"
#include "refreshing.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/desktopnoticesender.h"
#include "watchlist/watchstore.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace TrackingApiSamples;

const QString kMoving = QString::fromLatin1(kGrowingItem);
const QString kStill = QString::fromLatin1(kInternationalItem);
const QString kNew = QString::fromLatin1(kOtherGrowingItem);

} // namespace

class TestNoticesEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("dunst needs an X display (run under xvfb-run)");
        QString error;
        QVERIFY2(m_desktop.start(&error), qPrintable(error));
    }

    void oneItemMovesOneNoticeArrives() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("watchlist.sqlite"));
        auto opened = WatchStore::Open(path);
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        const std::unique_ptr<WatchStore> store = std::move(opened).value();
        QVERIFY(store->Add({{kMoving, QStringLiteral("Иванов, заказ 17")}, {kStill, {}}}).ok());

        TrackingApiDouble api;
        WatchRefreshOptions options;
        options.databasePath = path;
        options.apiUrl = api.url();
        options.account = {QString::fromLatin1(kLogin), QString::fromLatin1(kPassword)};
        WatchRefresh refresh(options);
        DesktopNoticeSender sender(m_desktop.bus.connect());
        QDBusConnection reader = m_desktop.bus.connect();

        // What the refresh button (or `zelmora watch refresh`) does: every
        // active item, and the notices once the refresh has finished.
        const auto refreshAndNotify = [&] {
            const QList<WatchItem> active = store->Items(WatchShelf::Active).value();
            QStringList numbers;
            for (const WatchItem& item : active)
                numbers << item.number;
            const RefreshRecord record = RunRefresh(refresh, numbers);
            QList<WatchItem> items = store->Items(WatchShelf::Active).value();
            items += store->Items(WatchShelf::Archive).value();
            sender.send(RefreshNotices(record.summary.changed, NamesByNumber(items)));
            sender.waitForFinished();
            return record;
        };

        // The first refresh fills both items: no news.
        RefreshRecord first = refreshAndNotify();
        QCOMPARE(first.finishedCount, 1);
        QCOMPARE(first.summary.failure, QString());
        QCOMPARE(first.summary.checked, 2);
        QCOMPARE(m_desktop.dunst.received(reader), QList<QJsonObject>());

        // A new item joins; the moving one has an operation more.
        QVERIFY(store->Add(kNew, {}).ok());
        RefreshRecord second = refreshAndNotify();
        QCOMPARE(second.finishedCount, 1);
        QCOMPARE(second.summary.checked, 3);
        QCOMPARE(api.historyRequestsFor(kMoving), 2);

        const QList<QJsonObject> received = m_desktop.dunst.received(reader);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.constFirst().value(QStringLiteral("summary")).toString(),
                 QStringLiteral("Иванов, заказ 17"));
        QCOMPARE(received.constFirst().value(QStringLiteral("body")).toString(),
                 QStringLiteral("Прибыло в сортировочный центр\n"
                                "01.12.2026 15:00, Москва АСЦ Цех посылок"));
        QCOMPARE(received.constFirst().value(QStringLiteral("appname")).toString(),
                 QStringLiteral("Zelmora"));
    }

private:
    DunstDesktop m_desktop;
};

QTEST_GUILESS_MAIN(TestNoticesEndToEnd)
#include "test_noticesendtoend.moc"
