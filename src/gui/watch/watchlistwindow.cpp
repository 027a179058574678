/*
 * Builds the list window and keeps it in step with one table model. The model feeds two filters,
 * one per shelf, and each filter feeds the table view of its tab. What the user does leaves as
 * signals that name items by number, not by row, since rows shift with sorting and filtering;
 * results come back through the model's signals and the show methods. updateCounts and
 * updateActions work everything out afresh from the model, the selection and m_refreshing, so
 * calling them once too often does no harm. Geometry, columns and sorting are read at the end of
 * construction and written on close.
 */
#include "gui/watch/watchlistwindow.h"

#include "gui/watch/watchlistfilter.h"
#include "gui/watch/watchstate.h"
#include "gui/watch/watchtablemodel.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <set>

namespace {

// This prefix and the names given to key() form the keys in the state file; after a change of
// either, values already saved are no longer found.
constexpr char kStateGroup[] = "WatchListWindow";
QString unreachable() {
    return QStringLiteral("База данных недоступна");
}

// QSettings reads the slash as a group: key("geometry") gives WatchListWindow/geometry, an entry
// of the INI section WatchListWindow.
QString key(const char* name) {
    return QLatin1String(kStateGroup) + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

// The order of the steps matters: createView needs m_tabs as the parent, updateActions needs both
// views and all the actions, and restoreState needs the views' headers. The window keeps a
// reference to model, which must therefore outlive it.
WatchListWindow::WatchListWindow(WatchTableModel& model, QString stateFile, QWidget* parent)
    : QMainWindow(parent), m_model(model), m_stateFile(std::move(stateFile)) {
    setObjectName(QStringLiteral("watchListWindow"));
    setWindowTitle(QStringLiteral("Мои отправления"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zelmora.svg")));
    resize(1000, 500);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);

    m_filterBox = new QLineEdit(central);
    m_filterBox->setObjectName(QStringLiteral("filterBox"));
    m_filterBox->setPlaceholderText(QStringLiteral("Поиск по номеру и названию (Ctrl+F)"));
    m_filterBox->setClearButtonEnabled(true);
    layout->addWidget(m_filterBox);

    m_activeFilter = new WatchListFilter(WatchShelf::Active, this);
    m_archiveFilter = new WatchListFilter(WatchShelf::Archive, this);
    m_tabs = new QTabWidget(central);
    m_tabs->setObjectName(QStringLiteral("shelves"));
    m_activeView = createView(m_activeFilter);
    m_activeView->setObjectName(QStringLiteral("activeView"));
    m_archiveView = createView(m_archiveFilter);
    m_archiveView->setObjectName(QStringLiteral("archiveView"));
    // The order of the tabs is a rule: currentView and currentShelf take index 1 for the archive.
    m_tabs->addTab(m_activeView, QStringLiteral("Отслеживаемые"));
    m_tabs->addTab(m_archiveView, QStringLiteral("Архив"));
    layout->addWidget(m_tabs);
    setCentralWidget(central);

    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("counts"));
    statusBar()->addPermanentWidget(m_counts);
    m_requestsLeft = new QLabel(this);
    m_requestsLeft->setObjectName(QStringLiteral("requestsLeft"));
    statusBar()->addPermanentWidget(m_requestsLeft);
    m_databaseState = new QLabel(unreachable(), this);
    m_databaseState->setObjectName(QStringLiteral("databaseState"));
    // Hidden until showDatabaseReachable(false) reveals it; its text does not change.
    m_databaseState->hide();
    statusBar()->addPermanentWidget(m_databaseState);

    createActions();

    // Both shelves take the text, so the same search still applies after a change of tab.
    connect(m_filterBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_activeFilter->setText(text);
        m_archiveFilter->setText(text);
    });
    // Connected after the tabs and the actions exist: adding the first tab already emits
    // currentChanged, and updateActions would then use null actions. A selection made on a shelf
    // behind the other was skipped by markSelectionSeen, so it is marked here, when its tab comes
    // to the front.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        updateActions();
        markSelectionSeen(currentView());
    });
    // A reset clears the views' selections and invalidates their indexes, so the selection is kept
    // as numbers, which can be looked up again afterwards.
    connect(&m_model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_selectionBeforeReset = selectedNumbers(); });
    // The filters were connected to the model earlier, in createView, so they have finished their
    // own reset when this runs and can map rows again. selectNumber adds to the selection, so
    // several rows all come back; a number gone from the model is skipped.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (const QString& number : std::as_const(m_selectionBeforeReset))
            selectNumber(number);
        m_selectionBeforeReset.clear();
        updateCounts();
        updateActions();
    });
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &WatchListWindow::updateCounts);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &WatchListWindow::updateCounts);
    // The removed rows may have been the selected ones, so the commands are checked again too.
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        updateCounts();
        updateActions();
    });

    restoreState();
    updateCounts();
    updateActions();
}

