#pragma once

#include "app/startup.h"
#include "common/appfolders.h"
#include "gui/search/mainwindow.h"
#include "gui/search/searchcontroller.h"
#include "recordingdialogs.h"
#include "windowparts.h"

#include <QByteArray>
#include <QMetaType>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(RunMode)

// A main window in a temporary application directory, with recorded dialogs,
// a temporary desktop folder and no update step unless a test sets one.
//
// Installed: the application directory holds the package's marker and is
// read-only, and the user's XDG folders point into a temporary home, so the
// window finds its history and report page there.
struct FormFixture {
    explicit FormFixture(RunMode mode = RunMode::Portable);
    ~FormFixture();
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    QString appDir() const { return appDirectory.path() + QLatin1Char('/'); }
    QString desktopDir() const { return desktopDirectory.path(); }
    // Where the window keeps its history and its report page in this mode;
    // both exist before the window does.
    QString dataDir() const;
    QString cacheDir() const;
    QString historyPath() const { return dataDir() + QStringLiteral("barcod.lst"); }
    QString reportPath() const { return cacheDir() + QStringLiteral("temp.html"); }
    // Files in the application directory besides the package's marker.
    QStringList filesBesideExecutable() const;

    // Services pointing at the temporary folders; adjust before create().
    ShellServices services;
    MainWindow& create();
    MainWindow& window() const { return shell->window(); }
    SearchController& search() const { return shell->search(); }
    // Runs the event loop until no search runs (at most timeout); false when one still does.
    bool waitForSearchEnd(int timeoutMs = 15000) const;

    const RunMode mode;
    QTemporaryDir appDirectory;
    QTemporaryDir desktopDirectory;
    QTemporaryDir homeDirectory; // the user's XDG folders in the installed mode
    RecordingDialogs dialogs;
    std::unique_ptr<Shell> shell;

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};

// The two ways to run as global data: a test class whose initTestCase_data()
// calls AddRunModeRows() runs each of its functions once per mode, and its
// functions ask CurrentRunMode() which one is running.
void AddRunModeRows();
RunMode CurrentRunMode();
