#include "gui/search/mainwindow.h"

#include "common/apppaths.h"
#include "gui/dialogs.h"
#include "gui/search/checkdigitmark.h"
#include "gui/search/historyfile.h"
#include "reportview/programmodule.h"
#include "reportview/reportbrowser.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kClientWidth = 787;
constexpr int kClientHeight = 431;
constexpr int kBandHeight = 49;

// QComboBox moves its current item, and with it the box text, when items are
// inserted into an empty list or the current item is removed. The history
// decides the box text itself, so it is put back after every change.
QStringList entriesOf(const QComboBox& box) {
    QStringList entries;
    entries.reserve(box.count());
    for (int i = 0; i < box.count(); ++i)
        entries.append(box.itemText(i));
    return entries;
}

void setBoxText(QComboBox& box, const QString& text) {
    box.setCurrentIndex(int(FindHistoryEntry(entriesOf(box), text)));
    if (box.currentText() != text)
        box.setEditText(text);
}

} // namespace

MainWindow::MainWindow(ShellServices services, QWidget* parent)
    : QWidget(parent), m_services(WithMachineDefaults(std::move(services))) {
    Q_ASSERT(m_services.dialogs);
    if (!m_services.outerSize)
        m_services.outerSize = [this] { return frameGeometry().size(); };
    m_module = std::make_unique<ProgramModule>(m_services.moduleDirectories);
    createControls();
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls() {
    // The pictures live in the static GUI library, whose resources the linker
    // would otherwise drop.
    Q_INIT_RESOURCE(zelmora);

    setObjectName(QStringLiteral("mainWindow"));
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

    m_topBand = new QFrame(this);
    m_topBand->setObjectName(QStringLiteral("topBand"));
    m_topBand->setGeometry(0, 0, kClientWidth, kBandHeight);
    m_topBand->setCursor(Qt::SplitVCursor);

    m_hintLabel =
        new QLabel(QStringLiteral("Введите почтовый идентификатор отправления, 14- символьный для "
                                  "внутрироссийских РПО или 13- символьный для международных РПО."),
                   this);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setGeometry(240, 0, 305, 42);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_printButton = new QToolButton(this);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    m_printButton->setGeometry(764, 27, 23, 22);
    m_printButton->setToolTip(QStringLiteral("Печать на принтер по умолчанию"));
    m_printButton->setIcon(QIcon(QStringLiteral(":/icons/print.svg")));
    m_printButton->setFocusPolicy(Qt::NoFocus);
    m_printButton->setEnabled(false);

    m_settingsButton = new QToolButton(this);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setGeometry(kClientWidth - 2 * 23, 27, 23, 22);
    m_settingsButton->setToolTip(QStringLiteral("Настройки: служба, учетная запись, список"));
    m_settingsButton->setIcon(QIcon(QStringLiteral(":/icons/settings.svg")));
    m_settingsButton->setFocusPolicy(Qt::NoFocus);

    m_clearHistoryButton = new QToolButton(this);
    m_clearHistoryButton->setObjectName(QStringLiteral("clearHistoryButton"));
    m_clearHistoryButton->setGeometry(3, 21, 23, 22);
    m_clearHistoryButton->setToolTip(QStringLiteral("Очистить список поиска"));
    m_clearHistoryButton->setIcon(QIcon(QStringLiteral(":/icons/clear.svg")));
    m_clearHistoryButton->setAutoRaise(true);
    m_clearHistoryButton->setFocusPolicy(Qt::NoFocus);

    m_reportView = new ReportBrowser(this);
    m_reportView->setObjectName(QStringLiteral("reportView"));
    m_reportView->setGeometry(0, kBandHeight, kClientWidth, kClientHeight - kBandHeight);
    m_reportView->setFocusPolicy(Qt::StrongFocus);
    m_reportView->setModule(m_module.get());

    m_searchButton =
        new QPushButton(QIcon(QStringLiteral(":/icons/search.svg")), QStringLiteral("Поиск"), this);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setGeometry(152, 21, 75, 21);

    m_titleText = new QLabel(QStringLiteral("Поиск по почтовому идентификатору"), this);
    m_titleText->setObjectName(QStringLiteral("titleText"));
    m_titleText->setGeometry(3, 2, 224, 17);
    m_titleText->setFrameStyle(QFrame::Box | QFrame::Plain);
    QFont bold = m_titleText->font();
    bold.setBold(true);
    m_titleText->setFont(bold);
    m_titleText->setBackgroundRole(QPalette::Window);
    m_titleText->setAutoFillBackground(true);
    QPalette caption = m_titleText->palette();
    caption.setColor(QPalette::Window, QColor(0xB9, 0xD1, 0xEA)); // gradient active caption
    m_titleText->setPalette(caption);
    m_titleText->setFocusPolicy(Qt::TabFocus);

    m_numberBox = new QComboBox(this);
    m_numberBox->setObjectName(QStringLiteral("numberBox"));
    m_numberBox->setGeometry(27, 21, 122, 21);
    m_numberBox->setEditable(true);
    m_numberBox->setInsertPolicy(QComboBox::NoInsert);
    // Completion keeps the letter case as typed: two numbers differing only in
    // case are two history entries.
    m_numberBox->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_numberBox->setCurrentIndex(-1);
    m_numberBox->setEditText(QString());
    // Enter typed into the line edit is passed on to the combo box, so the
    // combo box alone is watched: one Enter runs one search.
    m_numberBox->installEventFilter(this);

    m_busyPanel = new QFrame(this);
    m_busyPanel->setObjectName(QStringLiteral("busyPanel"));
    m_busyPanel->setGeometry(232, 204, 313, 57);
    m_busyPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_busyPanel->setAutoFillBackground(true);
    m_busyPanel->setFocusPolicy(Qt::TabFocus);

    m_busyText = new QLabel(QStringLiteral("busyText"), m_busyPanel);
    m_busyText->setObjectName(QStringLiteral("busyText"));
    m_busyText->setGeometry(m_busyPanel->contentsRect());
    m_busyText->setAlignment(Qt::AlignCenter);
    m_busyText->setWordWrap(true);
    // The text may carry a service's status line: never read it as markup.
    m_busyText->setTextFormat(Qt::PlainText);
    m_settingsOffer = new QPushButton(QStringLiteral("Открыть настройки"), m_busyPanel);
    m_settingsOffer->setObjectName(QStringLiteral("settingsOffer"));
    m_settingsOffer->setAutoDefault(false);
    m_settingsOffer->hide();

    setTabOrder(m_searchButton, m_reportView);
    setTabOrder(m_reportView, m_titleText);
    setTabOrder(m_titleText, m_numberBox);
    setTabOrder(m_numberBox, m_busyPanel);

    // Made after the tab order is set: the mark takes no focus and must not
    // stand between the controls of the focus chain.
    new CheckDigitMark(m_numberBox);

    // The watch list's two buttons, in the free part of the band right of the
    // instructions; after the focus chain above, which they follow.
    m_watchButton = new QPushButton(QStringLiteral("Отслеживать"), this);
    m_watchButton->setObjectName(QStringLiteral("watchButton"));
    m_watchButton->setGeometry(552, 0, 120, 21);
    m_watchListButton = new QPushButton(QStringLiteral("Мои отправления"), this);
    m_watchListButton->setObjectName(QStringLiteral("watchListButton"));
    m_watchListButton->setGeometry(552, 22, 120, 21);
    connect(m_watchButton, &QPushButton::clicked, this, &MainWindow::watchNumberRequested);
    connect(m_watchListButton, &QPushButton::clicked, this, &MainWindow::watchListRequested);

    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::searchRequested);
    connect(m_printButton, &QToolButton::clicked, this, &MainWindow::printRequested);
    connect(m_clearHistoryButton, &QToolButton::clicked, this, &MainWindow::clearHistoryRequested);
    connect(m_settingsButton, &QToolButton::clicked, this, &MainWindow::requestSettings);
    connect(m_settingsOffer, &QPushButton::clicked, this, &MainWindow::requestSettings);

    // The first show puts the focus on the first control in tab order.
    m_searchButton->setFocus();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_topBand->setGeometry(0, 0, width(), kBandHeight);
    m_printButton->move(width() - m_printButton->width(), m_printButton->y());
    m_settingsButton->move(m_printButton->x() - m_settingsButton->width(), m_settingsButton->y());
    m_reportView->setGeometry(0, kBandHeight, width(), std::max(0, height() - kBandHeight));
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown || !m_services.warmUpReportView)
        return;
    m_shown = true;
    // Once the first show has been painted; the warm-up itself waits for a
    // quiet moment before each step that holds the window.
    QTimer::singleShot(0, this, [this] { m_reportView->WarmUp(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QWidget::closeEvent(event);
}

namespace {

// What makes the combo box put another history entry into its text: its
// arrow, the wheel, the arrow and page keys, F4.
bool picksFromTheList(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    case QEvent::KeyPress:
        switch (static_cast<const QKeyEvent&>(event).key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_F4:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

} // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_numberBox)
        return QWidget::eventFilter(watched, event);
    // The number on view is the one being searched until the search ends.
    if (m_searching && picksFromTheList(*event))
        return true;
    if (event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        // The combo box still gets the key; with NoInsert it adds nothing.
        if (!m_searching && (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter))
            emit searchRequested();
    }
    return QWidget::eventFilter(watched, event);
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

void MainWindow::centreOnScreen() {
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

QString MainWindow::numberText() const {
    return m_numberBox->currentText();
}

void MainWindow::setNumberText(const QString& text) {
    m_numberBox->setEditText(text);
}

QStringList MainWindow::historyEntries() const {
    return entriesOf(*m_numberBox);
}

void MainWindow::showHistory(const QStringList& entries, const QString& numberText) {
    if (entriesOf(*m_numberBox) != entries) {
        m_numberBox->clear();
        m_numberBox->addItems(entries);
    }
    setBoxText(*m_numberBox, numberText);
}

void MainWindow::setPrintEnabled(bool enabled) {
    m_printAllowed = enabled;
    m_printButton->setEnabled(enabled && !m_searching);
}

void MainWindow::showSearching(bool searching) {
    m_searching = searching;
    // setReadOnly sets a cursor of its own; the search's cursors stay.
    QLineEdit* const line = m_numberBox->lineEdit();
    const QCursor cursor = line->cursor();
    line->setReadOnly(searching);
    line->setCursor(cursor);
    m_searchButton->setEnabled(!searching);
    // Clearing would take the number under search out of the history.
    m_clearHistoryButton->setEnabled(!searching);
    // A refused answer of the search under way would drop the password the
    // settings window had just stored.
    m_settingsButton->setEnabled(!searching);
    m_printButton->setEnabled(m_printAllowed && !searching);
    // Disabling Search may have moved the focus off the search controls.
    if (!searching)
        m_numberBox->setFocus();
}

void MainWindow::showPanel(const QString& text) {
    m_settingsOffer->hide();
    m_busyPanel->resize(313, 57);
    m_busyText->setGeometry(m_busyPanel->contentsRect());
    m_busyText->setText(text);
    m_busyPanel->move(CentredPosition(m_services.outerSize(), m_busyPanel->size(), false));
    m_busyPanel->raise();
    m_busyPanel->setVisible(true);
}

void MainWindow::showAccountMissing(const QString& text) {
    showPanel(text);
    // The panel grows by the offer's row below the text.
    constexpr int kOfferRow = 28;
    m_busyPanel->resize(313, 57 + kOfferRow);
    const QRect inside = m_busyPanel->contentsRect();
    m_busyText->setGeometry(inside.adjusted(0, 0, 0, -kOfferRow));
    m_settingsOffer->adjustSize();
    m_settingsOffer->move(inside.center().x() - m_settingsOffer->width() / 2,
                          inside.bottom() - kOfferRow +
                              (kOfferRow - m_settingsOffer->height()) / 2);
    m_settingsOffer->show();
    m_busyPanel->move(CentredPosition(m_services.outerSize(), m_busyPanel->size(), false));
}

void MainWindow::setServiceSettings(const ServiceSettings& settings) {
    m_services.settings.service = settings;
}

void MainWindow::setPanelText(const QString& text) {
    m_busyText->setText(text);
}

void MainWindow::hidePanel() {
    m_busyPanel->setVisible(false);
}

void MainWindow::showWaitCursors() {
    setSearchCursor(Qt::WaitCursor);
}

void MainWindow::restoreCursors(bool includeReportView) {
    setSearchCursor(Qt::ArrowCursor, includeReportView);
    // A text field's normal cursor is its I-beam.
    m_numberBox->lineEdit()->unsetCursor();
}

void MainWindow::setSearchCursor(Qt::CursorShape shape, bool includeReportView) {
    const QCursor cursor(shape);
    for (QWidget* widget :
         {static_cast<QWidget*>(m_numberBox), static_cast<QWidget*>(m_numberBox->lineEdit()),
          static_cast<QWidget*>(m_searchButton), static_cast<QWidget*>(m_titleText),
          static_cast<QWidget*>(m_hintLabel), static_cast<QWidget*>(m_busyPanel),
          static_cast<QWidget*>(m_busyText)})
        widget->setCursor(cursor);
    if (includeReportView)
        m_reportView->setCursor(cursor);
}

ReportBrowser& MainWindow::preparedReportView() {
    ReportBrowser& view = *m_reportView;
    Dialogs& dialogs = *m_services.dialogs;
    view.setAlertHandler([this, &dialogs](const QString& text) {
        dialogs.alert(m_reportView, ApplicationTitle(), text);
    });
    view.setFailureHandler(
        [this, &dialogs](const QString& text) { dialogs.error(this, ApplicationTitle(), text); });
    view.setServiceHost(m_services.settings.service.host);
    view.setSilent(true);
    return view;
}

void MainWindow::showReportFile(const QString& path) {
    ReportBrowser& view = preparedReportView();
    view.Navigate(path);
    view.Refresh();
}

void MainWindow::emptyReportView() {
    ReportBrowser& view = preparedReportView();
    view.Navigate(QString());
    view.Refresh();
    view.setCursor(QCursor(Qt::ArrowCursor));
}

void MainWindow::printReport() {
    preparedReportView().Print();
}
