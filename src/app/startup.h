#pragma once

#include "gui/shellservices.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MainWindow;
class SearchController;
class WatchList;
class ServicePassword;
class SettingsWindow;

// The program's window and the search that drives it, made and started as
// the program starts: the start-up sequence runs before the window is first
// shown.
class Shell final {
public:
    explicit Shell(ShellServices services);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    MainWindow& window() const { return *m_window; }
    SearchController& search() const { return *m_search; }
    WatchList& watchList() const { return *m_watchList; }

    // Opens the settings window over the main window (or raises the one
    // open). Once it is closed with OK, the next search runs with what it
    // wrote, without a restart.
    SettingsWindow* OpenSettings();

    // Start-up asked the program to end (an update was started).
    bool quitRequested() const { return m_quitRequested; }
    // Steps of the start-up sequence run so far, in order (for diagnosis and tests).
    const QStringList& startupSteps() const { return m_startupSteps; }

private:
    void RunStartup();
    void createWatchList();
    ServicePassword& watchPassword();
    void startupStep(const char* name, const std::function<void()>& step);
    // Runs a handler of the window inside the error guard.
    void runGuarded(const std::function<void()>& handler);
    // Reads the settings again and hands them to the window and the search.
    void ApplySettings(const QString& typedPassword, bool remember);

    ShellServices m_services;
    QStringList m_startupSteps;
    bool m_quitRequested = false;
    // The window outlives the controller, which talks to it.
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SearchController> m_search;
    std::unique_ptr<WatchList> m_watchList;
    QPointer<SettingsWindow> m_settingsWindow;
    // The list's API password while the search asks the site.
    std::unique_ptr<ServicePassword> m_watchPassword;
    QString m_watchPasswordAccount;
};

// Runs the application's main loop until the quit request; returns its exit
// code. A quit that start-up requested ends the loop as soon as it runs.
int RunMessageLoop(const Shell* shell);

// Puts the program's shortcut on the desktop when none is there.
void CreateDesktopShortcut(const ShellServices& services);
// The current user's desktop folder as the platform names it (the default of
// ShellServices::desktopDirectory); throws Error when it cannot be read as text.
QString DesktopDirectory();
