// A child process of the concurrency tests: writes to a watch list file as
// another copy of the program would.
//   watchwriter add FILE PREFIX COUNT SHARED
//   watchwriter rounds FILE PREFIX ITEMS PER_ROUND ROUNDS
//   watchwriter rename FILE NUMBER NAME

#include "watchwriting.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString failure;
    if (arguments.size() == 6 && arguments[1] == QLatin1String("add"))
        failure = AddAndCheck(arguments[2], arguments[3], arguments[4].toInt(), arguments[5]);
    else if (arguments.size() == 7 && arguments[1] == QLatin1String("rounds"))
        failure = CheckInRounds(arguments[2], arguments[3], arguments[4].toInt(),
                                arguments[5].toInt(), arguments[6].toInt(), out);
    else if (arguments.size() == 5 && arguments[1] == QLatin1String("rename"))
        failure = Rename(arguments[2], arguments[3], arguments[4]);
    else
        failure = QStringLiteral("usage: watchwriter add|rounds|rename ...");
    if (!failure.isEmpty()) {
        err << failure << Qt::endl;
        return 1;
    }
    return 0;
}
