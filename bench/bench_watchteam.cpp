// Four programs refreshing one shared list on PostgreSQL side by side with
// one program refreshing it alone: 1000 items against the tracking API's
// double answering each request after 20 ms, each program with two
// requests at once. The bench starts a PostgreSQL server of its own (as the
// tests do) and a fresh database for every run; the programs are copies of
// this one, started together.
//
//   bench_watchteam pair RUNS   prints "A <ms>" (four programs) and "B <ms>"
//                               (one program) per run
// Exits 1 with "error=<why>" when a side fails or the service was not asked
// exactly once per item.

#include "alternatingpair.h"
#include "postgresfixture.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/watchrefresh.h"
#include "watchlist/watchstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace TrackingApiSamples;

constexpr int kItems = 1000;
constexpr auto kAnswerDelay = std::chrono::milliseconds(20);

QString itemNumber(int i) {
    return QStringLiteral("ZZ%1RU").arg(i, 9, 10, QLatin1Char('0'));
}

QStringList allNumbers() {
    QStringList numbers;
    for (int i = 0; i < kItems; ++i)
        numbers.append(itemNumber(i));
    return numbers;
}

// One program: waits for "go" on stdin, refreshes every due item of the
// list, prints "checked N".
int refresher(const QString& list, const QString& url) {
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    WatchRefreshOptions options;
    options.databasePath = list;
    options.apiUrl = url;
    options.account = {QString::fromLatin1(kLogin), QString::fromLatin1(kPassword)};
    options.parallel = 2;
    options.dailyLimit = 100000;
    WatchRefresh refresh(options);
    std::optional<WatchRefreshSummary> summary;
    QEventLoop loop;
    QObject::connect(&refresh, &WatchRefresh::finished, &loop,
                     [&summary, &loop](const WatchRefreshSummary& done) {
                         summary = done;
                         loop.quit();
                     });
    // Automatic refreshes: an item another program checked is fresh.
    refresh.start(allNumbers(), std::chrono::hours(1));
    if (refresh.running())
        loop.exec();
    if (!summary || !summary->failure.isEmpty()) {
        std::printf("error=%s\n", summary ? qPrintable(summary->failure) : "no end");
        return 1;
    }
    std::printf("checked %d\n", summary->checked);
    return 0;
}

// A new database holding the 1000 items; its address.
std::optional<QString> freshList(const PostgresServer& server, const QString& name) {
    if (!server.createDatabase(name).isEmpty())
        return std::nullopt;
    const QString address = QStringLiteral("postgresql://%1@localhost:%2/%3")
                                .arg(PostgresServer::user())
                                .arg(server.port())
                                .arg(name);
    auto store = WatchStore::Open(address);
    if (!store)
        return std::nullopt;
    QList<NewWatchItem> items;
    for (const QString& number : allNumbers())
        items.append({number, {}});
    if (!(*store)->Add(items))
        return std::nullopt;
    return address;
}

// Runs `programs` copies on the list together; the time from "go" to the
// last one's end, or none when one failed.
std::optional<double> together(int programs, const QString& list, const QString& url) {
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < programs; ++i) {
        auto child = std::make_unique<QProcess>();
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("refresher"), list, url});
        if (!child->waitForStarted() || !child->waitForReadyRead(30000) ||
            child->readLine().trimmed() != "ready")
            return std::nullopt;
        children.push_back(std::move(child));
    }
    const auto started = Clock::now();
    for (const auto& child : children) {
        child->write("go\n");
        if (!child->waitForBytesWritten(5000))
            return std::nullopt;
    }
    for (const auto& child : children)
        if (!child->waitForFinished(300000) || child->exitCode() != 0)
            return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

int pair(int runs) {
    PostgresServer server;
    if (const QString failed = server.start(); !failed.isEmpty()) {
        std::printf("error=no PostgreSQL server: %s\n", qPrintable(failed.left(200).simplified()));
        return 1;
    }
    qputenv("PGSSLROOTCERT", server.certificate().toLocal8Bit());
    qputenv("ZELMORA_WATCH_DATABASE_PASSWORD", PostgresServer::password().toUtf8());
    TrackingApiDouble api;
    for (const QString& number : allNumbers())
        api.setAnswer(number, GrowingHistoryAnswer(number, 5));
    api.setAnswerDelay(kAnswerDelay);

    return RunAlternatingPair(runs, [&](bool four, int round) -> SideMeasurement {
        const std::optional<QString> list =
            freshList(server, QStringLiteral("team_%1_%2").arg(round).arg(four ? 4 : 1));
        if (!list)
            return std::string("cannot make the list's database");
        api.clearRequests();
        const std::optional<double> ms = together(four ? 4 : 1, *list, api.url());
        if (!ms)
            return std::string("a refreshing program failed");
        const qsizetype asked = api.requestsTo(TrackingApiDouble::Route::History).size();
        if (asked != kItems)
            return std::to_string(asked) + " requests for " + std::to_string(kItems) + " items";
        return *ms;
    });
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("pair") && arguments.size() == 3)
        return pair(arguments[2].toInt());
    if (mode == QLatin1String("refresher") && arguments.size() == 4)
        return refresher(arguments[2], arguments[3]);
    std::fprintf(stderr, "usage: %s pair RUNS\n", argv[0]);
    return 2;
}
