// A child process of the refresh tests: refreshes a watch list file as
// another copy of the program would, then says what came of it.
//   watchrefresher FILE URL LOGIN PASSWORD DAILY_LIMIT NUMBER...
// Writes "checked N" and then the failure, if any, on stdout.

#include "refreshing.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    QTextStream out(stdout);
    if (arguments.size() < 7) {
        QTextStream(stderr) << "usage: watchrefresher FILE URL LOGIN PASSWORD DAILY_LIMIT NUMBER..."
                            << Qt::endl;
        return 2;
    }
    WatchRefreshOptions options;
    options.databasePath = arguments[1];
    options.apiUrl = arguments[2];
    options.account = {arguments[3], arguments[4]};
    options.dailyLimit = arguments[5].toInt();
    WatchRefresh refresh(options);
    const RefreshRecord record = RunRefresh(refresh, arguments.mid(6));
    if (record.finishedCount != 1)
        return 1;
    out << "checked " << record.summary.checked << Qt::endl;
    out << record.summary.failure << Qt::endl;
    return 0;
}
