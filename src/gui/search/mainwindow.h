#pragma once

#include "gui/search/searchview.h"
#include "gui/shellservices.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

class ProgramModule;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class ReportBrowser;

// The main window: the number box with its history list, the Search, Print
// and clear-history buttons, the busy panel and the report view. It says what
// the user asked for through its signals and shows what it is told; the
// search itself is the SearchController's.
class MainWindow final : public QWidget, public SearchView {
    Q_OBJECT

public:
    explicit MainWindow(ShellServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The library the report view and the keyring come from.
    ProgramModule& module() const { return *m_module; }

    // Centring rule shared by start-up and the busy panel: half the outer
    // size subtracted from half the available size, each halved separately.
    static QPoint CentredPosition(QSize available, QSize outer, bool clampToZero);
    // Start-up's placement on the primary screen.
    void centreOnScreen();

    // SearchView
    QString numberText() const override;
    void setNumberText(const QString& text) override;
    QStringList historyEntries() const override;
    void showHistory(const QStringList& entries, const QString& numberText) override;
    void setPrintEnabled(bool enabled) override;
    void showSearching(bool searching) override;
    void showPanel(const QString& text) override;
    void setPanelText(const QString& text) override;
    void hidePanel() override;
    void showWaitCursors() override;
    void restoreCursors(bool includeReportView) override;
    void showReportFile(const QString& path) override;
    void emptyReportView() override;
    void printReport() override;
    QWidget* boxParent() override { return this; }
    void showAccountMissing(const QString& text) override;

    // The service the report view takes its images from, after the settings changed.
    void setServiceSettings(const ServiceSettings& settings);

    // The cursor of the six search controls, the report view's too when asked.
    void setSearchCursor(Qt::CursorShape shape, bool includeReportView = true);

public slots:
    // Asks for the settings window (the gear button, the busy panel's offer,
    // or another window of the program).
    void requestSettings() { emit settingsRequested(); }

signals:
    void settingsRequested();
    // Search clicked, or Enter in the number box.
    void searchRequested();
    void printRequested();
    void clearHistoryRequested();
    // "Отслеживать": the number in the box goes on the watch list.
    void watchNumberRequested();
    // "Мои отправления": the watch list's window.
    void watchListRequested();
    // The window is being closed: whatever runs for it should end.
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    // The view as the report steps use it: silent, its alerts and a module
    // that cannot be loaded in the dialog seam, its images from the service host.
    ReportBrowser& preparedReportView();

    ShellServices m_services;
    bool m_centreOnceFramed = false; // start-up centred on a window not framed yet
    bool m_shown = false;
    bool m_printAllowed = false; // Print as the search last set it
    bool m_searching = false;

    // Declared before its users, and ended (its loader joined) before the
    // child widgets go.
    std::unique_ptr<ProgramModule> m_module;

    QFrame* m_topBand = nullptr;
    QLabel* m_hintLabel = nullptr;
    QToolButton* m_printButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    QPushButton* m_settingsOffer = nullptr; // in the busy panel when the account is missing
    QToolButton* m_clearHistoryButton = nullptr;
    ReportBrowser* m_reportView = nullptr;
    QPushButton* m_searchButton = nullptr;
    QLabel* m_titleText = nullptr;
    QComboBox* m_numberBox = nullptr;
    QFrame* m_busyPanel = nullptr;
    QLabel* m_busyText = nullptr;
    QPushButton* m_watchButton = nullptr;
    QPushButton* m_watchListButton = nullptr;
};

// The caption with the version, as the update check reads it.
void ShowVersionInfo(QWidget& window);
