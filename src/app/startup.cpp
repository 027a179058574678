#include "app/startup.h"

#include "common/appfolders.h"
#include "common/apppaths.h"
#include "gui/dialogs.h"
#include "gui/errorguard.h"
#include "gui/search/mainwindow.h"
#include "gui/search/searchcontroller.h"
#include "gui/servicepassword.h"
#include "gui/settings.h"
#include "gui/settings/settingswindow.h"
#include "gui/watch/watchlist.h"
#include "keyring/keyringpasswordstore.h"
#include "reportview/programmodule.h"
#include "update/updatecheck.h"
#include "watchlist/watchrefreshplan.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

// The desktop's folder is the start-up's own business (the shortcut).
ShellServices WithProgramDefaults(ShellServices services) {
    if (!services.desktopDirectory)
        services.desktopDirectory = &DesktopDirectory;
    return WithMachineDefaults(std::move(services));
}

} // namespace

Shell::Shell(ShellServices services) : m_services(WithProgramDefaults(std::move(services))) {
    Q_ASSERT(m_services.dialogs);
    if (!m_services.requestQuit)
        m_services.requestQuit = [this] { m_quitRequested = true; };
    m_window = std::make_unique<MainWindow>(m_services);
    m_search = std::make_unique<SearchController>(*m_window, m_services);

    SearchController* search = m_search.get();
    QObject::connect(m_window.get(), &MainWindow::searchRequested, search,
                     [this, search] { runGuarded([search] { search->Search(); }); });
    QObject::connect(m_window.get(), &MainWindow::printRequested, search,
                     [this, search] { runGuarded([search] { search->PrintReport(); }); });
    QObject::connect(m_window.get(), &MainWindow::clearHistoryRequested, search,
                     [this, search] { runGuarded([search] { search->RemoveFromHistory(); }); });
    QObject::connect(m_window.get(), &MainWindow::closing, search, &SearchController::Shutdown);
    createWatchList();
    QObject::connect(m_window.get(), &MainWindow::settingsRequested, m_window.get(),
                     [this] { runGuarded([this] { OpenSettings(); }); });

    RunStartup();
}

void Shell::createWatchList() {
    WatchListServices watch;
    watch.dialogs = m_services.dialogs;
    watch.password = [this]() -> ServicePassword& { return watchPassword(); };
    watch.settings = m_services.settings;
    watch.httpLimits = m_services.httpLimits;
    const auto dataFolder = [directory = m_services.applicationDirectory] {
        return AppFoldersFor(directory()).data;
    };
    watch.databasePath = [dataFolder, named = m_services.settings.watch.databasePath] {
        return named.isEmpty() ? dataFolder() + QLatin1String(kWatchDatabaseFileName) : named;
    };
    // The service password's keyring also keeps a shared list's login.
    watch.keyring = [this]() -> std::shared_ptr<PasswordStore> {
        if (m_services.passwordStore)
            return m_services.passwordStore;
        return MakeKeyringStore();
    };
    // Beside the list, not in zelmora.ini: that file is the user's to edit.
    watch.stateFile = [dataFolder] { return dataFolder() + QStringLiteral("windows.ini"); };
    watch.showReport = [this](const QStringList& lines) {
        m_search->ShowReport(lines);
        m_window->setPrintEnabled(true);
        m_window->raise();
        m_window->activateWindow();
    };
    watch.mainWindow = m_window.get();
    watch.openSettings = [this] { OpenSettings(); };
    m_watchList = std::make_unique<WatchList>(std::move(watch));

    WatchList* list = m_watchList.get();
    QObject::connect(m_window.get(), &MainWindow::watchNumberRequested, list, [this, list] {
        runGuarded([this, list] { list->AddFromBox(m_window->numberText()); });
    });
    QObject::connect(m_window.get(), &MainWindow::watchListRequested, list,
                     [this, list] { runGuarded([list] { list->ShowWindow(); }); });
    QObject::connect(m_window.get(), &MainWindow::closing, list, &WatchList::CloseWindow);
    if (m_services.prepareWatchList)
        QTimer::singleShot(0, list, [this, list] { runGuarded([list] { list->Prepare(); }); });
}

Shell::~Shell() {
    // The list's window and threads go first: its reports go to the main window.
    m_watchList.reset();
    // The search thread ends before the window it reports to.
    m_search.reset();
}

