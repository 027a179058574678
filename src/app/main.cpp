#include "app/startup.h"
#include "cli/commandline.h"
#include "cli/watchcommand.h"
#include "common/appfolders.h"
#include "common/apppaths.h"
#include "gui/dialogs.h"
#include "gui/errorguard.h"
#include "gui/search/mainwindow.h"
#include "gui/settings.h"
#include "gui/updateprogress.h"
#include "update/updatecheck.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextStream>

#include <memory>
#include <optional>

int main(int argc, char* argv[]) {
    // First of all: another copy's update may put a new file in place of this
    // one at any moment, and the folder must still be the one started from.
    const bool pathPinned = PinApplicationPath(argc > 0 ? argv[0] : "");
    // Before anything is started: from here on the service password is in
    // this copy only, never in the environment of a process the program starts.
    const QProcessEnvironment environment = TakeProcessEnvironment();

    // Options that only print, and the watch list's verbs, are answered
    // before any window or display.
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    if (commandLine.watch) {
        // For the event loop of a refresh and the keyring's bus, no more.
        // The keyring comes from the module, which links the report view's
        // engine: it wants this set before any application object.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        const QCoreApplication app(argc, argv);
        return RunWatchCommandLine(*commandLine.watch, environment);
    }
    {
        QTextStream out(stdout);
        if (const std::optional<int> exitCode = RunCommandLine(commandLine, out))
            return *exitCode;
    }

    // Not Qt::AA_ShareOpenGLContexts: the report view makes the shared
    // context itself when it loads its engine (see PrepareSharedContexts).
    QApplication app(argc, argv);
    // Lets the desktop match the window to the menu entry zelmora.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("zelmora"));
    WidgetDialogs dialogs;
    // A start-up error that leaves no window ends the program after its box,
    // with exit code 1: with no window, nothing else would ever end it.
    if (!pathPinned) {
        dialogs.error(nullptr,
                      ApplicationTitleFromFileName(
                          QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")).fileName()),
                      QStringLiteral("Не удается определить папку программы: файл программы "
                                     "заменен или удален после запуска. Запустите программу "
                                     "еще раз."));
        return 1;
    }

    std::unique_ptr<Shell> shell;
    RunGuarded(dialogs, nullptr, [&] {
        ShellServices services;
        services.dialogs = &dialogs;
        const AppFolders folders = AppFoldersFor(ApplicationDirectory());
        services.settings = ReadSettings(folders.settingsFiles, environment, folders.data);
        services.environment = environment;
        // An installed program is updated by its package, never by itself.
        if (folders.selfUpdate())
            services.runSelfUpdate = [update = services.settings.update] {
                return RunSelfUpdateWithProgress(update, ApplicationDirectory());
            };
        services.warmUpReportView = true;
        services.prepareWatchList = true;
        shell = std::make_unique<Shell>(std::move(services));
        shell->window().show();
    });
    if (!shell)
        return 1;
    RunGuarded(dialogs, nullptr, [&] { RunMessageLoop(shell.get()); });
    // The replacement script waits for this process; from here on it only
    // has to end, and the script may stop waiting for one that hangs.
    if (shell->quitRequested())
        RunGuarded(dialogs, nullptr, [] { MarkProgramQuitting(ApplicationDirectory()); });
    return 0;
}
