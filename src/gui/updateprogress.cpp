/*
 * Shows how far an update step has come and lets the user end it. The update context's callback
 * passes reports to an UpdateProgressWatcher, which makes the window late, feeds it the numbers
 * and answers false once the window is skipped. The window itself stops nothing: the button and
 * closing set one flag, and the step learns of it through the callback's answer.
 */
#include "gui/updateprogress.h"

#include "common/apppaths.h"
#include "update/updatecheck.h"
#include "update/updatecontext.h"
#include "update/updatesettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

UpdateProgressWindow::UpdateProgressWindow(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("UpdateProgressWindow"));
    setWindowTitle(ApplicationTitle());
    setMinimumWidth(320);

    FileLabel = new QLabel(this);
    FileLabel->setObjectName(QStringLiteral("FileLabel"));
    // The file name comes from the update site: never markup, never a link.
    FileLabel->setTextFormat(Qt::PlainText);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setFormat(QStringLiteral("%p%"));
    SkipButton = new QPushButton(QStringLiteral("Пропустить"), this);
    SkipButton->setObjectName(QStringLiteral("SkipButton"));
    SkipButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FileLabel);
    layout->addWidget(ProgressBar);
    layout->addWidget(SkipButton, 0, Qt::AlignRight);

    QObject::connect(SkipButton, &QPushButton::clicked, this, [this] { m_skipped = true; });
}

void UpdateProgressWindow::showProgress(const UpdateProgress& progress) {
    FileLabel->setText(QStringLiteral("Загрузка: %1").arg(progress.name));
    if (progress.announced > 0) {
        ProgressBar->setRange(0, 100);
        // 512 received of 2048 announced gives 25, rounded down; the cap holds the bar at 100 when
        // more arrives than was announced.
        ProgressBar->setValue(
            int(std::min<qint64>(100, progress.received * 100 / progress.announced)));
    } else if (progress.announced == 0) {
        // An empty file leaves nothing to divide by, so it counts as complete.
        ProgressBar->setRange(0, 100);
        ProgressBar->setValue(100);
    } else {
        ProgressBar->setRange(0, 0); // no length announced: a busy bar
    }
    if (!isVisible())
        show();
}

void UpdateProgressWindow::closeEvent(QCloseEvent* event) {
    m_skipped = true;
    QWidget::closeEvent(event);
}

UpdateProgressWatcher::UpdateProgressWatcher(const Clock& clock,
                                             std::chrono::milliseconds showAfter)
    : m_clock(clock), m_showAt(clock.now() + showAfter) {}

UpdateProgressWatcher::~UpdateProgressWatcher() = default;

bool UpdateProgressWatcher::operator()(const UpdateProgress& progress) {
    // Looked at when a report comes in, so a step that reports nothing after m_showAt gets no
    // window.
    if (!m_window && m_clock.now() > m_showAt)
        m_window = std::make_unique<UpdateProgressWindow>();
    if (m_window) {
        // Checked before showProgress, which would bring a closed window back.
        if (m_window->skipped())
            return false;
        m_window->showProgress(progress);
    }
    // A click or a close is delivered while events run here; the flag is read again below so that
    // this same call can end the step.
    QCoreApplication::processEvents();
    return !(m_window && m_window->skipped());
}

bool RunSelfUpdateWithProgress(const UpdateSettings& settings,
                               const QString& applicationDirectory) {
    UpdateContext context = MakeUpdateContext(settings, applicationDirectory);
    UpdateProgressWatcher watcher;
    context.progress = [&watcher](const UpdateProgress& progress) { return watcher(progress); };
    return RunSelfUpdate(context);
}
