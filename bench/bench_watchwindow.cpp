// W2: the watch list's window over a list of 10,000 items of 20 operations
// each, in the real program's windows (the main window shown first, as the
// user opens the list from it).
//
//   bench_watchwindow fill FILE   writes the list into FILE (once per run of
//                                 the pairs); prints "items=<n> events=<n>"
//   bench_watchwindow open FILE   shows the main window as the program does
//                                 (the list's file opened once the loop runs),
//                                 waits 1.5 s, then clicks "Мои отправления": prints
//                                 "first_rows_ms=<ms from the click to the
//                                 first frame of the table with rows>
//                                 complete_ms=<ms until every column is known>
//                                 rss_main_kib=<RSS of the main window alone>
//                                 rss_list_kib=<RSS with the list open>"
//   bench_watchwindow open-cold FILE  the same with the file opened at the click
// Exits 1 with "error=<why>" when a step fails.

#include "eventloopwait.h"
#include "formfixture.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistwindow.h"
#include "gui/watch/watchtablemodel.h"
#include "watchlist/watchstore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kItems = 10000;
constexpr int kEventsPerItem = 20;

int fail(const QString& why) {
    std::printf("error=%s\n", qPrintable(why));
    return 1;
}

// S10 numbers with their check digit, as the list holds them.
QString itemNumber(int i) {
    const QString serial = QStringLiteral("%1").arg(10000000 + i * 7, 8, 10, QLatin1Char('0'));
    static constexpr int weights[] = {8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += weights[k] * serial[k].digitValue();
    int check = 11 - sum % 11;
    if (check == 10)
        check = 0;
    if (check == 11)
        check = 5;
    return QStringLiteral("RA%1%2RU").arg(serial).arg(check);
}

int fill(const QString& path) {
    QFile::remove(path);
    auto opened = WatchStore::Open(path);
    if (!opened)
        return fail(opened.error());
    WatchStore& store = **opened;
    QList<NewWatchItem> items;
    for (int i = 0; i < kItems; ++i)
        items.append({itemNumber(i), QStringLiteral("Получатель %1, заказ %2").arg(i).arg(17 + i)});
    if (const auto added = store.Add(items); !added)
        return fail(added.error());
    const QDateTime start = QDateTime::fromString("2026-11-01T08:00:00+03:00", Qt::ISODate);
    int events = 0;
    for (int i = 0; i < kItems; ++i) {
        QList<WatchEvent> history;
        for (int k = 0; k < kEventsPerItem; ++k) {
            WatchEvent event;
            event.time = start.addSecs(qint64(i % 500) * 600 + qint64(k) * 3 * 3600)
                             .toOffsetFromUtc(3 * 3600);
            event.timeText = event.time.toString(Qt::ISODateWithMs);
            event.typeId = k == 0 ? QStringLiteral("1") : QStringLiteral("8");
            event.typeName = k == 0 ? QStringLiteral("Приём") : QStringLiteral("Обработка");
            event.attrId = QString::number(k == 0 ? 1 : 2);
            event.attrName = k == 0 ? QStringLiteral("Единичный")
                                    : QStringLiteral("Прибыло в сортировочный центр");
            event.placeIndex = QString::number(100000 + (i * 31 + k) % 800000);
            event.placeName = QStringLiteral("Сортировочный центр %1").arg(event.placeIndex);
            history.append(event);
        }
        events += int(history.size());
        if (const auto checked =
                store.RecordCheck(itemNumber(i), history, QDateTime::currentDateTimeUtc(), {});
            !checked)
            return fail(checked.error());
    }
    std::printf("items=%d events=%d\n", kItems, events);
    return 0;
}

qint64 rssKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The first frame the table paints with rows in it.
class FirstRowsPaint final : public QObject {
public:
    explicit FirstRowsPaint(QAbstractItemModel& model) : m_model(model) {}
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_model.rowCount() > 0)
            painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractItemModel& m_model;
};

int open(const QString& path, bool prepared) {
    FormFixture fixture;
    fixture.services.prepareWatchList = prepared;
    fixture.services.settings.watch.databasePath = path;
    fixture.services.settings.watch.intervalMinutes = 0;
    MainWindow& main = fixture.create();
    main.show();
    if (!RunLoopUntil(
            [&] {
                return main.isVisible() && main.windowHandle() && main.windowHandle()->isExposed();
            },
            20000))
        return fail(QStringLiteral("the main window did not show"));
    settle(1500);
    const qint64 rssMain = rssKib();

    WatchList& list = fixture.shell->watchList();
    bool loaded = false;
    QObject::connect(&list, &WatchList::rowsLoaded, [&loaded] { loaded = true; });
    bool complete = false;
    QObject::connect(&list.model(), &QAbstractItemModel::dataChanged,
                     [&complete](const QModelIndex& from, const QModelIndex&) {
                         if (from.column() == WatchTableModel::Days)
                             complete = true;
                     });
    FirstRowsPaint paint(list.model());
    QElapsedTimer clock;
    clock.start();
    // The click as the button gets it; the window is made by its handler.
    WindowPart<QPushButton>(main, "watchListButton")->click();
    auto* view = list.window()->findChild<QTableView*>(QStringLiteral("activeView"));
    view->viewport()->installEventFilter(&paint);
    if (!RunLoopUntil([&] { return paint.painted; }, 60000))
        return fail(QStringLiteral("the list's rows were not painted"));
    const double firstRowsMs = clock.nsecsElapsed() / 1e6;
    if (!RunLoopUntil([&] { return complete; }, 120000))
        return fail(QStringLiteral("the days column was not filled"));
    const double completeMs = clock.nsecsElapsed() / 1e6;
    if (list.model().rowCount() != kItems)
        return fail(QStringLiteral("%1 rows, not %2").arg(list.model().rowCount()).arg(kItems));
    settle(1000);
    std::printf("first_rows_ms=%.1f complete_ms=%.1f rss_main_kib=%lld rss_list_kib=%lld\n",
                firstRowsMs, completeMs, rssMain, rssKib());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("fill"))
        return fill(arguments[2]);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("open"))
        return open(arguments[2], true);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("open-cold"))
        return open(arguments[2], false);
    return fail(QStringLiteral("usage: bench_watchwindow fill|open|open-cold FILE"));
}
