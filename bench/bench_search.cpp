// Search side by side: Enter in the number box until "temp.html" is written,
// for the cash-on-delivery sample against the service double on loopback,
// against the curl command line doing the same three requests (sign-in with
// its redirect, search, cash-on-delivery text) with a cookie jar.
//
//   bench_search pair RUNS   prints "A <ms>" (product), "B <ms>" (one curl per
//                            request) and "C <ms>" (one curl, --next) per run
//   bench_search dead        a search against a service that never answers,
//                            default limits: "search_s=<s> panel=<0|1> text=<panel text>"
//   bench_search stall RUNS  searches against a service that answers each request
//                            after 500 ms: the longest time the window's event loop
//                            went without a turn, per search, "stall_ms=<ms> search_ms=<ms>"
// Exits 1 with "error=<why>" when a side fails.

#include "deadpeer.h"
#include "filewritewatch.h"
#include "formfixture.h"
#include "loopgapmeter.h"
#include "servicedouble.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point started, Clock::time_point ended) {
    return std::chrono::duration<double, std::milli>(ended - started).count();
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

// The three requests as the curl command line, with the header values the
// program sends and HTTP/1.0: one curl per request sharing a cookie jar
// file, or (oneProcess) one curl running all three with --next, sharing its
// cookie engine in memory.
bool curlSearch(const std::string& host, const std::string& number, const std::string& work,
                bool oneProcess) {
    const std::string jar = work + "/cookies.txt";
    std::remove(jar.c_str());
    const std::vector<std::string> common = {
        "-s",
        "-S",
        "-f",
        "--http1.0",
        "-c",
        jar,
        "-b",
        jar,
        "--compressed",
        "-A",
        "Opera/9.80 (Windows NT 5.1) Presto/2.12.388 Version/12.16",
        "-H",
        "Accept: text/html, application/xml;q=0.9, application/xhtml+xml, image/png, "
        "image/webp, image/jpeg, image/gif, image/x-xbitmap, */*;q=0.1",
        "-H",
        "Accept-Language: ru-RU,ru;q=0.9,en;q=0.8",
        "-H",
        "Connection: Keep-Alive"};
    const std::string base = "http://" + host;
    const std::vector<std::vector<std::string>> requests = {
        {"-L", "--post301", "--post302", "-e", host + "/jsp/index.jsp", "-d",
         "action=login&login=post&password=" + std::string(ServiceDouble::kPassword) + "&submit=OK",
         "-o", "/dev/null", base + "/servlet/user"},
        {"-e", base + "/servlet/track_post_item", "-d",
         "action=search&searchType=barCode&show_form=yes&barCode=" + number +
             "&page=1&barCodeSearchBtn=%25CF%25EE%25E8%25F1%25EA",
         "-o", work + "/page.html", base + "/servlet/track_post_item"},
        {"-e", base + "/servlet/track_post_item", "-o", work + "/cod.txt",
         base + "/servlet/ESPPTrackingServlet?barcode=" + number}};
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
    ServiceDouble service;
    service.setSignInRedirect(302);
    FormFixture fixture;
    fixture.services.httpLimits =
        HttpLimits{}; // the program's own limits, not the tests' short ones
    fixture.services.settings.service.host = service.host();
    fixture.services.settings.service.login = QString::fromLatin1(ServiceDouble::kLogin);
    fixture.services.settings.service.password = QString::fromLatin1(ServiceDouble::kPassword);
    MainWindow& form = fixture.create();
    form.show();
    QApplication::processEvents();

    const FileWriteWatch watch(fixture.appDirectory.path(), QStringLiteral("temp.html"));
    const QString number = QString::fromLatin1(ServiceDouble::kCashOnDeliveryItem);
    const std::string work = fixture.appDirectory.path().toStdString();

    auto product = [&]() -> std::optional<double> {
        service.clearRequests();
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
        if (!written || service.requestsTo("/servlet/ESPPTrackingServlet").isEmpty() ||
            !fixture.dialogs.shown.isEmpty())
            return std::nullopt;
        return millisecondsSince(started, *written);
    };
    auto curl = [&](bool oneProcess) -> std::optional<double> {
        const auto started = Clock::now();
        if (!curlSearch(service.host().toStdString(), number.toStdString(), work, oneProcess))
            return std::nullopt;
        return millisecondsSince(started, Clock::now());
    };

    // Round 0 creates the report view and warms every side; it is dropped.
    // The order of the sides turns with each round.
    const char* const names[] = {"A", "B", "C"};
    for (int round = 0; round <= runs; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int side = (round + k) % 3;
            const std::optional<double> ms = side == 0 ? product() : curl(side == 2);
            if (!ms) {
                std::printf("error=%s\n", side == 0 ? "the search wrote no report for the sample"
                                                    : "curl failed");
                return 1;
            }
            if (round > 0)
                std::printf("%s %.2f\n", names[side], *ms);
            std::fflush(stdout);
        }
    }
    return 0;
}

