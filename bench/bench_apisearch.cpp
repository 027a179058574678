// A search through the official tracking API side by side, for the
// cash-on-delivery sample against the API's double on loopback: Enter in the
// real main window, switched to the API, until "temp.html" is written (the
// history and the cash-on-delivery events asked, read and made into the
// report); against the curl command line posting the same two envelopes.
//
//   bench_apisearch pair RUNS   prints "A <ms>" (product), "B <ms>" (one curl
//                               per request) and "C <ms>" (one curl, --next) per run
//   bench_apisearch token-pair RUNS
//                               the same through the token service ("API Трекинга"):
//                               one GET with the token's header; "A" and "B" per run
// Exits 1 with "error=<why>" when a side fails.

#include "filewritewatch.h"
#include "formfixture.h"
#include "testfiles.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/tokentracking.h"
#include "tracking/trackingapi.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace TrackingApiSamples;

double millisecondsSince(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

bool run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The two posts as the program sends them: HTTP/1.1, the SOAP 1.2 content
// type, the same envelopes, the same Accept-Encoding.
bool curlSearch(const std::string& url, const std::string& work, bool oneProcess) {
    const std::vector<std::string> common = {"-s",
                                             "-S",
                                             "-f",
                                             "--http1.1",
                                             "--compressed",
                                             "-H",
                                             "Content-Type: application/soap+xml;charset=UTF-8"};
    const std::vector<std::vector<std::string>> requests = {
        {"--data-binary", "@" + work + "/history.xml", "-o", work + "/history-answer.xml", url},
        {"--data-binary", "@" + work + "/events.xml", "-o", work + "/events-answer.xml", url}};
    if (oneProcess) {
        std::vector<std::string> all = {"curl"};
        for (const auto& request : requests) {
            if (all.size() > 1)
                all.push_back("--next");
            all.insert(all.end(), common.begin(), common.end());
            all.insert(all.end(), request.begin(), request.end());
        }
        return run(all);
    }
    for (const auto& request : requests) {
        std::vector<std::string> all = {"curl"};
        all.insert(all.end(), common.begin(), common.end());
        all.insert(all.end(), request.begin(), request.end());
        if (!run(all))
            return false;
    }
    return true;
}

// Enter in the number box; the search then runs on its own thread.
void pressEnter(MainWindow& form, const QString& number) {
    numberBox(form)->setEditText(number);
    QTest::keyClick(numberBox(form), Qt::Key_Return);
}

int pair(int runs) {
    TrackingApiDouble api;
    FormFixture fixture;
    fixture.services.httpLimits = HttpLimits{}; // the program's own limits
    ServiceSettings& settings = fixture.services.settings.service;
    settings.api = ServiceApi::TrackingApi;
    settings.apiUrl = api.url();
    settings.login = QString::fromLatin1(kLogin);
    settings.password = QString::fromLatin1(kPassword);
    MainWindow& form = fixture.create();
    form.show();
    QApplication::processEvents();

    const QString work = fixture.appDirectory.path();
    const FileWriteWatch watch(work, QStringLiteral("temp.html"));
    const QString number = QString::fromLatin1(kCashOnDeliveryItem);
    const TrackingApiAccount account{settings.login, settings.password};
    if (!WriteFile(work + QStringLiteral("/history.xml"),
                   OperationHistoryRequest(number, account)) ||
        !WriteFile(work + QStringLiteral("/events.xml"),
                   PostalOrderEventsForMailRequest(number, account))) {
        std::printf("error=cannot write the envelopes for curl\n");
        return 1;
    }

    auto product = [&]() -> std::optional<double> {
        const auto started = Clock::now();
        pressEnter(form, number);
        fixture.waitForSearchEnd();
        const auto written = watch.writtenSince(started, std::chrono::seconds(5));
        // Let the view load the page now, untimed, so its work does not fall
        // into the next measurement of either side.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!written || api.requestsTo(TrackingApiDouble::Route::CashOnDelivery).isEmpty() ||
            !fixture.dialogs.shown.isEmpty())
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(*written - started).count();
    };
    auto curl = [&](bool oneProcess) -> std::optional<double> {
        const auto started = Clock::now();
        if (!curlSearch(api.url().toStdString(), work.toStdString(), oneProcess))
            return std::nullopt;
        return millisecondsSince(started);
    };

    // Round 0 warms every side and is dropped; the order of the sides turns each round.
    const char* const names[] = {"A", "B", "C"};
    for (int round = 0; round <= runs; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int side = (round + k) % 3;
            api.clearRequests();
            const std::optional<double> ms = side == 0 ? product() : curl(side == 2);
            if (!ms) {
                std::printf("error=%s\n",
                            side == 0 ? "the API search wrote no report" : "curl failed");
                return 1;
            }
            if (round > 0)
                std::printf("%s %.2f\n", names[side], *ms);
            std::fflush(stdout);
        }
    }
    return 0;
}

// Enter to temp.html through the token service, against curl sending the
// same GET with the same header (read from a file, never a command line).
int tokenPair(int runs) {
    TokenApiDouble service;
    FormFixture fixture;
    fixture.services.httpLimits = HttpLimits{};
    ServiceSettings& settings = fixture.services.settings.service;
    settings.api = ServiceApi::TrackingToken;
    settings.tokenUrl = service.url();
    settings.token = QString::fromLatin1(TokenApiSamples::SampleToken());
    MainWindow& form = fixture.create();
    form.show();
    QApplication::processEvents();
    const QString work = fixture.appDirectory.path();
    const FileWriteWatch watch(work, QStringLiteral("temp.html"));
    const QString number = QString::fromLatin1(kInternationalItem);
    if (!WriteFile(work + QStringLiteral("/headers.txt"),
                   "Authorization: ApiKey " + TokenApiSamples::SampleToken() +
                       "\nContent-Type: application/json\n")) {
        std::printf("error=cannot write the header file for curl\n");
        return 1;
    }
    const std::string url = TokenTrackingRequestUrl(service.url(), number).toStdString();
    const std::string answer = (work + QStringLiteral("/answer.json")).toStdString();
    const std::string headers = "@" + (work + QStringLiteral("/headers.txt")).toStdString();
    auto product = [&]() -> std::optional<double> {
        const auto started = Clock::now();
        pressEnter(form, number);
        fixture.waitForSearchEnd();
        const auto written = watch.writtenSince(started, std::chrono::seconds(5));
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!written || service.requests().isEmpty() || !fixture.dialogs.shown.isEmpty())
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(*written - started).count();
    };
    auto curl = [&]() -> std::optional<double> {
        const auto started = Clock::now();
        if (!run({"curl", "-s", "-S", "-f", "--http1.1", "--compressed", "-H", headers, "-o",
                  answer, url}) ||
            service.requests().isEmpty())
            return std::nullopt;
        return millisecondsSince(started);
    };
    const char* const names[] = {"A", "B"};
    for (int round = 0; round <= runs; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2;
            service.clearRequests();
            const std::optional<double> ms = side == 0 ? product() : curl();
            if (!ms) {
                std::printf("error=%s\n",
                            side == 0 ? "the token search wrote no report" : "curl failed");
                return 1;
            }
            if (round > 0)
                std::printf("%s %.2f\n", names[side], *ms);
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pair" && argc == 3)
        return pair(std::atoi(argv[2]));
    if (mode == "token-pair" && argc == 3)
        return tokenPair(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: %s pair|token-pair RUNS\n", argv[0]);
    return 2;
}
