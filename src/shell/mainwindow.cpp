#include "shell/mainwindow.h"

#include "common/appfolders.h"
#include "common/apppaths.h"
#include "common/programmodule.h"
#include "report/reportbrowser.h"
#include "shell/checkdigitmark.h"
#include "shell/dialogs.h"
#include "shell/errorguard.h"
#include "shell/servicepassword.h"
#include "tracking/trackingservice.h"
#include "update/updatecheck.h"

#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

MainWindow* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 787;
constexpr int kClientHeight = 431;
constexpr int kBandHeight = 49;

void fillDefaults(ShellServices& services) {
    if (!services.applicationDirectory)
        services.applicationDirectory = &ApplicationDirectory;
    if (!services.screenSize)
        services.screenSize = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? screen->size() : QSize();
        };
    if (!services.desktopDirectory)
        services.desktopDirectory = &DesktopDirectory;
    if (!services.runSelfUpdate)
        services.runSelfUpdate = [] { return false; };
    if (services.moduleDirectories.isEmpty())
        services.moduleDirectories = ProgramModuleDirectories();
}

} // namespace

MainWindow::MainWindow(ShellServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    Q_ASSERT(m_services.dialogs);
    fillDefaults(m_services);
    if (!m_services.outerSize)
        m_services.outerSize = [this] { return frameGeometry().size(); };
    if (!m_services.requestQuit)
        m_services.requestQuit = [this] { m_quitRequested = true; };

    Form1 = this;
    m_module = std::make_unique<ProgramModule>(m_services.moduleDirectories);
    createControls();
    httpClient = std::make_unique<HttpClient>(m_services.httpLimits);
    m_password = std::make_unique<ServicePassword>(m_services.settings.service, *m_module);
    m_trackingService = MakeTrackingService(m_services.settings.service, *httpClient);
    RunStartup();
}

MainWindow::~MainWindow() {
    if (Form1 == this)
        Form1 = nullptr;
}