SettingsWindow* Shell::OpenSettings() {
    if (m_settingsWindow) {
        m_settingsWindow->raise();
        m_settingsWindow->activateWindow();
        return m_settingsWindow;
    }
    const AppFolders folders = AppFoldersFor(m_services.applicationDirectory());
    SettingsWindowSetup setup{folders.settingsFiles, m_services.environment,
                              folders.mode == RunMode::Portable, folders.data,
                              m_services.httpLimits};
    auto* window = new SettingsWindow(std::move(setup), *m_services.dialogs, m_window.get());
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QDialog::accepted, m_window.get(), [this, window] {
        runGuarded([&] { ApplySettings(window->typedPassword(), window->rememberPassword()); });
    });
    m_settingsWindow = window;
    window->open();
    return window;
}

ServicePassword& Shell::watchPassword() {
    // The list asks its own service (watch/service) with that service's
    // account: a search on the site has another (login@site), whose
    // password must not go to an API. A search on the same service shares
    // its secret, so one run asks once.
    const WatchRefreshPlan plan(m_services.settings.watch, m_services.settings.service);
    const ServiceSettings& account = plan.account();
    if (m_services.settings.service.api == account.api) {
        m_watchPassword.reset();
        return m_search->password();
    }
    const QString entry = plan.secretEntry();
    if (!m_watchPassword || m_watchPasswordAccount != entry) {
        m_watchPassword = std::make_unique<ServicePassword>(account, m_services.passwordStore);
        m_watchPasswordAccount = entry;
    }
    return *m_watchPassword;
}

void Shell::ApplySettings(const QString& typedPassword, bool remember) {
    const AppFolders folders = AppFoldersFor(m_services.applicationDirectory());
    m_services.settings = ReadSettings(folders.settingsFiles, m_services.environment, folders.data);
    m_window->setServiceSettings(m_services.settings.service);
    m_watchList->UseSettings(m_services.settings);
    const QString notKept =
        m_search->UseServiceSettings(m_services.settings.service, typedPassword, remember);
    if (!notKept.isEmpty())
        m_services.dialogs->message(
            m_window.get(), ApplicationTitle(),
            QStringLiteral("%1 будет использоваться до закрытия программы, но не запомнен: %2")
                .arg(m_services.settings.service.api == ServiceApi::TrackingToken
                         ? QStringLiteral("Токен")
                         : QStringLiteral("Пароль"),
                     notKept));
}

void Shell::runGuarded(const std::function<void()>& handler) {
    RunGuarded(*m_services.dialogs, m_window.get(), handler);
}

void Shell::startupStep(const char* name, const std::function<void()>& step) {
    m_startupSteps.append(QLatin1String(name));
    step();
}

void Shell::RunStartup() {
    const QString directory = m_services.applicationDirectory();
    // Afresh at each step, as a failing folder is that step's error.
    const auto folders = [&directory] { return AppFoldersFor(directory); };
    const auto removeLeftover = [](const QString& folder, const char* fileName) {
        const QString path = folder + QLatin1String(fileName);
        if (QFile::exists(path))
            QFile::remove(path);
    };

    // An update site that fails must not disable the program: its error is
    // shown and start-up goes on with the window.
    runGuarded([&] {
        // Only while no other copy updates: its pending script must stay. The
        // script is the self-update's; an installed program's directory
        // belongs to its package and is left alone.
        startupStep("RemoveReplacementScript", [&] {
            if (RunModeOf(directory) == RunMode::Portable)
                RemoveLeftoverUpdateFiles(directory);
        });
        startupStep("RunSelfUpdate", [&] {
            if (m_services.runSelfUpdate())
                m_services.requestQuit();
        });
    });
    runGuarded([&] {
        startupStep("CentreOnScreen", [&] { m_window->centreOnScreen(); });
        startupStep("HidePanel", [&] { m_window->hidePanel(); });
        startupStep("ShowVersionInfo", [&] { ShowVersionInfo(*m_window); });
        startupStep("SetHistoryFilePath", [&] {
            m_search->setHistoryFilePath(folders().data + QStringLiteral("barcod.lst"));
        });
        startupStep("RemoveReportPage", [&] { removeLeftover(folders().cache, "temp.html"); });
        startupStep("LoadHistory", [&] { m_search->LoadHistory(); });
        startupStep("CreateDesktopShortcut", [&] { CreateDesktopShortcut(m_services); });
    });
}

int RunMessageLoop(const Shell* shell) {
    // The quit is queued only now. Queued during start-up, it could be
    // delivered by the loop of an error box shown before this one runs, and
    // Qt drops a quit that comes while its main loop is not running.
    if (shell && shell->quitRequested())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    return QApplication::exec();
}
