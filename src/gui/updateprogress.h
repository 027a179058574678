#pragma once

#include "common/clock.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
struct UpdateProgress;
struct UpdateSettings;

// The small window of a long update step: the file being fetched, the share
// of its announced length, and a button that skips the update. Closing the
// window skips it too.
class UpdateProgressWindow final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateProgressWindow(QWidget* parent = nullptr);

    void showProgress(const UpdateProgress& progress);
    bool skipped() const { return m_skipped; }

    QLabel* FileLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* SkipButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_skipped = false;
};

// Watches one update step for the start-up: keeps pending events running
// while the step works, shows the window once the step has run longer than
// showAfter on clock (not owned), and ends the step when the user skips it.
class UpdateProgressWatcher {
public:
    explicit UpdateProgressWatcher(
        const Clock& clock = SystemClock::instance(),
        std::chrono::milliseconds showAfter = std::chrono::milliseconds(1000));
    ~UpdateProgressWatcher();
    UpdateProgressWatcher(const UpdateProgressWatcher&) = delete;
    UpdateProgressWatcher& operator=(const UpdateProgressWatcher&) = delete;

    // The update context's progress callback: false once skipped.
    bool operator()(const UpdateProgress& progress);

    // The window, once shown; null before.
    UpdateProgressWindow* window() const { return m_window.get(); }

private:
    const Clock& m_clock;
    Clock::TimePoint m_showAt;
    std::unique_ptr<UpdateProgressWindow> m_window;
};

// RunSelfUpdate for the running program in applicationDirectory, watched by
// the progress window.
bool RunSelfUpdateWithProgress(const UpdateSettings& settings, const QString& applicationDirectory);
