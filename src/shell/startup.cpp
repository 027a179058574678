#include "shell/mainwindow.h"

#include <QApplication>

int RunMessageLoop(const MainWindow* form) {
    // The quit is queued only now. Queued during start-up, it could be
    // delivered by the loop of an error box shown before this one runs, and
    // Qt drops a quit that comes while its main loop is not running.
    if (form && form->quitRequested())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    return QApplication::exec();
}
