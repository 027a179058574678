// A refresh of a 1000-item watch list side by side with curl, both against
// a tracking service's double answering each request after 20 ms on
// loopback: WatchRefresh with two requests at once (the default) from start
// to finished, storing every item's operations in a list file; against curl
// sending the same 1000 requests with two in flight (xargs -P2): the SOAP
// API's history envelopes, or the token service's GETs with its header.
//
//   bench_watchrefresh pair RUNS        the SOAP API; prints "A <ms>"
//                                       (product) and "B <ms>" (curl) per run
//   bench_watchrefresh token-pair RUNS  the same through the token service
// Exits 1 with "error=<why>" when a side fails.

#include "alternatingpair.h"
#include "testfiles.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/trackingapi.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/watchrefresh.h"
#include "watchlist/watchstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace TrackingApiSamples;

constexpr int kItems = 1000;
constexpr int kParallel = 2;
constexpr auto kAnswerDelay = std::chrono::milliseconds(20);

QString itemNumber(int i) {
    return QStringLiteral("ZZ%1RU").arg(i, 9, 10, QLatin1Char('0'));
}

double millisecondsSince(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// A new list of kItems items, so every run stores every operation and has
// its own day's budget.
std::optional<QString> freshList(const QTemporaryDir& work, int round) {
    const QString path = work.filePath(QStringLiteral("list-%1.sqlite").arg(round));
    auto store = WatchStore::Open(path);
    if (!store)
        return std::nullopt;
    QList<NewWatchItem> items;
    for (int i = 0; i < kItems; ++i)
        items.append({itemNumber(i), {}});
    if (!(*store)->Add(items))
        return std::nullopt;
    return path;
}

std::optional<double> product(WatchRefreshOptions options, const QString& path,
                              const QStringList& numbers) {
    options.databasePath = path;
    options.parallel = kParallel;
    options.dailyLimit = 100000;
    WatchRefresh refresh(options);
    std::optional<WatchRefreshSummary> summary;
    QEventLoop loop;
    QObject::connect(&refresh, &WatchRefresh::finished, &loop,
                     [&summary, &loop](const WatchRefreshSummary& done) {
                         summary = done;
                         loop.quit();
                     });
    const auto started = Clock::now();
    refresh.start(numbers);
    loop.exec();
    const double ms = millisecondsSince(started);
    if (summary->checked != kItems || !summary->failure.isEmpty())
        return std::nullopt;
    return ms;
}

// The posts as the program sends them: HTTP/1.1, the SOAP 1.2 content type,
// the same envelopes, the same Accept-Encoding; two curl processes at a time,
// so each post has a connection of its own.
std::optional<double> curl(const TrackingApiDouble& api, const QString& envelopes) {
    const std::string command =
        "cd '" + envelopes.toStdString() +
        "' && ls | xargs -P2 -I{} curl -s -S -f --http1.1 --compressed -H "
        "'Content-Type: application/soap+xml;charset=UTF-8' --data-binary @{} -o /dev/null '" +
        api.url().toStdString() + "'";
    const auto started = Clock::now();
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return millisecondsSince(started);
}

// The GETs as the program sends them: HTTP/1.1, the token's header from a
// file (never on a command line), the same Accept-Encoding.
std::optional<double> curlGets(const TokenApiDouble& service, const QString& numbers,
                               const QString& headers) {
    const std::string command = "xargs -P2 -I{} curl -s -S -f --http1.1 --compressed -H @'" +
                                headers.toStdString() + "' -o /dev/null '" +
                                service.url().toStdString() + "?barcodeList={}&language=RU' < '" +
                                numbers.toStdString() + "'";
    const auto started = Clock::now();
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return millisecondsSince(started);
}

// Alternates the product's runs with curl's; each of the product's on a fresh list.
int alternate(int runs, const QTemporaryDir& work, const WatchRefreshOptions& options,
              const QStringList& numbers, const std::function<std::optional<double>()>& curlRun) {
    return RunAlternatingPair(runs, [&](bool isProduct, int round) -> SideMeasurement {
        if (!isProduct) {
            if (const std::optional<double> ms = curlRun())
                return *ms;
            return std::string("curl failed");
        }
        const std::optional<QString> path = freshList(work, round);
        if (!path)
            return std::string("cannot make the list file");
        if (const std::optional<double> ms = product(options, *path, numbers))
            return *ms;
        return std::string("the refresh did not check every item");
    });
}

int tokenPair(int runs) {
    TokenApiDouble service;
    QTemporaryDir work;
    if (!work.isValid()) {
        std::printf("error=no temporary folder\n");
        return 1;
    }
    QStringList numbers;
    QByteArray numberLines;
    for (int i = 0; i < kItems; ++i) {
        const QString number = itemNumber(i);
        numbers.append(number);
        numberLines += number.toLatin1() + '\n';
        // Every item in transit with five operations, the same on each run.
        service.setAnswerBody(number, TokenApiSamples::GrowingItemAnswer(number, 5));
    }
    const QString numberFile = work.filePath(QStringLiteral("numbers"));
    const QString headerFile = work.filePath(QStringLiteral("headers"));
    if (!WriteFile(numberFile, numberLines) ||
        !WriteFile(headerFile,
                   "Authorization: ApiKey " + TokenApiSamples::SampleToken() +
                       "\nContent-Type: application/json\nAccept: application/json\n")) {
        std::printf("error=cannot write the requests for curl\n");
        return 1;
    }
    service.setAnswerDelay(kAnswerDelay);
    WatchRefreshOptions options;
    options.service = ServiceApi::TrackingToken;
    options.apiUrl = service.url();
    options.account = {{}, QString::fromLatin1(TokenApiSamples::SampleToken())};
    options.dailyLimit = 100000;
    const int result = alternate(runs, work, options, numbers,
                                 [&] { return curlGets(service, numberFile, headerFile); });
    // Both sides ask each item once a round, the warm-up round too.
    const qsizetype expected = qsizetype(2) * (runs + 1) * kItems;
    if (result == 0 && service.requests().size() != expected) {
        std::printf("error=the sides sent %lld requests, not %lld\n",
                    static_cast<long long>(service.requests().size()),
                    static_cast<long long>(expected));
        return 1;
    }
    return result;
}

int pair(int runs) {
    TrackingApiDouble api;
    QTemporaryDir work;
    if (!work.isValid()) {
        std::printf("error=no temporary folder\n");
        return 1;
    }
    const QString envelopes = work.filePath(QStringLiteral("envelopes"));
    QDir().mkpath(envelopes);
    const TrackingApiAccount account{QString::fromLatin1(kLogin), QString::fromLatin1(kPassword)};
    QStringList numbers;
    for (int i = 0; i < kItems; ++i) {
        const QString number = itemNumber(i);
        numbers.append(number);
        // Every item in transit with five operations, the same on each run.
        api.setAnswer(number, GrowingHistoryAnswer(number, 5));
        if (!WriteFile(envelopes + QLatin1Char('/') + number,
                       OperationHistoryRequest(number, account))) {
            std::printf("error=cannot write the envelopes for curl\n");
            return 1;
        }
    }
    api.setAnswerDelay(kAnswerDelay);

    WatchRefreshOptions options;
    options.apiUrl = api.url();
    options.account = account;
    options.dailyLimit = 100000;
    return alternate(runs, work, options, numbers, [&] { return curl(api, envelopes); });
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pair" && argc == 3)
        return pair(std::atoi(argv[2]));
    if (mode == "token-pair" && argc == 3)
        return tokenPair(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: %s pair|token-pair RUNS\n", argv[0]);
    return 2;
}
