// W3: the watch list's window during a refresh of 1000 items through the
// tracking API's double (each answer after 20 ms, two requests at once), in
// the real program's windows: the longest time the window's event loop went
// without a turn, from F5 until the refreshed rows are in the table and
// their first operations are read; against the same window left alone for
// as long.
//
//   bench_watchstall pair RUNS  prints per run "A stall_ms=<ms> requests_ms=<ms>
//                               end_ms=<ms> refresh_ms=<ms>" (refreshing: the
//                               longest stall, that while the requests ran and
//                               that from the refresh's end until its rows are
//                               shown, and the longest in the window thread's
//                               own processor time) and "B stall_ms=<ms>
//                               cpu_ms=<ms>" (idle)
// Every item's history grows by one operation at each refresh, so every
// row changes each time. Exits 1 with "error=<why>" when a step fails.

#include "eventloopwait.h"
#include "formfixture.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistwindow.h"
#include "gui/watch/watchtablemodel.h"
#include "loopgapmeter.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/watchstore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kItems = 1000;

int fail(const QString& why) {
    std::printf("error=%s\n", qPrintable(why));
    return 1;
}

QString itemNumber(int i) {
    return QStringLiteral("ZZ%1RU").arg(i, 9, 10, QLatin1Char('0'));
}

bool fillList(const QString& path) {
    auto opened = WatchStore::Open(path);
    if (!opened)
        return false;
    QList<NewWatchItem> items;
    for (int i = 0; i < kItems; ++i)
        items.append({itemNumber(i), QStringLiteral("Получатель %1, заказ %2").arg(i).arg(17 + i)});
    return (*opened)->Add(items).ok();
}

int pair(int runs) {
    namespace Samples = TrackingApiSamples;
    TrackingApiDouble api;
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("watchlist.sqlite"));
    if (!work.isValid() || !fillList(path))
        return fail(QStringLiteral("cannot make the list file"));
    for (int i = 0; i < kItems; ++i)
        api.setGrowing(itemNumber(i));
    api.setAnswerDelay(std::chrono::milliseconds(20));

    FormFixture fixture;
    ServiceSettings& service = fixture.services.settings.service;
    service.apiUrl = api.url();
    service.login = QLatin1String(Samples::kLogin);
    service.password = QLatin1String(Samples::kPassword);
    WatchSettings& watch = fixture.services.settings.watch;
    watch.databasePath = path;
    watch.intervalMinutes = 0;
    watch.parallel = 2;
    watch.dailyLimit = 100000;
    MainWindow& main = fixture.create();
    main.show();
    if (!RunLoopUntil([&] { return main.windowHandle() && main.windowHandle()->isExposed(); },
                      20000))
        return fail(QStringLiteral("the main window did not show"));

    WatchList& list = fixture.shell->watchList();
    int loads = 0;
    QObject::connect(&list, &WatchList::rowsLoaded, [&loads] { ++loads; });
    LoopGapMeter meter;
    // The longest stall while the requests ran; the meter then goes on over
    // the refresh's end (notices, the rows read again).
    double duringRequests = 0;
    double duringRequestsCpu = 0;
    std::optional<WatchRefreshSummary> finished;
    QObject::connect(&list, &WatchList::refreshFinished, [&](const WatchRefreshSummary& summary) {
        finished = summary;
        duringRequests = meter.stop();
        duringRequestsCpu = meter.longestCpu();
        meter.start();
    });
    // The last column filled in after the rows: the first operations' times.
    int daysFilled = 0;
    QObject::connect(&list.model(), &QAbstractItemModel::dataChanged,
                     [&daysFilled](const QModelIndex&, const QModelIndex& to) {
                         if (to.column() == WatchTableModel::Days)
                             ++daysFilled;
                     });
    WindowPart<QPushButton>(main, "watchListButton")->click();
    if (!RunLoopUntil([&] { return loads > 0 && list.window() && list.window()->isVisible(); },
                      20000))
        return fail(QStringLiteral("the list window did not open"));
    RunLoopUntil([] { return false; }, 500);

    // Round 0 is the first fill of every item (no change to tell) and is dropped.
    for (int round = 0; round <= runs; ++round) {
        finished.reset();
        const int loadsBefore = loads;
        const int daysBefore = daysFilled;
        meter.start();
        RunLoopUntil([] { return false; }, 50);
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, list.window(), [&list] { list.RefreshAll(); });
        const bool ended = RunLoopUntil(
            [&] { return finished && loads > loadsBefore && daysFilled > daysBefore; }, 120000);
        const double refreshMs = double(clock.nsecsElapsed()) / 1e6;
        const double atEnd = meter.stop();
        const double atEndCpu = meter.longestCpu();
        if (!ended)
            return fail(QStringLiteral("the refresh did not end with its rows in the table"));
        if (finished->checked != kItems || !finished->failure.isEmpty())
            return fail(QStringLiteral("%1 of %2 items checked: %3")
                            .arg(finished->checked)
                            .arg(kItems)
                            .arg(finished->failure));
        if (!fixture.dialogs.shown.isEmpty())
            return fail(QStringLiteral("a box was shown"));

        // The same window, left alone for as long.
        meter.start();
        RunLoopUntil([] { return false; }, qint64(refreshMs));
        const double idle = meter.stop();
        const double idleCpu = meter.longestCpu();
        if (round > 0) {
            std::printf("A stall_ms=%.2f requests_ms=%.2f end_ms=%.2f cpu_ms=%.2f "
                        "refresh_ms=%.0f\n",
                        std::max(duringRequests, atEnd), duringRequests, atEnd,
                        std::max(duringRequestsCpu, atEndCpu), refreshMs);
            std::printf("B stall_ms=%.2f cpu_ms=%.2f\n", idle, idleCpu);
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pair" && argc == 3)
        return pair(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: %s pair RUNS\n", argv[0]);
    return 2;
}
