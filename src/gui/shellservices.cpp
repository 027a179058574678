/*
 * Fills the pieces a caller left empty in ShellServices with defaults, asking the running machine
 * where it can, and keeps those already set.
 */
#include "gui/shellservices.h"

#include "common/apppaths.h"
#include "reportview/programmodule.h"

#include <QGuiApplication>
#include <QScreen>

ShellServices WithMachineDefaults(ShellServices services) {
    if (!services.applicationDirectory)
        services.applicationDirectory = &ApplicationDirectory;
    if (!services.screenSize)
        services.screenSize = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            // With no screen connected the answer is an invalid QSize, which callers must allow
            // for.
            return screen ? screen->size() : QSize();
        };
    if (!services.runSelfUpdate)
        services.runSelfUpdate = [] { return false; };
    if (services.moduleDirectories.isEmpty())
        services.moduleDirectories = ProgramModuleDirectories();
    return services;
}
