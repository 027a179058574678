// A child process of the refresh tests: refreshes a watch list (a file or a
// postgresql:// address) as another copy of the program would, then says
// what came of it.
//   watchrefresher LIST URL LOGIN PASSWORD DAILY_LIMIT NUMBER...
// Writes "checked N" and then the failure, if any, on stdout. From the
// environment: ZELMORA_TEST_CLAIM_LEASE_MS, the claims' lease;
// ZELMORA_TEST_FRESH_MINUTES, how recent a check leaves an item alone;
// ZELMORA_TEST_WAIT_GO=1, write "ready" and start on a line from stdin, so
// that several copies start together; ZELMORA_TEST_SERVICE=tracking-token,
// ask the token service at URL with PASSWORD as the token (LOGIN unused).

#include "refreshing.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    QTextStream out(stdout);
    if (arguments.size() < 7) {
        QTextStream(stderr) << "usage: watchrefresher LIST URL LOGIN PASSWORD DAILY_LIMIT NUMBER..."
                            << Qt::endl;
        return 2;
    }
    WatchRefreshOptions options;
    options.databasePath = arguments[1];
    options.apiUrl = arguments[2];
    options.account = {arguments[3], arguments[4]};
    options.dailyLimit = arguments[5].toInt();
    if (qEnvironmentVariable("ZELMORA_TEST_SERVICE") == QLatin1String("tracking-token"))
        options.service = ServiceApi::TrackingToken;
    if (const int lease = qEnvironmentVariableIntValue("ZELMORA_TEST_CLAIM_LEASE_MS"); lease > 0)
        options.claimLease = std::chrono::milliseconds(lease);
    const auto freshFor =
        std::chrono::minutes(qEnvironmentVariableIntValue("ZELMORA_TEST_FRESH_MINUTES"));
    if (qEnvironmentVariableIntValue("ZELMORA_TEST_WAIT_GO") == 1) {
        out << "ready" << Qt::endl;
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
    }
    WatchRefresh refresh(options);
    const RefreshRecord record = RunRefresh(refresh, arguments.mid(6), freshFor);
    if (record.finishedCount != 1)
        return 1;
    out << "checked " << record.summary.checked << Qt::endl;
    out << record.summary.failure << Qt::endl;
    return 0;
}
