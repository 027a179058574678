// T2: a change committed at one program appears in another's list window,
// on a list shared through a PostgreSQL server the bench starts itself.
//
//   bench_watchchange run N    starts the server, opens the program's list
//                              window on a shared list, then N times lets
//                              another program (this one, "rename") rename
//                              an item, and measures from that program's
//                              commit until the window's model shows the new
//                              name: prints "median_ms=<ms> max_ms=<ms>
//                              samples=<ms,ms,...>"
//   bench_watchchange rename ADDRESS NUMBER NAME
//                              renames the item; prints "committed_us=<µs
//                              since the epoch, after the commit>"
// Exits 1 with "error=<why>" when a step fails.

#include "formfixture.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistwindow.h"
#include "gui/watch/watchtablemodel.h"
#include "postgresfixture.h"
#include "watchlist/watchstore.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const QString kNumber = QStringLiteral("RA644000005RU");

int fail(const QString& why) {
    std::printf("error=%s\n", qPrintable(why.simplified()));
    return 1;
}

qint64 nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int rename(const QString& address, const QString& number, const QString& name) {
    auto store = WatchStore::Open(address);
    if (!store)
        return fail(store.error());
    const Result<bool> renamed = (*store)->Rename(number, name);
    if (!renamed)
        return fail(renamed.error());
    std::printf("committed_us=%lld\n", static_cast<long long>(nowUs()));
    return 0;
}

QString nameShown(const WatchTableModel& model) {
    for (const WatchRow& row : model.rows())
        if (row.item.number == kNumber)
            return row.item.name;
    return {};
}

// Runs the loop until the model shows name and other has ended, at most
// 20 s; answers the moment the model showed it (0: it did not).
qint64 timeShown(WatchTableModel& model, const QString& name, QProcess& other) {
    QEventLoop loop;
    qint64 seenUs = 0;
    const auto look = [&] {
        if (!seenUs && nameShown(model) == name)
            seenUs = nowUs();
        if (seenUs && other.state() == QProcess::NotRunning)
            loop.quit();
    };
    const QList<QMetaObject::Connection> connections{
        QObject::connect(&model, &QAbstractItemModel::modelReset, &loop, look),
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &loop, look),
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &loop, look),
        QObject::connect(&other, &QProcess::finished, &loop, look)};
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    look();
    if (seenUs == 0 || other.state() != QProcess::NotRunning)
        loop.exec();
    return seenUs;
}

int run(int samples) {
    PostgresServer server;
    if (const QString failed = server.start(); !failed.isEmpty())
        return fail(failed);
    if (const QString failed = server.createDatabase(QStringLiteral("bench")); !failed.isEmpty())
        return fail(failed);
    qputenv("ZELMORA_WATCH_DATABASE_PASSWORD", server.password().toUtf8());
    qputenv("PGSSLROOTCERT", server.certificate().toLocal8Bit());
    const QString address = server.listAddress(QStringLiteral("bench"));
    {
        auto store = WatchStore::Open(address);
        if (!store)
            return fail(store.error());
        if (const auto added = (*store)->Add(kNumber, QStringLiteral("0")); !added)
            return fail(added.error());
    }

    FormFixture fixture;
    fixture.services.settings.watch.databasePath = address;
    fixture.services.settings.watch.intervalMinutes = 0; // no timer: the messages alone
    fixture.create();
    fixture.window().show();
    WatchList& list = fixture.shell->watchList();
    list.ShowWindow();
    WatchTableModel& model = list.model();
    QProcess none;
    if (!timeShown(model, QStringLiteral("0"), none))
        return fail(QStringLiteral("the list window did not show the list"));

    std::vector<double> latencies;
    for (int i = 1; i <= samples; ++i) {
        const QString name = QString::number(i);
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("rename"), address, kNumber, name});
        const qint64 seenUs = timeShown(model, name, other);
        other.waitForFinished(5000);
        const QByteArray out = other.readAllStandardOutput().trimmed();
        if (!seenUs || !out.startsWith("committed_us="))
            return fail(QStringLiteral("change %1 did not arrive: %2").arg(i).arg(out));
        const qint64 committedUs = out.mid(int(qstrlen("committed_us="))).toLongLong();
        latencies.push_back(double(seenUs - committedUs) / 1000.0);
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    QStringList all;
    for (const double ms : latencies)
        all.append(QString::number(ms, 'f', 1));
    std::printf("median_ms=%.1f max_ms=%.1f samples=%s\n", median, sorted.back(),
                qPrintable(all.join(QLatin1Char(','))));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 5 && arguments[1] == QLatin1String("rename"))
        return rename(arguments[2], arguments[3], arguments[4]);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("run"))
        return run(arguments[2].toInt());
    return fail(QStringLiteral("usage: bench_watchchange run N | rename ADDRESS NUMBER NAME"));
}
