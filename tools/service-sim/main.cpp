// A standalone double of the tracking service for the demo and manual runs:
// the same server the tests start in-process, on a port of your choice.
//   service-sim [--port N] [--address A]    (port 0: any free port)
//               [--api [--api-port N]] [--token [--token-port N]]
//               [--update-site DIR [--update-port N]]
// Prints "Listening on http://ADDRESS:PORT" and runs until SIGINT or SIGTERM.
// With --api it also serves the official tracking API's double and prints
// "Tracking API on http://ADDRESS:PORT/rtm34".
// With --token it also serves the token tracking service's double (the same
// sample items), prints "Token tracking on http://ADDRESS:PORT/tracking/api/
// external/v1/info" and writes the token it accepts to the file named by
// --token-file (mode 0600), or else to standard output on a line of its own.
// With --update-site it also serves the files of DIR (as published by
// scripts/publish-release.sh, read at start) as the update site on loopback.

#include "servicedouble.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "updatesitedouble.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace {

void usage() {
    std::fprintf(stderr, "usage: service-sim [--port N] [--address A] [--api [--api-port N]] "
                         "[--token [--token-port N] [--token-file FILE]] "
                         "[--update-site DIR [--update-port N]]\n");
}

} // namespace

int main(int argc, char** argv) {
    int port = 8080;
    std::string address = "127.0.0.1";
    std::string updateSite;
    int updatePort = 0;
    bool api = false;
    int apiPort = 0;
    bool token = false;
    int tokenPort = 0;
    std::string tokenFile;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--port") == 0 && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--address") == 0 && hasValue) {
            address = argv[++i];
        } else if (std::strcmp(argv[i], "--api") == 0) {
            api = true;
        } else if (std::strcmp(argv[i], "--api-port") == 0 && hasValue) {
            apiPort = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--token") == 0) {
            token = true;
        } else if (std::strcmp(argv[i], "--token-port") == 0 && hasValue) {
            tokenPort = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--token-file") == 0 && hasValue) {
            tokenFile = argv[++i];
        } else if (std::strcmp(argv[i], "--update-site") == 0 && hasValue) {
            updateSite = argv[++i];
        } else if (std::strcmp(argv[i], "--update-port") == 0 && hasValue) {
            updatePort = std::atoi(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    if (port < 0 || port > 65535 || updatePort < 0 || updatePort > 65535 || apiPort < 0 ||
        apiPort > 65535 || tokenPort < 0 || tokenPort > 65535) {
        usage();
        return 2;
    }

    // The server threads must not take the stop signals; this thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        ServiceDouble service(quint16(port), QByteArray::fromStdString(address));
        std::printf("Listening on http://%s:%u\n", address.c_str(), unsigned(service.port()));
        std::printf("Sample items: %s (domestic), %s (international), %s (not found),\n"
                    "  %s (error), %s (warning), %s (cash on delivery)\n",
                    ServiceDouble::kDomesticItem, ServiceDouble::kInternationalItem,
                    ServiceDouble::kNotFoundItem, ServiceDouble::kErrorItem,
                    ServiceDouble::kWarningItem, ServiceDouble::kCashOnDeliveryItem);
        std::unique_ptr<TrackingApiDouble> trackingApi;
        if (api) {
            using namespace TrackingApiSamples;
            trackingApi = std::make_unique<TrackingApiDouble>(quint16(apiPort),
                                                              QByteArray::fromStdString(address));
            std::printf("Tracking API on http://%s:%u%s (login %s, password %s)\n", address.c_str(),
                        unsigned(trackingApi->port()), TrackingApiDouble::kPath, kLogin, kPassword);
            std::printf("API sample items: %s (domestic), %s (international),\n"
                        "  %s (cash on delivery), %s (unknown), %s (account refused)\n",
                        kDomesticItem, kInternationalItem, kCashOnDeliveryItem, kUnknownItem,
                        kAuthorizationFaultItem);
        }
        std::unique_ptr<TokenApiDouble> tokenService;
        if (token) {
            using namespace TrackingApiSamples;
            tokenService = std::make_unique<TokenApiDouble>(quint16(tokenPort),
                                                            QByteArray::fromStdString(address));
            std::printf("Token tracking on %s\n", tokenService->url().toUtf8().constData());
            std::printf("Token sample items: %s (domestic), %s (international),\n"
                        "  %s (cash on delivery), %s (unknown), %s and %s (growing),\n"
                        "  %s (day's limit reached); a malformed number: 400, a wrong token: 403\n",
                        kDomesticItem, kInternationalItem, kCashOnDeliveryItem, kUnknownItem,
                        kGrowingItem, kOtherGrowingItem, TokenApiSamples::kDailyLimitItem);
            const QByteArray& accepted = TokenApiSamples::SampleToken();
            if (tokenFile.empty()) {
                std::printf("Token: %s\n", accepted.constData());
            } else {
                // The token goes to a file only its owner reads, not to a command line.
                const mode_t previous = ::umask(077);
                std::ofstream out(tokenFile, std::ios::binary | std::ios::trunc);
                ::umask(previous);
                out.write(accepted.constData(), std::streamsize(accepted.size()));
                out.close();
                if (!out)
                    throw std::runtime_error("cannot write the token to " + tokenFile);
                std::printf("Token written to %s\n", tokenFile.c_str());
            }
        }
        std::unique_ptr<UpdateSiteDouble> site;
        if (!updateSite.empty()) {
            site = std::make_unique<UpdateSiteDouble>(quint16(updatePort));
            site->setFilesFrom(QString::fromLocal8Bit(updateSite.c_str()));
            std::printf("Update site %s on %s\n", updateSite.c_str(),
                        site->url().toUtf8().constData());
        }
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "service-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
