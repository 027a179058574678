#pragma once

#include "common/appfolders.h"
#include "shell/historyfile.h"
#include "shell/settings.h"
#include "tracking/httpclient.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class Dialogs;
class PasswordStore;
class ProgramModule;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class ReportBrowser;
class ServicePassword;
class TrackingService;

// What the window takes from outside; the defaults are the real machine, and
// tests replace single pieces (a temporary application directory, screen
// sizes, the update step, short network limits).
struct FormServices {
    Dialogs* dialogs = nullptr; // not owned; outlives the window
    Settings settings;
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
    // Asks the program to end once the main loop runs; by default recorded on
    // the window (quitRequested) for RunMessageLoop.
    std::function<void()> requestQuit;
    HttpLimits httpLimits;
    // Where the program module is looked for; empty: beside the executable.
    QStringList moduleDirectories;
    // Get the report view's engine ready once the shown window is idle.
    bool warmUpReportView = false;
};

// The main window. Creating it runs the start-up sequence (FormCreate)
// before it is first shown.
class TForm1 final : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(FormServices services, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the window declares them (also their objectName).
    QFrame* Splitter1 = nullptr;
    QLabel* Label1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    ReportBrowser* CppWebBrowser1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QComboBox* Edit1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label2 = nullptr;

    std::unique_ptr<HttpClient> IdHTTP1;
    QString HistoryFilePath;

    // Handlers. Each is run inside the error guard by its wiring.
    void FormCreate();
    void Button1Click();
    void Edit1KeyPress(QChar& key);
    void SpeedButton1Click();
    void SpeedButton2Click();

    // Start-up and search steps of the shell.
    void LoadHistory();
    void AddToHistory(const QString& number);

    // Report display.
    void ShowReport(const QStringList& reportLines);
    void ResetReportView();

    // Centring rule shared by start-up and the busy panel: half the outer
    // size subtracted from half the available size, each halved separately.
    static QPoint CentredPosition(QSize available, QSize outer, bool clampToZero);

    const FormServices& services() const { return m_services; }
    Dialogs& dialogs() const { return *m_services.dialogs; }
    QString applicationDirectory() const { return m_services.applicationDirectory(); }
    // Where the history and the report page go: beside the executable, or
    // the user's folders when the program is installed.
    AppFolders folders() const { return AppFoldersFor(applicationDirectory()); }

    // Start-up asked the program to end (an update was started).
    bool quitRequested() const { return m_quitRequested; }

    // Steps of the start-up sequence run so far, in order (for diagnosis and tests).
    const QStringList& startupSteps() const { return m_startupSteps; }

    // The six controls whose cursor the search command switches.
    void SetSearchCursor(Qt::CursorShape shape, bool includeBrowser = true);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void runGuarded(const std::function<void()>& handler);
    void startupStep(const char* name, const std::function<void()>& step);
    void CentreOnScreen();

    FormServices m_services;
    QStringList m_startupSteps;
    bool m_centreOnceFramed = false; // start-up centred on a window not framed yet
    bool m_quitRequested = false;
    bool m_shown = false;

    // The library the report view and the keyring come from. Declared before
    // its users, and ended (its loader joined) before the child widgets go.
    std::unique_ptr<ProgramModule> m_module;

    // Search state that lives as long as the window (the password once asked).
    std::unique_ptr<ServicePassword> m_password;
    // The service the settings chose, talking through IdHTTP1.
    std::unique_ptr<TrackingService> m_trackingService;

    // The history file and the encoding it was last read in.
    HistoryFile m_history;

    friend class SearchCommand;
};

// The main window, assigned as soon as it exists, before the start-up sequence.
extern TForm1* Form1;

// Runs the application's main loop until the quit request; returns its exit
// code. A quit that start-up requested ends the loop as soon as it runs.
int RunMessageLoop(const TForm1* form);

// Defined by the shell's routines of the same names.
void ShowVersionInfo(TForm1& form);
void CreateDesktopShortcut(TForm1& form);
// The current user's desktop folder as the platform names it (the default of
// FormServices::desktopDirectory); throws Error when it cannot be read as text.
QString DesktopDirectory();