int dead() {
    const DeadPeer peer;
    FormFixture fixture;
    fixture.services.httpLimits =
        HttpLimits{}; // the program's own limits, not the tests' short ones
    fixture.services.settings.service.host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    fixture.services.settings.service.login = QString::fromLatin1(ServiceDouble::kLogin);
    fixture.services.settings.service.password = QString::fromLatin1(ServiceDouble::kPassword);
    MainWindow& form = fixture.create();
    form.show();
    QApplication::processEvents();

    const auto started = Clock::now();
    pressEnter(form, QString::fromLatin1(ServiceDouble::kCashOnDeliveryItem));
    fixture.waitForSearchEnd(600000);
    const double seconds = millisecondsSince(started, Clock::now()) / 1000;
    QString text = busyText(form)->text();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::printf("search_s=%.1f panel=%d accepted=%d text=%s\n", seconds,
                busyPanel(form)->isVisible() && !busyText(form)->text().isEmpty() ? 1 : 0,
                peer.accepted(), text.toStdString().c_str());
    return 0;
}

// Runs the event loop until done() or the deadline; false at the deadline.
template <typename Done> bool runLoopUntil(Done done, std::chrono::milliseconds deadline) {
    const auto started = Clock::now();
    while (!done()) {
        if (Clock::now() - started > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int stall(int runs) {
    ServiceDouble service;
    service.setAnswerDelay(std::chrono::milliseconds(500));
    FormFixture fixture;
    fixture.services.httpLimits = HttpLimits{};
    fixture.services.settings.service.host = service.host();
    fixture.services.settings.service.login = QString::fromLatin1(ServiceDouble::kLogin);
    fixture.services.settings.service.password = QString::fromLatin1(ServiceDouble::kPassword);
    MainWindow& form = fixture.create();
    form.show();
    QApplication::processEvents();

    const FileWriteWatch watch(fixture.appDirectory.path(), QStringLiteral("temp.html"));
    const QString number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    LoopGapMeter meter;
    // Round 0 makes the report view, whose first creation holds the window
    // whatever the search does; it is dropped.
    for (int round = 0; round <= runs; ++round) {
        service.clearRequests();
        meter.start();
        // Let the meter turn a few times before Enter comes from the loop itself.
        runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
        const auto started = Clock::now();
        QTimer::singleShot(0, &form, [&] { pressEnter(form, number); });
        const bool ended = runLoopUntil(
            [&] {
                return service.requestsTo("/servlet/track_post_item").size() == 1 &&
                       !fixture.search().isSearching() && !busyPanel(form)->isVisible() &&
                       watch.writtenSince(started, {});
            },
            std::chrono::seconds(10));
        const double searchMs = millisecondsSince(started, Clock::now());
        const double longest = meter.stop();
        if (!ended || !fixture.dialogs.shown.isEmpty()) {
            std::printf("error=the search did not end with a report\n");
            return 1;
        }
        // Let the view load the page, untimed.
        runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
        if (round > 0)
            std::printf("stall_ms=%.2f search_ms=%.1f\n", longest, searchMs);
        std::fflush(stdout);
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
    if (mode == "dead")
        return dead();
    if (mode == "stall" && argc == 3)
        return stall(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: %s pair RUNS | dead | stall RUNS\n", argv[0]);
    return 2;
}
