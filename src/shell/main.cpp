#include "common/appfolders.h"
#include "common/apppaths.h"
#include "shell/commandline.h"
#include "shell/dialogs.h"
#include "shell/errorguard.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "shell/updateprogress.h"
#include "shell/settings.h"

#include <QApplication>
#include <QTextStream>

#include <memory>
#include <optional>

int main(int argc, char* argv[]) {
    // First of all: from here on the service password is in this copy only,
    // never in the environment of a process the program starts.
    const QProcessEnvironment environment = TakeProcessEnvironment();

    // Options that only print are answered before any window or display.
    {
        QTextStream out(stdout);
        if (const std::optional<int> exitCode =
                RunCommandLine(ParseCommandLine(ArgumentsOf(argc, argv)), out))
            return *exitCode;
    }

    // Not Qt::AA_ShareOpenGLContexts: the report view makes the shared
    // context itself when it loads its engine (see PrepareSharedContexts).
    QApplication app(argc, argv);
    // Lets the desktop match the window to the menu entry zelmora.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("zelmora"));
    WidgetDialogs dialogs;

    std::unique_ptr<Shell> shell;
    RunGuarded(dialogs, nullptr, [&] {
        ShellServices services;
        services.dialogs = &dialogs;
        const AppFolders folders = AppFoldersFor(ApplicationDirectory());
        services.settings = ReadSettings(folders.settingsFiles, environment);
        // An installed program is updated by its package, never by itself.
        if (folders.selfUpdate())
            services.runSelfUpdate = [update = services.settings.update] {
                return RunSelfUpdateWithProgress(update, ApplicationDirectory());
            };
        services.warmUpReportView = true;
        shell = std::make_unique<Shell>(std::move(services));
        shell->window().show();
    });
    RunGuarded(dialogs, nullptr, [&] { RunMessageLoop(shell.get()); });
    return 0;
}
