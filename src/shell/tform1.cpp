#include "shell/tform1.h"

#include "common/appfolders.h"
#include "common/apppaths.h"
#include "reportview/programmodule.h"
#include "reportview/reportbrowser.h"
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

TForm1* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 787;
constexpr int kClientHeight = 431;
constexpr int kBandHeight = 49;

void fillDefaults(FormServices& services) {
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

TForm1::TForm1(FormServices services, QWidget* parent)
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
    IdHTTP1 = std::make_unique<HttpClient>(m_services.httpLimits);
    m_password = std::make_unique<ServicePassword>(m_services.settings.service,
                                                   m_services.passwordStore, *m_module);
    m_trackingService = MakeTrackingService(m_services.settings.service, *IdHTTP1);
    FormCreate();
}

TForm1::~TForm1() {
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createControls() {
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

    Splitter1 = new QFrame(this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setGeometry(0, 0, kClientWidth, kBandHeight);
    Splitter1->setCursor(Qt::SplitVCursor);

    Label1 =
        new QLabel(QStringLiteral("Введите почтовый идентификатор отправления, 14- символьный для "
                                  "внутрироссийских РПО или 13- символьный для международных РПО."),
                   this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(240, 0, 305, 42);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(764, 27, 23, 22);
    SpeedButton1->setToolTip(QStringLiteral("Печать на принтер по умолчанию"));
    SpeedButton1->setIcon(QIcon(QStringLiteral(":/icons/print.svg")));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setEnabled(false);

    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setGeometry(3, 21, 23, 22);
    SpeedButton2->setToolTip(QStringLiteral("Очистить список поиска"));
    SpeedButton2->setIcon(QIcon(QStringLiteral(":/icons/clear.svg")));
    SpeedButton2->setAutoRaise(true);
    SpeedButton2->setFocusPolicy(Qt::NoFocus);

    CppWebBrowser1 = new ReportBrowser(this);
    CppWebBrowser1->setObjectName(QStringLiteral("CppWebBrowser1"));
    CppWebBrowser1->setGeometry(0, kBandHeight, kClientWidth, kClientHeight - kBandHeight);
    CppWebBrowser1->setFocusPolicy(Qt::StrongFocus);
    CppWebBrowser1->setModule(m_module.get());

    BitBtn1 =
        new QPushButton(QIcon(QStringLiteral(":/icons/search.svg")), QStringLiteral("Поиск"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(152, 21, 75, 21);

    StaticText1 = new QLabel(QStringLiteral("Поиск по почтовому идентификатору"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(3, 2, 224, 17);
    StaticText1->setFrameStyle(QFrame::Box | QFrame::Plain);
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);
    StaticText1->setBackgroundRole(QPalette::Window);
    StaticText1->setAutoFillBackground(true);
    QPalette caption = StaticText1->palette();
    caption.setColor(QPalette::Window, QColor(0xB9, 0xD1, 0xEA)); // gradient active caption
    StaticText1->setPalette(caption);
    StaticText1->setFocusPolicy(Qt::TabFocus);

    Edit1 = new QComboBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(27, 21, 122, 21);
    Edit1->setEditable(true);
    Edit1->setInsertPolicy(QComboBox::NoInsert);
    // Completion keeps the letter case as typed: two numbers differing only in
    // case are two history entries.
    Edit1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    Edit1->setCurrentIndex(-1);
    Edit1->setEditText(QString());
    // Enter typed into the line edit is passed on to the combo box, so the
    // combo box alone is watched: one Enter runs one search.
    Edit1->installEventFilter(this);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(232, 204, 313, 57);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    Panel1->setFocusPolicy(Qt::TabFocus);

    Label2 = new QLabel(QStringLiteral("Label2"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Panel1->contentsRect());
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);

    setTabOrder(BitBtn1, CppWebBrowser1);
    setTabOrder(CppWebBrowser1, StaticText1);
    setTabOrder(StaticText1, Edit1);
    setTabOrder(Edit1, Panel1);

    // Made after the tab order is set: the mark takes no focus and must not
    // stand between the controls of the focus chain.
    new CheckDigitMark(Edit1);

    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { runGuarded([this] { Button1Click(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { runGuarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { runGuarded([this] { SpeedButton2Click(); }); });

    // The first show puts the focus on the first control in tab order.
    BitBtn1->setFocus();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Splitter1->setGeometry(0, 0, width(), kBandHeight);
    SpeedButton1->move(width() - SpeedButton1->width(), SpeedButton1->y());
    CppWebBrowser1->setGeometry(0, kBandHeight, width(), std::max(0, height() - kBandHeight));
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown || !m_services.warmUpReportView)
        return;
    m_shown = true;
    // Once the first show has been painted; the warm-up itself waits for a
    // quiet moment before each step that holds the window.
    QTimer::singleShot(0, this, [this] { CppWebBrowser1->WarmUp(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            QChar key(u'\r');
            runGuarded([this, &key] { Edit1KeyPress(key); });
            // The combo box still gets the key; with NoInsert it adds nothing.
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::Edit1KeyPress(QChar& key) {
    if (key == QChar(u'\r'))
        Button1Click();
}

void TForm1::runGuarded(const std::function<void()>& handler) {
    RunGuarded(dialogs(), this, handler);
}

QPoint TForm1::CentredPosition(QSize available, QSize outer, bool clampToZero) {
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

void TForm1::CentreOnScreen() {
    move(CentredPosition(m_services.screenSize(), m_services.outerSize(), true));
    // Before the first show a window manager's frame is not known yet, so
    // the outer size above may be the client size alone.
    m_centreOnceFramed = frameGeometry().size() == size();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager has framed the window: the rule once more, with the
    // real outer size.
    if (m_centreOnceFramed && frameGeometry().size() != size()) {
        m_centreOnceFramed = false;
        move(CentredPosition(m_services.screenSize(), m_services.outerSize(), true));
    }
}

void TForm1::startupStep(const char* name, const std::function<void()>& step) {
    m_startupSteps.append(QLatin1String(name));
    step();
}

void TForm1::FormCreate() {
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
        startupStep("HidePanel", [&] { Panel1->hide(); });
        startupStep("ShowVersionInfo", [&] { ShowVersionInfo(*this); });
        startupStep("SetHistoryFilePath",
                    [&] { HistoryFilePath = folders().data + QStringLiteral("barcod.lst"); });
        startupStep("RemoveReportPage", [&] { removeLeftover(folders().cache, "temp.html"); });
        startupStep("LoadHistory", [&] { LoadHistory(); });
        startupStep("CreateDesktopShortcut", [&] { CreateDesktopShortcut(*this); });
    });
}

void TForm1::SetSearchCursor(Qt::CursorShape shape, bool includeBrowser) {
    const QCursor cursor(shape);
    for (QWidget* widget : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit1->lineEdit()),
                            static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(StaticText1),
                            static_cast<QWidget*>(Label1), static_cast<QWidget*>(Panel1),
                            static_cast<QWidget*>(Label2)})
        widget->setCursor(cursor);
    if (includeBrowser)
        CppWebBrowser1->setCursor(cursor);
}
