// Update download side by side: DownloadUpdateFile of one big file against
// `curl -o` of the same file from the same loopback server, alternating, and
// this process's peak memory (VmHWM) before and after its own downloads.
//
//   bench_download SITE_URL NAME WORK_DIRECTORY RUNS
//
// Prints "A <MB/s>" and "B <MB/s>" per run (MB = 10^6 bytes) and one line
// "hwm_before_kib=<n> hwm_after_kib=<n>"; exits 1 when a download fails.

#include "update/download.h"
#include "update/updatecontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

bool runCurl(const std::string& url, const std::string& output) {
    const char* argv[] = {"curl", "-s", "-S", "-f", "-o", output.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double megabytesPerSecond(qint64 bytes, SteadyClock::duration took) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SITE_URL NAME WORK_DIRECTORY RUNS\n", argv[0]);
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString work = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
    const int runs = std::atoi(argv[4]);

    UpdateContext context;
    context.applicationDirectory = work + QStringLiteral("/app/");
    context.siteUrl = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(context.applicationDirectory);
    const QString productFile = context.downloadDirectory() + QLatin1Char('/') + name;
    const std::string curlFile = (work + QStringLiteral("/curl.out")).toStdString();
    const std::string url = (context.siteUrl + name).toStdString();

    const long hwmBefore = peakResidentKiB();
    for (int run = 0; run < runs; ++run) {
        // Alternate which side goes first, so neither always meets a warm cache.
        for (int side = 0; side < 2; ++side) {
            const bool product = (side == 0) == (run % 2 == 0);
            const auto started = SteadyClock::now();
            const bool ok = product ? DownloadUpdateFile(context, name) : runCurl(url, curlFile);
            const auto took = SteadyClock::now() - started;
            const QString written = product ? productFile : QString::fromStdString(curlFile);
            const qint64 bytes = QFileInfo(written).size();
            QFile::remove(written);
            if (!ok) {
                std::printf("error=%s failed\n", product ? "DownloadUpdateFile" : "curl");
                return 1;
            }
            std::printf("%s %.1f\n", product ? "A" : "B", megabytesPerSecond(bytes, took));
            std::fflush(stdout);
        }
    }
    std::printf("hwm_before_kib=%ld hwm_after_kib=%ld\n", hwmBefore, peakResidentKiB());
    return 0;
}