WatchListWindow::~WatchListWindow() = default;

// Makes the table of one shelf. The model is set before the columns are sized and selectionModel()
// is connected, because setModel gives the header its sections and the view a new selection model.
QTableView* WatchListWindow::createView(WatchListFilter* filter) {
    filter->setSourceModel(&m_model);
    auto* view = new QTableView(m_tabs);
    view->setModel(filter);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Double-click shows the report; a name is edited with F2 or a click on
    // a selected row.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    // Rows of one height: the view never measures ten thousand of them.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a font 16 pixels high, each row is 22 pixels high.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSortIndicator(-1, Qt::AscendingOrder); // the stored order until the user sorts
    // Numbers, dates and the header of the days are shown whole at first,
    // in the bold of a changed row; the texts of the service get the rest.
    QFont bold = view->font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    // With a focus margin of 3 pixels the padding is 2 * 3 + 12 = 18, so a text 100 pixels wide
    // gets a column of 118.
    const int padding =
        2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 12;
    const auto fits = [&](const QString& text) {
        return boldMetrics.horizontalAdvance(text) + padding;
    };
    header->resizeSection(WatchTableModel::Number, fits(QStringLiteral("WW000000000WW")));
    header->resizeSection(WatchTableModel::Name, 190);
    header->resizeSection(WatchTableModel::Operation, 210);
    header->resizeSection(WatchTableModel::Date, fits(QStringLiteral("00.00.0000 00:00")));
    header->resizeSection(WatchTableModel::Place, 170);
    header->resizeSection(
        WatchTableModel::Days,
        fits(
            m_model.headerData(WatchTableModel::Days, Qt::Horizontal, Qt::DisplayRole).toString()));
    // Turning sorting on sorts at once by the header's indicator, so the section -1 has to be set
    // before this line.
    view->setSortingEnabled(true);

    // The model answers NumberRole for any column, so it does not matter which cell of the row was
    // clicked.
    connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        emit reportRequested(index.data(WatchTableModel::NumberRole).toString());
    });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] {
        markSelectionSeen(view);
        updateActions();
    });
    return view;
}

