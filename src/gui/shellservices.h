#pragma once

#include "gui/settings.h"
#include "tracking/httpclient.h"
#include "tracking/trackingservice.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Dialogs;
class PasswordStore;

// What the shell takes from outside; the defaults are the real machine, and
// tests replace single pieces (a temporary application directory, screen
// sizes, the update step, short network limits).
struct ShellServices {
    Dialogs* dialogs = nullptr; // not owned; outlives the window
    Settings settings;
    // The environment the settings were read from; the settings window reads
    // them again from it, with the files as they are then.
    QProcessEnvironment environment;
    // Where the service password is remembered; null: the OS keyring.
    std::shared_ptr<PasswordStore> passwordStore;
    std::function<QString()> applicationDirectory;
    std::function<QSize()> screenSize; // full size of the primary screen
    // The window's size with frame and title bar. Until the window system has
    // framed the window this is its client size; start-up centres again once
    // the frame is known.
    std::function<QSize()> outerSize;
    std::function<QString()> desktopDirectory;
    std::function<bool()> runSelfUpdate;
    // Asks the program to end once the main loop runs; by default recorded
    // (Shell::quitRequested) for RunMessageLoop.
    std::function<void()> requestQuit;
    HttpLimits httpLimits;
    // Makes the service a search asks; empty: the one the settings chose.
    TrackingServiceMaker trackingService;
    // Where the program module is looked for; empty: beside the executable.
    QStringList moduleDirectories;
    // Get the report view's engine ready once the shown window is idle.
    bool warmUpReportView = false;
    // Open the watch list's file once the loop runs, before its window is asked for.
    bool prepareWatchList = false;
};

// The services with every piece a caller left empty set to the real machine's
// (the desktop folder is the start-up's: Shell sets it).
ShellServices WithMachineDefaults(ShellServices services);
