#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real program's top-level windows on the X display of the test, found
// and answered with xdotool (the same tool the package test drives it with).

inline QString RunXdotool(const QStringList& arguments, int timeoutSeconds = 30) {
    QProcess tool;
    tool.start(QStringLiteral("timeout"),
               QStringList{QString::number(timeoutSeconds), QStringLiteral("xdotool")} + arguments);
    tool.waitForFinished((timeoutSeconds + 5) * 1000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The first visible window of process pid, waiting up to the timeout; empty
// when none appeared.
inline QString VisibleWindowOf(qint64 pid, int timeoutSeconds = 30) {
    return RunXdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                       QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(pid)},
                      timeoutSeconds)
        .section(QLatin1Char('\n'), 0, 0);
}

inline QString WindowTitle(const QString& window) {
    return RunXdotool({QStringLiteral("getwindowname"), window});
}

// Gives the window the keyboard and presses Enter in it: a message box's
// default button.
inline void PressEnterIn(const QString& window) {
    RunXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    RunXdotool(
        {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
}