void WatchListWindow::createActions() {
    const auto action = [this](const QString& text, const char* name, const QKeySequence& keys,
                               auto slot) {
        auto* made = new QAction(text, this);
        made->setObjectName(QLatin1String(name));
        if (!keys.isEmpty())
            made->setShortcut(keys);
        connect(made, &QAction::triggered, this, slot);
        // Added to the window itself, so that a shortcut also works for an action in no menu or
        // toolbar, as with findAction.
        addAction(made);
        return made;
    };
    // m_addBox is created further down; the slot reads the member only when the action is
    // triggered, and by then it is set.
    m_add = action(QStringLiteral("Добавить"), "addAction", QKeySequence(Qt::Key_Insert), [this] {
        m_addBox->setFocus();
        m_addBox->selectAll();
    });
    // Like the two archive actions, this emits nothing for an empty selection, so a handler gets
    // at least one number.
    m_remove = action(QStringLiteral("Удалить"), "removeAction", QKeySequence::Delete, [this] {
        if (const QStringList numbers = selectedNumbers(); !numbers.isEmpty())
            emit removeRequested(numbers);
    });
    m_refresh = action(QStringLiteral("Обновить"), "refreshAction", QKeySequence(Qt::Key_F5),
                       [this] { emit refreshRequested(); });
    m_stop =
        action(QStringLiteral("Остановить"), "stopAction", {}, [this] { emit stopRequested(); });
    m_archive = action(QStringLiteral("В архив"), "archiveAction", {}, [this] {
        if (const QStringList numbers = selectedNumbers(); !numbers.isEmpty())
            emit archiveRequested(numbers, true);
    });
    m_unarchive = action(QStringLiteral("Из архива"), "unarchiveAction", {}, [this] {
        if (const QStringList numbers = selectedNumbers(); !numbers.isEmpty())
            emit archiveRequested(numbers, false);
    });
    m_importFile = action(QStringLiteral("Импорт из файла..."), "importFileAction", {},
                          [this] { emit importFileRequested(); });
    m_importClipboard = action(QStringLiteral("Импорт из буфера обмена"), "importClipboardAction",
                               {}, [this] { emit importClipboardRequested(); });
    m_export = action(QStringLiteral("Экспорт в CSV..."), "exportAction", {},
                      [this] { emit exportRequested(); });
    QAction* settings = action(QStringLiteral("Настройки..."), "settingsAction", {},
                               [this] { emit settingsRequested(); });
    action(QStringLiteral("Найти"), "findAction", QKeySequence::Find, [this] {
        m_filterBox->setFocus();
        m_filterBox->selectAll();
    });
    // Hides the import and export actions until the owner asks for them; they must have been
    // created by now, as the call dereferences them.
    enableImport(false);

    QMenu* list = menuBar()->addMenu(QStringLiteral("Список"));
    list->addActions({m_add, m_remove});
    list->addSeparator();
    list->addActions({m_refresh, m_stop});
    list->addSeparator();
    list->addActions({m_archive, m_unarchive});
    list->addSeparator();
    list->addActions({m_importFile, m_importClipboard, m_export});
    list->addSeparator();
    list->addAction(settings);

    QToolBar* tools = addToolBar(QStringLiteral("Команды"));
    tools->setObjectName(QStringLiteral("commands"));
    tools->setMovable(false);
    m_addBox = new QLineEdit(tools);
    m_addBox->setObjectName(QStringLiteral("addBox"));
    m_addBox->setPlaceholderText(QStringLiteral("Номер и название (Insert)"));
    m_addBox->setMaximumWidth(260);
    connect(m_addBox, &QLineEdit::returnPressed, this, [this] {
        // The text is copied before the box is cleared, so the box is already empty when the
        // handlers of addRequested run. Blank input is ignored and stays in the box; other text
        // goes out untrimmed.
        const QString text = m_addBox->text();
        if (text.trimmed().isEmpty())
            return;
        m_addBox->clear();
        emit addRequested(text);
    });
    tools->addWidget(m_addBox);
    tools->addAction(m_add);
    tools->addSeparator();
    tools->addActions({m_remove, m_refresh, m_stop, m_archive, m_unarchive});
}

void WatchListWindow::enableImport(bool enabled) {
    m_importFile->setVisible(enabled);
    m_importClipboard->setVisible(enabled);
    m_export->setVisible(enabled);
}

// An index other than 1 counts as the active shelf, including the -1 of a tab widget without a
// current tab.
QTableView* WatchListWindow::currentView() const {
    return m_tabs->currentIndex() == 1 ? m_archiveView : m_activeView;
}

WatchShelf WatchListWindow::currentShelf() const {
    return m_tabs->currentIndex() == 1 ? WatchShelf::Archive : WatchShelf::Active;
}

// Reads the filtered view in front, so rows the filter hides are not among the numbers. Asking for
// column 0 gives one index for each selected row.
QStringList WatchListWindow::selectedNumbers() const {
    QStringList numbers;
    for (const QModelIndex& index : currentView()->selectionModel()->selectedRows(0))
        numbers.append(index.data(WatchTableModel::NumberRole).toString());
    return numbers;
}

// Changes nothing when the number is not in the model or when the filter text hides its row. The
// model's row has to go through the filter first, because the view's rows are sorted and filtered.
void WatchListWindow::selectNumber(const QString& number) {
    const int sourceRow = m_model.rowOf(number);
    if (sourceRow < 0)
        return;
    const bool archived = m_model.index(sourceRow, 0).data(WatchTableModel::ArchivedRole).toBool();
    QTableView* view = archived ? m_archiveView : m_activeView;
    auto* filter = static_cast<WatchListFilter*>(view->model());
    const QModelIndex index = filter->mapFromSource(m_model.index(sourceRow, 0));
    if (!index.isValid())
        return;
    // With the tab switched first, the selection change below finds this view in front and can
    // mark the row as seen.
    if (view != currentView())
        m_tabs->setCurrentWidget(view);
    // Select without Clear keeps the rows selected before. The current index then moves with
    // NoUpdate, so that keyboard navigation starts from this row and the selection stays as it is.
    view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view->scrollTo(index);
}

