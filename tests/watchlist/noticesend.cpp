// Sends one desktop notice the way the program does, on the session bus that
// its environment names, and prints how many the service took. Exit 0 when
// the sender was done within its bound, 3 when it was not.
//
//   noticesend SUMMARY BODY

#include "watchlist/desktopnoticesender.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    DesktopNoticeSender sender;
    int shown = 0;
    QObject::connect(&sender, &DesktopNoticeSender::finished,
                     [&shown](int count) { shown = count; });
    sender.send({{arguments[1], arguments[2]}});
    const bool done = sender.waitForFinished();
    std::printf("%d\n", shown);
    return done ? 0 : 3;
}