void MainWindow::createControls() {
    // The pictures live in the static GUI library, whose resources the linker
    // would otherwise drop.
    Q_INIT_RESOURCE(zelmora);

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ZELMORA"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zelmora.svg")));
    // Where Tahoma is not installed, a condensed face keeps the texts within
    // the fixed control sizes the layout was drawn for.
    QFont::insertSubstitutions(
        QStringLiteral("Tahoma"),
        {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow")});
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    resize(kClientWidth, kClientHeight);

    topBand = new QFrame(this);
    topBand->setObjectName(QStringLiteral("topBand"));
    topBand->setGeometry(0, 0, kClientWidth, kBandHeight);
    topBand->setCursor(Qt::SplitVCursor);

    hintLabel =
        new QLabel(QStringLiteral("Введите почтовый идентификатор отправления, 14- символьный для "
                                  "внутрироссийских РПО или 13- символьный для международных РПО."),
                   this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setGeometry(240, 0, 305, 42);
    hintLabel->setWordWrap(true);
    hintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    printButton = new QToolButton(this);
    printButton->setObjectName(QStringLiteral("printButton"));
    printButton->setGeometry(764, 27, 23, 22);
    printButton->setToolTip(QStringLiteral("Печать на принтер по умолчанию"));
    printButton->setIcon(QIcon(QStringLiteral(":/icons/print.svg")));
    printButton->setFocusPolicy(Qt::NoFocus);
    printButton->setEnabled(false);

    clearHistoryButton = new QToolButton(this);
    clearHistoryButton->setObjectName(QStringLiteral("clearHistoryButton"));
    clearHistoryButton->setGeometry(3, 21, 23, 22);
    clearHistoryButton->setToolTip(QStringLiteral("Очистить список поиска"));
    clearHistoryButton->setIcon(QIcon(QStringLiteral(":/icons/clear.svg")));
    clearHistoryButton->setAutoRaise(true);
    clearHistoryButton->setFocusPolicy(Qt::NoFocus);

    reportView = new ReportBrowser(this);
    reportView->setObjectName(QStringLiteral("reportView"));
    reportView->setGeometry(0, kBandHeight, kClientWidth, kClientHeight - kBandHeight);
    reportView->setFocusPolicy(Qt::StrongFocus);
    reportView->setModule(m_module.get());

    searchButton =
        new QPushButton(QIcon(QStringLiteral(":/icons/search.svg")), QStringLiteral("Поиск"), this);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    searchButton->setGeometry(152, 21, 75, 21);

    titleText = new QLabel(QStringLiteral("Поиск по почтовому идентификатору"), this);
    titleText->setObjectName(QStringLiteral("titleText"));
    titleText->setGeometry(3, 2, 224, 17);
    titleText->setFrameStyle(QFrame::Box | QFrame::Plain);
    QFont bold = titleText->font();
    bold.setBold(true);
    titleText->setFont(bold);
    titleText->setBackgroundRole(QPalette::Window);
    titleText->setAutoFillBackground(true);
    QPalette caption = titleText->palette();
    caption.setColor(QPalette::Window, QColor(0xB9, 0xD1, 0xEA)); // gradient active caption
    titleText->setPalette(caption);
    titleText->setFocusPolicy(Qt::TabFocus);

    numberBox = new QComboBox(this);
    numberBox->setObjectName(QStringLiteral("numberBox"));
    numberBox->setGeometry(27, 21, 122, 21);
    numberBox->setEditable(true);
    numberBox->setInsertPolicy(QComboBox::NoInsert);
    // Completion keeps the letter case as typed: two numbers differing only in
    // case are two history entries.
    numberBox->completer()->setCaseSensitivity(Qt::CaseSensitive);
    numberBox->setCurrentIndex(-1);
    numberBox->setEditText(QString());
    // Enter typed into the line edit is passed on to the combo box, so the
    // combo box alone is watched: one Enter runs one search.
    numberBox->installEventFilter(this);

    busyPanel = new QFrame(this);
    busyPanel->setObjectName(QStringLiteral("busyPanel"));
    busyPanel->setGeometry(232, 204, 313, 57);
    busyPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    busyPanel->setAutoFillBackground(true);
    busyPanel->setFocusPolicy(Qt::TabFocus);

    busyText = new QLabel(QStringLiteral("busyText"), busyPanel);
    busyText->setObjectName(QStringLiteral("busyText"));
    busyText->setGeometry(busyPanel->contentsRect());
    busyText->setAlignment(Qt::AlignCenter);
    busyText->setWordWrap(true);

    setTabOrder(searchButton, reportView);
    setTabOrder(reportView, titleText);
    setTabOrder(titleText, numberBox);
    setTabOrder(numberBox, busyPanel);

    // Made after the tab order is set: the mark takes no focus and must not
    // stand between the controls of the focus chain.
    new CheckDigitMark(numberBox);

    connect(searchButton, &QPushButton::clicked, this,
            [this] { runGuarded([this] { Search(); }); });
    connect(printButton, &QToolButton::clicked, this,
            [this] { runGuarded([this] { PrintReport(); }); });
    connect(clearHistoryButton, &QToolButton::clicked, this,
            [this] { runGuarded([this] { RemoveFromHistory(); }); });

    // The first show puts the focus on the first control in tab order.
    searchButton->setFocus();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    topBand->setGeometry(0, 0, width(), kBandHeight);
    printButton->move(width() - printButton->width(), printButton->y());
    reportView->setGeometry(0, kBandHeight, width(), std::max(0, height() - kBandHeight));
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown || !m_services.warmUpReportView)
        return;
    m_shown = true;
    // Once the first show has been painted; the warm-up itself waits for a
    // quiet moment before each step that holds the window.
    QTimer::singleShot(0, this, [this] { reportView->WarmUp(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == numberBox && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            QChar key(u'\r');
            runGuarded([this, &key] { numberBoxKeyPress(key); });
            // The combo box still gets the key; with NoInsert it adds nothing.
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::numberBoxKeyPress(QChar& key) {
    if (key == QChar(u'\r'))
        Search();
}

void MainWindow::runGuarded(const std::function<void()>& handler) {
    RunGuarded(dialogs(), this, handler);
}

QPoint MainWindow::CentredPosition(QSize available, QSize outer, bool clampToZero) {
    int left = available.width() / 2 - outer.width() / 2;
    int top = available.height() / 2 - outer.height() / 2;
    if (clampToZero) {
        if (left < 0)
            left = 0;
        if (top < 0)
            top = 0;
    }
    return {left, top};
}

void MainWindow::CentreOnScreen() {
    move(CentredPosition(m_services.screenSize(), m_services.outerSize(), true));
    // Before the first show a window manager's frame is not known yet, so
    // the outer size above may be the client size alone.
    m_centreOnceFramed = frameGeometry().size() == size();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager has framed the window: the rule once more, with the
    // real outer size.
    if (m_centreOnceFramed && frameGeometry().size() != size()) {
        m_centreOnceFramed = false;
        move(CentredPosition(m_services.screenSize(), m_services.outerSize(), true));
    }
}

void MainWindow::startupStep(const char* name, const std::function<void()>& step) {
    m_startupSteps.append(QLatin1String(name));
    step();
}

void MainWindow::RunStartup() {
    const auto removeLeftover = [](const QString& directory, const char* fileName) {
        const QString path = directory + QLatin1String(fileName);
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
            if (RunModeOf(applicationDirectory()) == RunMode::Portable)
                RemoveLeftoverUpdateFiles(applicationDirectory());
        });
        startupStep("RunSelfUpdate", [&] {
            if (m_services.runSelfUpdate())
                m_services.requestQuit();
        });
    });
    runGuarded([&] {
        startupStep("CentreOnScreen", [&] { CentreOnScreen(); });
        startupStep("HidePanel", [&] { busyPanel->hide(); });
        startupStep("ShowVersionInfo", [&] { ShowVersionInfo(*this); });
        startupStep("SetHistoryFilePath",
                    [&] { historyFilePath = folders().data + QStringLiteral("barcod.lst"); });
        startupStep("RemoveReportPage", [&] { removeLeftover(folders().cache, "temp.html"); });
        startupStep("LoadHistory", [&] { LoadHistory(); });
        startupStep("CreateDesktopShortcut", [&] { CreateDesktopShortcut(*this); });
    });
}

void MainWindow::SetSearchCursor(Qt::CursorShape shape, bool includeBrowser) {
    const QCursor cursor(shape);
    for (QWidget* widget :
         {static_cast<QWidget*>(numberBox), static_cast<QWidget*>(numberBox->lineEdit()),
          static_cast<QWidget*>(searchButton), static_cast<QWidget*>(titleText),
          static_cast<QWidget*>(hintLabel), static_cast<QWidget*>(busyPanel),
          static_cast<QWidget*>(busyText)})
        widget->setCursor(cursor);
    if (includeBrowser)
        reportView->setCursor(cursor);
}