// A row counts as seen only when it is selected on the shelf in front of a visible window, so a
// selection restored while the window is hidden keeps its bold mark. The model gives a font only
// to rows changed since they were last seen; a valid FontRole is therefore the test, and other
// rows emit nothing.
void WatchListWindow::markSelectionSeen(QTableView* view) {
    if (view != currentView() || !isVisible())
        return;
    for (const QModelIndex& index : view->selectionModel()->selectedRows(0))
        if (index.data(Qt::FontRole).isValid())
            emit seen(index.data(WatchTableModel::NumberRole).toString());
}

// Counts the model's rows, not the filtered ones, so a search does not alter the numbers. An
// archived row counts as archived whatever its state, and delivered or unknown rows outside the
// archive count nowhere: two in transit, one at the office, one delivered and one archived show 2,
// 1 and 1 for five rows.
void WatchListWindow::updateCounts() {
    int inTransit = 0;
    int atOffice = 0;
    int archived = 0;
    for (const WatchRow& row : m_model.rows()) {
        if (row.item.archived()) {
            ++archived;
            continue;
        }
        switch (WatchRowState(row.item.lastEvent)) {
        case WatchState::InTransit:
            ++inTransit;
            break;
        case WatchState::AtOffice:
            ++atOffice;
            break;
        default:
            break;
        }
    }
    m_counts->setText(QStringLiteral("В пути: %1    Ждут в отделении: %2    В архиве: %3")
                          .arg(inTransit)
                          .arg(atOffice)
                          .arg(archived));
}

// Must run after each change of selection, shelf or m_refreshing. Items can be archived only from
// the active shelf and taken back only from the archive; refresh and stop exclude each other.
void WatchListWindow::updateActions() {
    const bool selected = currentView()->selectionModel()->hasSelection();
    const bool archive = currentShelf() == WatchShelf::Archive;
    m_remove->setEnabled(selected);
    m_archive->setEnabled(selected && !archive);
    m_unarchive->setEnabled(selected && archive);
    m_refresh->setEnabled(!m_refreshing);
    m_stop->setEnabled(m_refreshing);
}

void WatchListWindow::showRefreshing(bool running) {
    m_refreshing = running;
    updateActions();
}

void WatchListWindow::showProgress(int done, int total) {
    // Without a timeout the message stays until another one replaces it.
    statusBar()->showMessage(QStringLiteral("Проверка: %1 из %2").arg(done).arg(total));
}

void WatchListWindow::showStatus(const QString& text) {
    statusBar()->showMessage(text);
}

void WatchListWindow::showRequestsLeft(const QString& text) {
    m_requestsLeft->setText(text);
}

void WatchListWindow::showDatabaseReachable(bool reachable) {
    // Only beside the counts, while the server is away: a message of the
    // refresh does not hide it, and it hides no message the user has not
    // read yet, neither when the server goes nor when it is back.
    m_databaseState->setVisible(!reachable);
}

// closeView() comes through here as well, since close() sends a close event, so the state is saved
// either way.
void WatchListWindow::closeEvent(QCloseEvent* event) {
    saveState();
    QMainWindow::closeEvent(event);
}

void WatchListWindow::saveState() const {
    QSettings state(m_stateFile, QSettings::IniFormat);
    state.setValue(key("geometry"), saveGeometry());
    state.setValue(key("activeColumns"), m_activeView->horizontalHeader()->saveState());
    state.setValue(key("archiveColumns"), m_archiveView->horizontalHeader()->saveState());
    state.sync();
}

// On a first start the file has no values: the empty geometry is skipped, which leaves the
// constructor's size, and the header's restoreState returns false on empty data, which leaves the
// widths and the order set in createView.
void WatchListWindow::restoreState() {
    const QSettings state(m_stateFile, QSettings::IniFormat);
    if (const QByteArray geometry = state.value(key("geometry")).toByteArray(); !geometry.isEmpty())
        restoreGeometry(geometry);
    for (const auto& [view, name] :
         {std::pair{m_activeView, "activeColumns"}, std::pair{m_archiveView, "archiveColumns"}}) {
        QHeaderView* header = view->horizontalHeader();
        // The header's state holds the sort indicator as well as the widths; sortByColumn makes
        // the rows follow it. A saved section of -1 means the model's own order.
        if (header->restoreState(state.value(key(name)).toByteArray()))
            view->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
}

// show() comes first, because a hidden window can be neither raised nor activated.
void WatchListWindow::present() {
    show();
    raise();
    activateWindow();
}
