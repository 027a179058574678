// The watch list's window and the main window's two buttons, under the
// offscreen platform, on a real SQLite file in the fixture's application
// directory and with the tracking API's double on loopback.

#include "formfixture.h"
#include "gui/servicepassword.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistwindow.h"
#include "gui/watch/watchtablemodel.h"
#include "memorypasswordstore.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/passwordstore.h"
#include "tracking/tokentracking.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchevents.h"
#include "watchlist/watchstore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace Samples = TrackingApiSamples;

// Good and bad check digits of both shapes.
const QString kGood = QStringLiteral("RA644000005RU");
// The digit is right: 12345678 with the weights 8 6 4 2 3 5 9 7 gives 204, 204 mod 11 is 6, and 11
// - 6 = 5.
const QString kGoodOther = QStringLiteral("RA123456785CN");
// Differs from kGood in the check digit alone, where 5 is the right one. Adding it raises a
// question instead of a refusal.
const QString kBadDigit = QStringLiteral("RA644000001RU");
// Fourteen digits, the last a check digit. The first thirteen with the weights 3 and 1 in turn
// give 57 + 24 = 81, and 9 brings that to 90.
const QString kDomestic = QStringLiteral("14572356012349");

// The place begins with a six-digit postcode, passed separately as well: "443001 Самара" gives
// "443001" and the whole text.
WatchEvent operation(const QString& time, const QString& type, const QString& typeName,
                     const QString& attr, const QString& attrName, const QString& place) {
    return WatchEventAt(time, type, typeName, attr, attrName, place.left(6), place);
}

WatchEvent accepted(const QString& time) {
    return operation(time, "1", "Приём", "1", "Единичный", "443001 Самара");
}

// Has the same type, 8, as arrived(), and only the attribute differs. An item with this last
// operation is still on its way, while arrived() makes it wait at the office.
WatchEvent sorted(const QString& time) {
    return operation(time, "8", "Обработка", "2", "Прибыло в сортировочный центр",
                     "140961 Москва АСЦ");
}

WatchEvent arrived(const QString& time) {
    return operation(time, "8", "Обработка", "8", "Прибыло в место вручения", "236000 Калининград");
}

// A main window in a temporary application directory whose list lives there,
// with a store of the test's own on the same file to fill and to read back.
struct WatchFixture {
    // Only fills in the settings. The main window is made later by mainWindow(), so a test can
    // still change the settings until its first call of mainWindow(), list() or openList().
    WatchFixture() {
        ServiceSettings& service = fixture.services.settings.service;
        service.apiUrl = api.url();
        service.login = QLatin1String(Samples::kLogin);
        service.password = QLatin1String(Samples::kPassword);
        service.tokenUrl = tokenService.url();
        // The SOAP double's cases; the token service's set it back.
        fixture.services.settings.watch.service = ServiceApi::TrackingApi;
    }

    // The name is appended with no separator, so dataDir() has to end in one.
    QString databasePath() const { return fixture.dataDir() + QStringLiteral("watchlist.sqlite"); }

    // Opened at the first call, and opening creates the file. A test about a missing or damaged
    // file must not call this, nor fill() or stored(), before its checks.
    WatchStore& store() {
        if (!m_store) {
            auto opened = WatchStore::Open(databasePath());
            if (!opened)
                qFatal("%s", qPrintable(opened.error()));
            m_store = std::move(opened).value();
        }
        return *m_store;
    }

    // Without events the item is added but not checked, so it has no last operation. A QVERIFY
    // that fails here leaves fill() alone: the failure is recorded and the calling test goes on.
    void fill(const QString& number, const QString& name, const QList<WatchEvent>& events = {}) {
        QVERIFY(store().Add(number, name).ok());
        if (!events.isEmpty())
            QVERIFY(store().RecordCheck(number, events, QDateTime::currentDateTimeUtc(), {}).ok());
    }

    // Reads through the test's own connection, so it sees what the list has already written to the
    // file. No value means there is no such item, while a read error ends the run.
    std::optional<WatchItem> stored(const QString& number) {
        const auto item = store().Item(number);
        if (!item)
            qFatal("%s", qPrintable(item.error()));
        return *item;
    }

    // Makes and shows the window once. Later calls return the same one.
    MainWindow& mainWindow() {
        if (!fixture.shell) {
            fixture.create();
            fixture.window().show();
            if (!QTest::qWaitForWindowExposed(&fixture.window()))
                qWarning("the main window was not exposed");
        }
        return fixture.window();
    }

    // The list belongs to the shell, so the main window is made first. The list's own window is
    // not opened by this.
    WatchList& list() {
        mainWindow();
        return fixture.shell->watchList();
    }

    // The list window opened with its button, once its rows are read.
    WatchListWindow& openList() {
        MainWindow& main = mainWindow();
        // The spy is connected before the click, or rows read quickly would be missed and the wait
        // would run to its end.
        QSignalSpy loaded(&list(), &WatchList::rowsLoaded);
        QTest::mouseClick(WindowPart<QPushButton>(main, "watchListButton"), Qt::LeftButton);
        if (!loaded.wait(10000))
            qWarning("the list's rows were not read");
        // The pointer is null until the list window has been made. A missing window ends the run,
        // since the reference returned could not be given.
        WatchListWindow* window = list().window();
        if (!window || !QTest::qWaitForWindowExposed(window))
            qFatal("the list window did not open");
        return *window;
    }

    // The doubles are declared before the fixture and so outlive the main window, which may still
    // talk to them while closing.
    TrackingApiDouble api;
    TokenApiDouble tokenService;
    FormFixture fixture;

private:
    // Declared last, so this connection closes before the fixture's directory goes.
    std::unique_ptr<WatchStore> m_store;
};

QTableView* activeView(const QWidget& w) {
    return WindowPart<QTableView>(w, "activeView");
}
QTableView* archiveView(const QWidget& w) {
    return WindowPart<QTableView>(w, "archiveView");
}
QAction* actionOf(const QWidget& w, const char* name) {
    return WindowPart<QAction>(w, name);
}

// The numbers a view shows, top to bottom.
QStringList shownNumbers(const QTableView* view) {
    // Reads through the view's own model, so the filter and the sort order apply.
    QStringList numbers;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        numbers.append(view->model()->index(row, WatchTableModel::Number).data().toString());
    return numbers;
}

// Gives an invalid index when the number is not shown. Its data() is then empty, and a comparison
// fails instead of crashing. Look the cell up again after a change, because rows move.
QModelIndex cellOf(const QTableView* view, const QString& number, int column) {
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, WatchTableModel::Number).data().toString() == number)
            return view->model()->index(row, column);
    return {};
}

// Takes the focus, so that a key sent next acts on these rows. Select without Clear adds each row
// to those before it, hence the clearSelection() first.
void selectRows(QTableView* view, const QStringList& numbers) {
    view->setFocus();
    view->clearSelection();
    for (const QString& number : numbers)
        view->selectionModel()->select(cellOf(view, number, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// Each test builds its own WatchFixture with a database of its own. Functions ending in _data
// supply the rows for the test of the same name.
class TestWatchWindow : public QObject {
    Q_OBJECT

private slots:
    void buttonsSitInTheFreePartOfTheBand();
    void addFromTheMainWindow_data();
    void addFromTheMainWindow();
    void addBoxTakesANumberAndItsName();
    void renameInPlace();
    void deleteAfterOneConfirmation_data();
    void deleteAfterOneConfirmation();
    void filterOnNumberAndName_data();
    void filterOnNumberAndName();
    void archiveAndBack();
    void rowShowsOperationDatePlaceAndFailure();
    void countsInTheStatusBar();
    void boldUntilSelected();
    void sortByDateIsByTime();
    void doubleClickShowsTheReportWithoutARequest();
    void sizeColumnsAndSortAreRemembered();
    void damagedFileIsNamedAndLeftAsItWas();
    void preparedAheadOnlyWhenTheFileExists();
    void importFromTheClipboard_data();
    void importFromTheClipboard();
    void exportThenImportIntoAnEmptyList();
    void refreshFillsTheRows();
    void refusedPasswordIsAskedAgainOnce();
    void sitePasswordNeverGoesToTheApi();
    void tokenServiceWhileTheSearchUsesTheSite();
    void dayLimitOfTheTokenServiceEndsTheRefresh();
    void timerRefreshNeverAsksAndTellsTheWindowLater();
    void importOfMoreThanTheLimitIsRefused();
    void timerRefreshKeepsARefusedKeyringPassword();
    void timerRefreshPutsAFailedReadInTheStatus();
    void importOfAPipeIsRefused();
    void clipboardLimitIsInBytes();
};

void TestWatchWindow::buttonsSitInTheFreePartOfTheBand() {
    WatchFixture f;
    MainWindow& main = f.mainWindow();
    const QRect hint = hintLabel(main)->geometry();
    const QRect print = printButton(main)->geometry();
    for (const char* name : {"watchButton", "watchListButton"}) {
        const auto* button = WindowPart<QPushButton>(main, name);
        const QRect place = button->geometry();
        // Both comparisons are strict, so neither button touches the hint or the print button. The
        // name goes along as the message, to tell which of the two is misplaced.
        QVERIFY2(place.left() > hint.right() && place.right() < print.left() && place.bottom() < 49,
                 name);
        QVERIFY2(button->isVisible(), name);
    }
    QCOMPARE(WindowPart<QPushButton>(main, "watchButton")->text(), QString("Отслеживать"));
    QCOMPARE(WindowPart<QPushButton>(main, "watchListButton")->text(), QString("Мои отправления"));
    // Nothing of the list is made before it is used.
    QVERIFY(!QFile::exists(f.databasePath()));
}

void TestWatchWindow::addFromTheMainWindow_data() {
    QTest::addColumn<QString>("typed");
    // No value means that no question is expected, which differs from a question answered with no.
    QTest::addColumn<std::optional<bool>>("answer"); // to the check digit's question
    QTest::addColumn<QString>("added");              // empty: nothing
    QTest::addColumn<QString>("message");

    const QString addedText = QStringLiteral("Отправление %1 добавлено в список отслеживания.");
    // The blanks around the number are dropped and the letters raised before it is stored and
    // named in the message.
    QTest::newRow("good digit, lower case, blanks")
        << " ra644000005ru " << std::optional<bool>() << kGood << addedText.arg(kGood);
    QTest::newRow("domestic") << kDomestic << std::optional<bool>() << kDomestic
                              << addedText.arg(kDomestic);
    QTest::newRow("bad digit, kept")
        << kBadDigit << std::optional(true) << kBadDigit << addedText.arg(kBadDigit);
    // Declining is silent: nothing is added and no message follows the question.
    QTest::newRow("bad digit, declined") << kBadDigit << std::optional(false) << ""
                                         << "";
    QTest::newRow("empty") << "  " << std::optional<bool>() << ""
                           << "Введите почтовый идентификатор отправления.";
    // Twelve characters, one too few. "wrong" is a marker, for which the test puts the text of
    // SearchTexts::WrongNumber().
    QTest::newRow("too short") << "RA64400000RU" << std::optional<bool>() << ""
                               << "wrong";
    // Each would cost a request of the day at every refresh, and the
    // service refuses it: not taken, and the clerk told what a number is.
    const QString notANumber = QStringLiteral(
        "«%1» не похоже на номер почтового отправления: номер состоит из 13 знаков вида "
        "RA123456789RU (латинские буквы и цифры) или из 14 цифр.");
    QTest::newRow("Cyrillic letters that look Latin")
        << "РА644000005RU" << std::optional<bool>() << "" << notANumber.arg("РА644000005RU");
    // 3 + 5 + 4 + 1 characters make thirteen, so the length alone would let it through. The
    // message quotes it in capitals.
    QTest::newRow("thirteen characters of neither shape")
        << "<b>HELLO</b>!" << std::optional<bool>() << "" << notANumber.arg("<B>HELLO</B>!");
}

void TestWatchWindow::addFromTheMainWindow() {
    QFETCH(QString, typed);
    QFETCH(std::optional<bool>, answer);
    QFETCH(QString, added);
    QFETCH(QString, message);
    WatchFixture f;
    MainWindow& main = f.mainWindow();
    if (answer) // asked again at the second click below
        for (int i = 0; i < 2; ++i)
            f.fixture.dialogs.queueConfirmAnswer(*answer);
    numberBox(main)->setEditText(typed);
    QTest::mouseClick(WindowPart<QPushButton>(main, "watchButton"), Qt::LeftButton);

    if (answer) {
        QTRY_COMPARE(f.fixture.dialogs.questions().size(), 1);
        QVERIFY(f.fixture.dialogs.questions().first().contains(kBadDigit));
    } else {
        QVERIFY(f.fixture.dialogs.questions().isEmpty());
    }
    if (!added.isEmpty()) {
        // The message comes once the item has been stored, so the file can be read right after it.
        QTRY_COMPARE(f.fixture.dialogs.messages(), QStringList{message});
        QVERIFY(f.stored(added).has_value());
        QCOMPARE(f.store().Items(WatchShelf::Active)->size(), 1);
        // The same number again is not a second item.
        QTest::mouseClick(WindowPart<QPushButton>(main, "watchButton"), Qt::LeftButton);
        // The box still holds the number, so the second click repeats the whole way, the check
        // digit's question included. It must end in a different message and the same single item.
        QTRY_COMPARE(f.fixture.dialogs.messages().size(), 2);
        QCOMPARE(f.fixture.dialogs.messages().last(),
                 QStringLiteral("Отправление %1 уже есть в списке отслеживания.").arg(added));
        QCOMPARE(f.store().Items(WatchShelf::Active)->size(), 1);
        return;
    }
    // A refusal has no later event to wait for. The pause gives a late message or a wrongly added
    // item time to appear.
    QTest::qWait(200);
    if (message == QLatin1String("wrong"))
        QCOMPARE(f.fixture.dialogs.messages(), QStringList{SearchTexts::WrongNumber()});
    else if (!message.isEmpty())
        QCOMPARE(f.fixture.dialogs.messages(), QStringList{message});
    else
        QVERIFY(f.fixture.dialogs.messages().isEmpty());
    QVERIFY(f.store().Items(WatchShelf::Active)->isEmpty());
}

void TestWatchWindow::addBoxTakesANumberAndItsName() {
    WatchFixture f;
    // With a row already there, the selection checked at the end has to be the new row's.
    f.fill(kGood, "Первое");
    WatchListWindow& window = f.openList();
    QTest::keyClick(&window, Qt::Key_Insert);
    auto* addBox = WindowPart<QLineEdit>(window, "addBox");
    QTRY_VERIFY(addBox->hasFocus());
    // keyClicks types Latin-1 only.
    addBox->insert(QStringLiteral("rb111111115cn Иванов, заказ 17"));
    // The first word becomes the number, in capitals, and all after the blank the name, comma
    // included. No question comes up, as the digit is right: eight ones give a sum of 44, which 11
    // divides, and that stands for 5.
    QTest::keyClick(addBox, Qt::Key_Return);
    QTRY_COMPARE(shownNumbers(activeView(window)).size(), 2);
    QCOMPARE(f.stored("RB111111115CN")->name, QString("Иванов, заказ 17"));
    // The new row is the one selected.
    QCOMPARE(window.selectedNumbers(), QStringList{"RB111111115CN"});
    QVERIFY(f.fixture.dialogs.shown.isEmpty());
}

void TestWatchWindow::renameInPlace() {
    WatchFixture f;
    f.fill(kGood, "Старое имя");
    WatchListWindow& window = f.openList();
    QTableView* view = activeView(window);
    const QModelIndex name = cellOf(view, kGood, WatchTableModel::Name);
    // F2 edits the current cell, so selecting the row would not be enough.
    view->setCurrentIndex(name);
    QTest::keyClick(view, Qt::Key_F2);
    // Qt makes the editor a child of the viewport while it handles the key, so it can be looked
    // for at once.
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("Старое имя"));
    editor->selectAll();
    // insert() replaces what selectAll() marked. The semicolon and the quotes must come through
    // unchanged.
    editor->insert(QStringLiteral("Иванов; заказ \"17\""));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(cellOf(view, kGood, WatchTableModel::Name).data().toString(),
                 QString("Иванов; заказ \"17\""));
    // The view and the file are checked separately: the row may show the new name before it has
    // been written.
    QTRY_COMPARE(f.stored(kGood)->name, QString("Иванов; заказ \"17\""));
}

void TestWatchWindow::deleteAfterOneConfirmation_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("confirmed") << true;
    QTest::newRow("declined") << false;
}

void TestWatchWindow::deleteAfterOneConfirmation() {
    QFETCH(bool, yes);
    WatchFixture f;
    f.fill(kGood, "один");
    // This item has an operation, to show below that deleting an item takes its events along.
    f.fill(kGoodOther, "два", {accepted("2026-11-20T08:00:00.000+08:00")});
    f.fill(kDomestic, "три");
    WatchListWindow& window = f.openList();
    selectRows(activeView(window), {kGood, kGoodOther});
    // Queued before the key, because the question is put while the key is being handled, as the
    // comparison right after it requires.
    f.fixture.dialogs.queueConfirmAnswer(yes);
    QTest::keyClick(activeView(window), Qt::Key_Delete);

    QCOMPARE(f.fixture.dialogs.questions(),
             QStringList{"Удалить из списка отслеживания выбранные отправления (2)?"});
    if (yes) {
        QTRY_COMPARE(shownNumbers(activeView(window)), QStringList{kDomestic});
        QVERIFY(!f.stored(kGood));
        QVERIFY(!f.stored(kGoodOther));
        QVERIFY(f.store().Events(kGoodOther)->isEmpty());
    } else {
        // Leaves time for a deletion that should not come, since there is nothing to wait for.
        QTest::qWait(200);
        QCOMPARE(shownNumbers(activeView(window)).size(), 3);
        QVERIFY(f.stored(kGood) && f.stored(kGoodOther));
    }
    QVERIFY(f.stored(kDomestic));
}

void TestWatchWindow::filterOnNumberAndName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    // Lower case finds capitals: "0005ru" is the end of RA644000005RU, while the other number ends
    // in 0001RU.
    QTest::newRow("part of a number, any case") << "0005ru" << QStringList{kGood};
    QTest::newRow("suffix of numbers") << "ru" << QStringList{kGood, kBadDigit};
    // Names ignore case in Cyrillic too, so "ЗАКАЗ" finds both names with "заказ".
    QTest::newRow("part of a name") << "ЗАКАЗ" << QStringList{kGood, kDomestic};
    QTest::newRow("nothing matches") << "Петров" << QStringList{};
    QTest::newRow("empty shows all") << "" << QStringList{kGood, kBadDigit, kDomestic};
}

void TestWatchWindow::filterOnNumberAndName() {
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    WatchFixture f;
    f.fill(kGood, "Иванов, заказ 17");
    f.fill(kBadDigit, "Сидорова");
    f.fill(kDomestic, "заказ 18");
    WatchListWindow& window = f.openList();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    auto* filter = WindowPart<QLineEdit>(window, "filterBox");
    QTRY_VERIFY(filter->hasFocus());
    filter->insert(text);
    // Read without waiting: the filter acts as the text is entered.
    QStringList got = shownNumbers(activeView(window));
    // Both lists are sorted because the filter's result matters here, not the order of the rows.
    got.sort();
    shown.sort();
    QCOMPARE(got, shown);
}

void TestWatchWindow::archiveAndBack() {
    WatchFixture f;
    f.fill(kGood, "один");
    f.fill(kDomestic, "два");
    WatchListWindow& window = f.openList();
    auto* shelves = WindowPart<QTabWidget>(window, "shelves");
    selectRows(activeView(window), {kGood});
    actionOf(window, "archiveAction")->trigger();
    QTRY_COMPARE(shownNumbers(archiveView(window)), QStringList{kGood});
    // Not polled: once the archive shows the row, the active list must already have lost it.
    QCOMPARE(shownNumbers(activeView(window)), QStringList{kDomestic});
    QVERIFY(f.stored(kGood)->archived());

    // The tab in front decides which action applies: in the archive, archiving is off and bringing
    // back is on.
    shelves->setCurrentWidget(archiveView(window));
    QVERIFY(!actionOf(window, "archiveAction")->isEnabled());
    selectRows(archiveView(window), {kGood});
    QVERIFY(actionOf(window, "unarchiveAction")->isEnabled());
    actionOf(window, "unarchiveAction")->trigger();
    QTRY_COMPARE(shownNumbers(archiveView(window)), QStringList{});
    QCOMPARE(shownNumbers(activeView(window)).size(), 2);
    QVERIFY(!f.stored(kGood)->archived());
}

void TestWatchWindow::rowShowsOperationDatePlaceAndFailure() {
    WatchFixture f;
    f.fill(kGood, "",
           {accepted("2026-12-01T10:15:00.000+04:00"), arrived("2026-12-03T09:30:00.000+01:00")});
    f.fill(kBadDigit, "");
    // A check that found no operations and carries a failure text, which the row has to show.
    QVERIFY(f.store()
                .RecordCheck(kBadDigit, {}, QDateTime::currentDateTimeUtc(), "Сведения не найдены")
                .ok());
    WatchListWindow& window = f.openList();
    const QTableView* view = activeView(window);
    // The date in the operation's own offset, the attribute's name.
    QCOMPARE(cellOf(view, kGood, WatchTableModel::Operation).data().toString(),
             QString("Прибыло в место вручения"));
    // 09:30 is the time at the office, at +01:00. In UTC the same moment would read 08:30.
    QCOMPARE(cellOf(view, kGood, WatchTableModel::Date).data().toString(),
             QString("03.12.2026 09:30"));
    QCOMPARE(cellOf(view, kGood, WatchTableModel::Place).data().toString(),
             QString("236000 Калининград"));
    // Days from the first operation, not from the day it was added (today).
    QTRY_VERIFY(cellOf(view, kGood, WatchTableModel::Days).data().toInt() > 0);
    // With no operation to show, the column holds the failure instead. The number's tooltip
    // carries it as well.
    QCOMPARE(cellOf(view, kBadDigit, WatchTableModel::Operation).data().toString(),
             QString("Сведения не найдены"));
    QVERIFY(cellOf(view, kBadDigit, WatchTableModel::Number)
                .data(Qt::ToolTipRole)
                .toString()
                .contains("Сведения не найдены"));
    // There is no first operation to count from, so the days are 0.
    QCOMPARE(cellOf(view, kBadDigit, WatchTableModel::Days).data().toInt(), 0);
}

void TestWatchWindow::countsInTheStatusBar() {
    WatchFixture f;
    f.fill(kGood, "", {accepted("2026-12-01T10:15:00.000+04:00")});
    f.fill(kGoodOther, "", {sorted("2026-12-02T06:05:00.000+03:00")});
    f.fill(kDomestic, "", {arrived("2026-12-03T09:30:00.000+01:00")});
    // Never checked, so it counts neither as on its way nor as waiting: four items give 1 + 1 + 1.
    f.fill(kBadDigit, "");
    // Sorting would make this item one on its way. Once archived it counts in the archive alone.
    QVERIFY(f.store().SetArchived(kGoodOther, true).ok());
    WatchListWindow& window = f.openList();
    QCOMPARE(WindowPart<QLabel>(window, "counts")->text(),
             QString("В пути: 1    Ждут в отделении: 1    В архиве: 1"));
}

void TestWatchWindow::boldUntilSelected() {
    WatchFixture f;
    f.fill(kGood, "", {accepted("2026-12-01T10:15:00.000+04:00")});
    // Checked once, with one operation. This first result is not news, so the row must not be
    // bold.
    f.fill(kDomestic, "", {accepted("2026-12-01T10:15:00.000+04:00")});
    // A later check finds a new last operation: news until looked at.
    QVERIFY(f.store()
                .RecordCheck(kGood,
                             {accepted("2026-12-01T10:15:00.000+04:00"),
                              arrived("2026-12-03T09:30:00.000+01:00")},
                             QDateTime::currentDateTimeUtc(), {})
                .ok());
    WatchListWindow& window = f.openList();
    QTableView* view = activeView(window);
    // Finds the cell anew at each call and asks the model for its font, so the current state is
    // read and nothing depends on painting.
    const auto bold = [&](const QString& number) {
        return cellOf(view, number, WatchTableModel::Operation)
            .data(Qt::FontRole)
            .value<QFont>()
            .bold();
    };
    QVERIFY(bold(kGood));
    QVERIFY(!bold(kDomestic));
    // Selecting another row must not mark the changed one as seen.
    selectRows(view, {kDomestic});
    QVERIFY(bold(kGood));
    selectRows(view, {kGood});
    QVERIFY(!bold(kGood));
    // The font changes at once, while the mark in the file is cleared later and so is polled.
    QTRY_VERIFY(!f.stored(kGood)->changedSinceSeen);
}

void TestWatchWindow::sortByDateIsByTime() {
    WatchFixture f;
    // As text the earliest would come last and the latest first; the second
    // operation is the latest only by its offset.
    f.fill(kGood, "", {sorted("2026-12-30T10:00:00.000+03:00")});
    f.fill(kGoodOther, "", {sorted("2027-01-02T08:00:00.000+03:00")});
    f.fill(kDomestic, "", {sorted("2027-01-02T10:00:00.000+12:00")});
    f.fill(kBadDigit, "");
    WatchListWindow& window = f.openList();
    QTableView* view = activeView(window);
    QHeaderView* header = view->horizontalHeader();
    // Clicks five pixels inside the left edge of the section. The viewport position takes any
    // horizontal scrolling into account.
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(WatchTableModel::Date) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), int(WatchTableModel::Date));
    // In UTC the moments are 30 December 07:00 for kGood, 1 January 22:00 for kDomestic and 2
    // January 05:00 for kGoodOther. By the clock shown, kDomestic at 10:00 would come after
    // kGoodOther at 08:00. The item without a date counts as the earliest.
    const QStringList ascending{kBadDigit, kGood, kDomestic, kGoodOther};
    QStringList expected = ascending;
    // The first click may sort either way, so the expected order follows the indicator, with the
    // undated row last when descending.
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
        std::reverse(expected.begin(), expected.end());
    QCOMPARE(shownNumbers(view), expected);
}

void TestWatchWindow::doubleClickShowsTheReportWithoutARequest() {
    WatchFixture f;
    f.fill(kGood, "",
           {accepted("2026-12-01T10:15:00.000+04:00"), arrived("2026-12-03T09:30:00.000+01:00")});
    WatchListWindow& window = f.openList();
    QTableView* view = activeView(window);
    const QModelIndex cell = cellOf(view, kGood, WatchTableModel::Place);
    // As a mouse does it: a click, then the second press arrives as the double-click.
    const QPoint centre = view->visualRect(cell).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre);

    const QString report = f.fixture.reportPath();
    // If no report appears, the message gives the error boxes and the status bar, where the reason
    // would be.
    QTRY_VERIFY2(QFile::exists(report), qPrintable(f.fixture.dialogs.errors().join('\n') +
                                                   window.statusBar()->currentMessage()));
    QTRY_COMPARE(reportView(f.mainWindow())->currentUrl(), QUrl::fromLocalFile(report));
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The report is written in windows-1251, so its bytes are decoded before the Cyrillic texts
    // are looked for.
    const QString page = QStringDecoder("windows-1251").decode(file.readAll());
    QVERIFY(page.contains(kGood));
    QVERIFY(page.contains("Прибыло в место вручения"));
    QVERIFY(page.contains("236000 Калининград"));
    // The report comes from the stored operations, so the API must hear nothing.
    QVERIFY(f.api.requests().isEmpty());
    QVERIFY(printButton(f.mainWindow())->isEnabled());
    QVERIFY(f.fixture.dialogs.shown.isEmpty());
}

void TestWatchWindow::sizeColumnsAndSortAreRemembered() {
    // Outlives the first fixture, whose own directory goes at the end of the block, and carries
    // windows.ini over to the second.
    QTemporaryDir keep;
    {
        WatchFixture f;
        f.fill(kGood, "", {sorted("2026-12-30T10:00:00.000+03:00")});
        f.fill(kDomestic, "", {sorted("2027-01-02T08:00:00.000+03:00")});
        WatchListWindow& window = f.openList();
        window.resize(700, 420);
        QHeaderView* header = activeView(window)->horizontalHeader();
        header->resizeSection(WatchTableModel::Name, 321);
        activeView(window)->sortByColumn(WatchTableModel::Date, Qt::DescendingOrder);
        // The window is closed before the copy, which needs the size, the column and the sort
        // order already written.
        window.close();
        QVERIFY(QFile::copy(f.fixture.dataDir() + "windows.ini", keep.filePath("windows.ini")));
    }
    WatchFixture f;
    // Has to be in place before openList() makes the window, or the default layout would be used.
    QVERIFY(QFile::copy(keep.filePath("windows.ini"), f.fixture.dataDir() + "windows.ini"));
    f.fill(kGood, "", {sorted("2026-12-30T10:00:00.000+03:00")});
    f.fill(kDomestic, "", {sorted("2027-01-02T08:00:00.000+03:00")});
    WatchListWindow& window = f.openList();
    QCOMPARE(window.size(), QSize(700, 420));
    QHeaderView* header = activeView(window)->horizontalHeader();
    QCOMPARE(header->sectionSize(WatchTableModel::Name), 321);
    QCOMPARE(header->sortIndicatorSection(), int(WatchTableModel::Date));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The columns' state alone is not enough: the rows must really be sorted, with 2 January above
    // 30 December.
    QCOMPARE(shownNumbers(activeView(window)), (QStringList{kDomestic, kGood}));
}

void TestWatchWindow::damagedFileIsNamedAndLeftAsItWas() {
    WatchFixture f;
    // The text is fifteen bytes long, and a real SQLite header has a zero as its sixteenth. Here
    // that byte is 0x5A, so the file looks like a database at first sight but cannot be opened as
    // one.
    const QByteArray bytes = QByteArray("SQLite format 3") + QByteArray(4000, '\x5a');
    {
        QFile file(f.databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    MainWindow& main = f.mainWindow();
    QTest::mouseClick(WindowPart<QPushButton>(main, "watchListButton"), Qt::LeftButton);
    QTRY_COMPARE(f.fixture.dialogs.errors().size(), 1);
    // The path is compared with the platform's separators, the way the user sees it.
    QVERIFY(
        f.fixture.dialogs.errors().first().contains(QDir::toNativeSeparators(f.databasePath())));
    QFile file(f.databasePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must come through byte for byte: not repaired, replaced or emptied.
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(f.list().model().rowCount(), 0);
}

void TestWatchWindow::preparedAheadOnlyWhenTheFileExists() {
    {
        WatchFixture f;
        f.fixture.services.prepareWatchList = true;
        f.mainWindow();
        // Gives the preparation time to run. store() is not called in this block, as it would
        // create the file whose absence is checked.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(f.databasePath()));
    }
    WatchFixture f;
    f.fixture.services.prepareWatchList = true;
    // Filling creates the file before the main window is made, which is what lets the preparation
    // go ahead.
    f.fill(kGood, "один");
    f.fill(kDomestic, "два");
    f.mainWindow();
    // The rows are there before the window is asked for.
    QTRY_COMPARE(f.list().model().rowCount(), 2);
    // Preparing reads the rows into the model but makes no window.
    QVERIFY(!f.list().window());
    WatchListWindow& window = f.openList();
    QCOMPARE(shownNumbers(activeView(window)).size(), 2);
}

void TestWatchWindow::importFromTheClipboard_data() {
    QTest::addColumn<bool>("keepDoubtful");
    QTest::newRow("doubtful declined") << false;
    QTest::newRow("doubtful kept") << true;
}

void TestWatchWindow::importFromTheClipboard() {
    QFETCH(bool, keepDoubtful);
    WatchFixture f;
    f.fill(kGood, "своё имя");
    WatchListWindow& window = f.openList();
    // One number is on the list already, one has a wrong digit and one is new. The heading holds
    // no number and must add nothing.
    QGuiApplication::clipboard()->setText(
        QStringLiteral(
            "Заказы за неделю:\nRA644000005RU Иванов, заказ 17\n%1 Петрова\nи %2 без имени\n")
            .arg(kBadDigit, kDomestic));
    f.fixture.dialogs.queueConfirmAnswer(keepDoubtful);
    actionOf(window, "importClipboardAction")->trigger();

    // The text is scanned off the window's thread; the question follows.
    QTRY_COMPARE(f.fixture.dialogs.questions().size(), 1);
    // The question names the doubtful number alone. The domestic one has a right digit and is
    // taken without asking.
    QVERIFY(f.fixture.dialogs.questions().first().contains(kBadDigit));
    QVERIFY(!f.fixture.dialogs.questions().first().contains(kDomestic));
    // One item was there and the domestic one joins it, making 2. The doubtful one makes 3 when it
    // is kept.
    QTRY_COMPARE(shownNumbers(activeView(window)).size(), keepDoubtful ? 3 : 2);
    // A number already on the list keeps its name.
    QCOMPARE(f.stored(kGood)->name, QString("своё имя"));
    QVERIFY(f.stored(kDomestic).has_value());
    QCOMPARE(f.stored(kBadDigit).has_value(), keepDoubtful);
    // The rest of the number's line becomes its name.
    if (keepDoubtful)
        QCOMPARE(f.stored(kBadDigit)->name, QString("Петрова"));
}

void TestWatchWindow::exportThenImportIntoAnEmptyList() {
    QTemporaryDir files;
    const QString csv = files.filePath("список.csv");
    // The semicolon, the quotes and the line break are what a CSV field has to quote to come back
    // whole. The empty name must stay empty.
    const QStringList names{"Иванов; заказ \"17\"", "две\r\nстроки", ""};
    {
        WatchFixture f;
        f.fill(kGood, names[0], {arrived("2026-12-03T09:30:00.000+01:00")});
        f.fill(kGoodOther, names[1]);
        f.fill(kDomestic, names[2]);
        QVERIFY(f.store().SetArchived(kDomestic, true).ok());
        WatchListWindow& window = f.openList();
        f.fixture.dialogs.queueFileAnswer(csv);
        actionOf(window, "exportAction")->trigger();
        QTRY_VERIFY(QFile::exists(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file begins with the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding.
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));
    }
    // A new fixture with an empty database, so what is found below came from the CSV.
    WatchFixture f;
    WatchListWindow& window = f.openList();
    f.fixture.dialogs.queueFileAnswer(csv);
    actionOf(window, "importFileAction")->trigger();
    // All three arrive as active, including kDomestic, which was archived when exported: the
    // import does not restore the shelf.
    QTRY_COMPARE(f.store().Items(WatchShelf::Active)->size(), 3);
    QCOMPARE(f.stored(kGood)->name, names[0]);
    QCOMPARE(f.stored(kGoodOther)->name, names[1]);
    QCOMPARE(f.stored(kDomestic)->name, names[2]);
    // The three numbers have right check digits, so the import has nothing to ask.
    QVERIFY(f.fixture.dialogs.questions().isEmpty());
}

void TestWatchWindow::refreshFillsTheRows() {
    WatchFixture f;
    // Set before the window is made. The delivered item has to stay among the active ones, where
    // its row is looked up below.
    f.fixture.services.settings.watch.autoArchive = false;
    f.fill(QLatin1String(Samples::kDomesticItem), "");
    f.fill(QLatin1String(Samples::kUnknownItem), "");
    WatchListWindow& window = f.openList();
    QSignalSpy finished(&f.list(), &WatchList::refreshFinished);
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(finished.wait(20000));
    // Polled, because the rows are read back after the refresh has reported its end.
    QTRY_COMPARE(cellOf(activeView(window), Samples::kDomesticItem, WatchTableModel::Operation)
                     .data()
                     .toString(),
                 QString("Вручение адресату"));
    // An item the service does not know is an answer, not an error: its row says so and no box
    // appears.
    QCOMPARE(cellOf(activeView(window), Samples::kUnknownItem, WatchTableModel::Operation)
                 .data()
                 .toString(),
             QString("Сведения не найдены"));
    QCOMPARE(f.api.requestsTo(TrackingApiDouble::Route::History).size(), 2);
    // Once the refresh is over, it can be started again and there is nothing left to stop.
    QVERIFY(actionOf(window, "refreshAction")->isEnabled());
    QVERIFY(!actionOf(window, "stopAction")->isEnabled());
    QVERIFY(f.fixture.dialogs.shown.isEmpty());
}

void TestWatchWindow::refusedPasswordIsAskedAgainOnce() {
    WatchFixture f;
    f.fixture.services.settings.service.password.clear();
    // The search asks the API too: one account, asked once a run.
    f.fixture.services.settings.service.api = ServiceApi::TrackingApi;
    // An empty store in memory, so no password is found there and the first prompt has to come.
    f.fixture.services.passwordStore = std::make_shared<MemoryPasswordStore>();
    f.fill(QLatin1String(Samples::kDomesticItem), "");
    WatchListWindow& window = f.openList();
    // The double refuses the first answer, so the refresh asks again and goes on with the second.
    f.fixture.dialogs.queuePasswordAnswer(Dialogs::PasswordAnswer{"wrong-one", false});
    f.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(Samples::kPassword), false});
    QSignalSpy finished(&f.list(), &WatchList::refreshFinished);
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 2);
    QTRY_VERIFY(f.stored(Samples::kDomesticItem)->lastEvent.has_value());

    // The search of this run takes the password the refresh was given.
    f.fixture.dialogs.clear();
    // No answer is queued after clear(), so the password has to come from what the refresh has
    // already obtained.
    QCOMPARE(f.fixture.search().password().obtain(f.fixture.dialogs, nullptr),
             QString(Samples::kPassword));
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 0);
}

// While the search asks the site, the list's refresh has an account of its
// own (login@the API's host): the site's password never goes to the API, and
// the site's keyring entry stays.
void TestWatchWindow::sitePasswordNeverGoesToTheApi() {
    WatchFixture f;
    f.fixture.services.settings.service.password.clear();
    f.fixture.services.settings.service.api = ServiceApi::Site;
    f.fixture.services.settings.service.host = QStringLiteral("site.example");
    auto keyring = std::make_shared<MemoryPasswordStore>();
    const QString siteEntry = QLatin1String(Samples::kLogin) + QStringLiteral("@site.example");
    // A kept password for the same login but another host. If the host were left out of the
    // lookup, this one would be sent to the API.
    keyring->entries[siteEntry] = QStringLiteral("SitePass1");
    f.fixture.services.passwordStore = keyring;
    f.fill(QLatin1String(Samples::kDomesticItem), "");
    WatchListWindow& window = f.openList();
    f.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(Samples::kPassword), false});
    QSignalSpy finished(&f.list(), &WatchList::refreshFinished);
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(finished.wait(20000));
    // One prompt shows that the site's entry was neither taken for the API's nor tried first.
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 1);
    for (const TrackingApiDouble::Request& request : f.api.requests())
        QVERIFY(!request.body.contains("SitePass1"));
    QTRY_VERIFY(f.stored(Samples::kDomesticItem)->lastEvent.has_value());
    QCOMPARE(keyring->entries.count(siteEntry), size_t(1));
    // An entry removed and written again would pass the count above, so removals are checked as
    // well.
    QVERIFY(keyring->removed.isEmpty());
}

// With the search on the site the list asks the token service (watch/service
// unset) with a token of its own, asked once: F5 sends neither the site's
// login nor its password anywhere, the SOAP API gets nothing, and the
// status bar tells the token service's requests left today.
void TestWatchWindow::tokenServiceWhileTheSearchUsesTheSite() {
    WatchFixture f;
    ServiceSettings& service = f.fixture.services.settings.service;
    service.password.clear();
    service.api = ServiceApi::Site;
    service.host = QStringLiteral("site.example");
    WatchSettings& watch = f.fixture.services.settings.watch;
    watch.service = ServiceApi::TrackingToken;
    watch.dailyLimit = kTokenServiceDailyLimit;
    watch.autoArchive = false;
    auto keyring = std::make_shared<MemoryPasswordStore>();
    const QString siteEntry = QLatin1String(Samples::kLogin) + QStringLiteral("@site.example");
    keyring->entries[siteEntry] = QStringLiteral("SitePass1");
    f.fixture.services.passwordStore = keyring;
    f.fill(QLatin1String(Samples::kDomesticItem), "");
    f.fill(QLatin1String(Samples::kUnknownItem), "");
    WatchListWindow& window = f.openList();
    // Waited for before the refresh, to show the full limit first. After two requests the label
    // must read 4998.
    QTRY_COMPARE(WindowPart<QLabel>(window, "requestsLeft")->text(),
                 QString("Запросов на сегодня: осталось 5000 из 5000 (API Трекинга)"));
    const QString token = QString::fromLatin1(TokenApiSamples::SampleToken());
    // The token is typed into the same prompt as a password and is not remembered.
    f.fixture.dialogs.queuePasswordAnswer(Dialogs::PasswordAnswer{token, false});
    QSignalSpy finished(&f.list(), &WatchList::refreshFinished);
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 1);
    QTRY_COMPARE(cellOf(activeView(window), Samples::kDomesticItem, WatchTableModel::Operation)
                     .data()
                     .toString(),
                 QString("Вручение адресату"));
    QCOMPARE(cellOf(activeView(window), Samples::kUnknownItem, WatchTableModel::Operation)
                 .data()
                 .toString(),
             QString("Сведения не найдены"));
    QCOMPARE(f.tokenService.requests().size(), 2);
    for (const TokenApiDouble::Request& request : f.tokenService.requests()) {
        QCOMPARE(request.header("Authorization"), "ApiKey " + TokenApiSamples::SampleToken());
        // The site's login and password are looked for in every header, not only in the one that
        // carries the token.
        for (const auto& header : request.headers)
            QVERIFY(!header.second.contains("SitePass1") &&
                    !header.second.contains(Samples::kLogin));
    }
    QVERIFY(f.api.requests().isEmpty());
    QCOMPARE(keyring->entries.count(siteEntry), size_t(1));
    QVERIFY(keyring->removed.isEmpty());
    QTRY_COMPARE(WindowPart<QLabel>(window, "requestsLeft")->text(),
                 QString("Запросов на сегодня: осталось 4998 из 5000 (API Трекинга)"));
    QVERIFY(f.fixture.dialogs.errors().isEmpty());
    QVERIFY(f.fixture.dialogs.messages().isEmpty());
}

// The token service's day limit (429) mid-refresh: the refresh ends, the
// items keep what they had, the status says the service's limit is reached
// and the status bar that no request is left today; no box, no prompt.
void TestWatchWindow::dayLimitOfTheTokenServiceEndsTheRefresh() {
    WatchFixture f;
    ServiceSettings& service = f.fixture.services.settings.service;
    // The search and the list both use the token service here, and the token is in the settings,
    // so a prompt would have no reason.
    service.api = ServiceApi::TrackingToken;
    service.token = QString::fromLatin1(TokenApiSamples::SampleToken());
    service.password = service.token;
    WatchSettings& watch = f.fixture.services.settings.watch;
    watch.service = ServiceApi::TrackingToken;
    // One request at a time: the refusal of the first must keep the second from being sent. With
    // more in parallel, both could be out before the refusal arrives.
    watch.parallel = 1;
    f.fill(kGood, "", {accepted("2026-12-01T10:15:00.000+04:00")});
    f.fill(kGoodOther, "", {accepted("2026-12-01T11:15:00.000+04:00")});
    f.tokenService.setAnswer(TokenApiDouble::Answer::DailyLimit);
    // Copies of the whole items, so the comparison below would also notice a failure text or a
    // time of checking left by the refused request.
    const WatchItem before = *f.stored(kGood);
    const WatchItem otherBefore = *f.stored(kGoodOther);
    WatchListWindow& window = f.openList();
    QSignalSpy finished(&f.list(), &WatchList::refreshFinished);
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(finished.wait(20000));
    // Compared by its beginning, since the status may say more after the limit's text.
    QTRY_VERIFY2(window.statusBar()->currentMessage().startsWith(
                     DailyLimitText(DailyLimitReached{QStringLiteral("3600")})),
                 qPrintable(window.statusBar()->currentMessage()));
    QCOMPARE(f.tokenService.requests().size(), 1);
    QCOMPARE(*f.stored(kGood), before);
    QCOMPARE(*f.stored(kGoodOther), otherBefore);
    // One request was sent, yet none is left: the service's refusal overrides the list's own
    // count.
    QTRY_COMPARE(
        WindowPart<QLabel>(window, "requestsLeft")->text(),
        QString("Запросов на сегодня: осталось 0 из %1 (API Трекинга)").arg(watch.dailyLimit));
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 0);
    QVERIFY(f.fixture.dialogs.shown.isEmpty());
}

// A refresh nobody asked for puts no box in front of the user: without a
// password it only says so, and the window, opened later, shows it.
void TestWatchWindow::timerRefreshNeverAsksAndTellsTheWindowLater() {
    WatchFixture f;
    f.fixture.services.settings.service.password.clear();
    f.fixture.services.settings.service.api = ServiceApi::TrackingApi;
    f.fixture.services.passwordStore = std::make_shared<MemoryPasswordStore>();
    f.fill(QLatin1String(Samples::kDomesticItem), "");
    // Called while the list has no window, so the reason has to be kept until one is opened.
    f.list().RefreshDue();
    // Time for the refresh to find that it has no password, before the window opens.
    QTest::qWait(300);
    WatchListWindow& window = f.openList();
    QTRY_VERIFY(window.statusBar()->currentMessage().contains("Не задан пароль"));
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 0);
    QVERIFY(f.fixture.dialogs.shown.isEmpty());
    // The refresh ends before the first request, as it has no password to send.
    QVERIFY(f.api.requests().isEmpty());
}

// A file past the import's limit is refused by name, and the list stays.
void TestWatchWindow::importOfMoreThanTheLimitIsRefused() {
    QTemporaryDir files;
    const QString path = files.filePath("большой.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A good number stands at the very start, so an import that read part of the file would
        // add kGood and fail the last check.
        file.write("RA644000005RU Иванов\n");
        // One byte over the limit: 16 * 1024 * 1024 + 1 = 16777217. Growing the file this way
        // spares writing the data.
        QVERIFY(file.resize(16 * 1024 * 1024 + 1));
    }
    WatchFixture f;
    WatchListWindow& window = f.openList();
    f.fixture.dialogs.queueFileAnswer(path);
    actionOf(window, "importFileAction")->trigger();
    QTRY_COMPARE(f.fixture.dialogs.errors().size(), 1);
    QCOMPARE(f.fixture.dialogs.errors().first(),
             QStringLiteral("Файл \"%1\" слишком велик для импорта: больше 16 МБ. Разделите его на "
                            "части или выберите другой файл.")
                 .arg(QDir::toNativeSeparators(path)));
    QVERIFY(!f.stored(kGood).has_value());
}

// The service refusing the keyring's password to a refresh nobody asked for
// may be a passing fault: the entry stays, nothing is asked, the status says why.
void TestWatchWindow::timerRefreshKeepsARefusedKeyringPassword() {
    WatchFixture f;
    ServiceSettings& service = f.fixture.services.settings.service;
    service.password.clear();
    service.api = ServiceApi::TrackingApi;
    f.fixture.services.settings.watch.intervalMinutes = 60;
    auto keyring = std::make_shared<MemoryPasswordStore>();
    ServiceSettings apiAccount = service;
    // The name is made by the functions the program uses, so the entry is the one the refresh
    // looks up.
    const QString entry = PasswordEntryName(apiAccount.login, ServiceAccountHost(apiAccount));
    keyring->entries[entry] = QStringLiteral("Refused1"); // the double refuses all but its own
    f.fixture.services.passwordStore = keyring;
    f.fill(QLatin1String(Samples::kDomesticItem), "");
    QSignalSpy finished(&f.list(), &WatchList::refreshFinished);
    f.list().RefreshDue();
    QVERIFY(finished.wait(20000));
    // The refused request is not repeated.
    QCOMPARE(f.api.requests().size(), 1);
    QCOMPARE(keyring->entries.count(entry), size_t(1));
    QVERIFY(keyring->removed.isEmpty());
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 0);
    QVERIFY(f.fixture.dialogs.shown.isEmpty());
    WatchListWindow& window = f.openList();
    // The refresh ran before this window existed, and its status must still be there when it
    // opens.
    QTRY_COMPARE(window.statusBar()->currentMessage(), SearchTexts::PasswordRefused());

    // The refresh the user starts asks, and the refused entry goes then.
    f.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(Samples::kPassword), false});
    finished.clear();
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 1);
    // Exactly one removal, of the refused entry, and only after the user's own refresh: the
    // timer's left the list of removals empty.
    QCOMPARE(keyring->removed, QStringList{entry});
    QTRY_VERIFY(f.stored(Samples::kDomesticItem)->lastEvent.has_value());
}

// A refresh nobody asked for whose rows cannot be read back puts no box in
// front of the user: the failure waits in the status bar.
void TestWatchWindow::timerRefreshPutsAFailedReadInTheStatus() {
    WatchFixture f;
    f.fill(QLatin1String(Samples::kDomesticItem), "");
    f.list();
    // Holds the answer back for 800 ms, which leaves time to rename the table while the request is
    // out.
    f.api.setAnswerDelay(std::chrono::milliseconds(800));
    QSignalSpy finished(&f.list(), &WatchList::refreshFinished);
    f.list().RefreshDue();
    // Once the request has arrived, the item to check has already been read. The renaming
    // therefore hits the reading back, not the start.
    QTRY_COMPARE(f.api.requests().size(), 1);
    {
        // While the request waits, the table the rows come from goes away.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "breaker");
        db.setDatabaseName(f.databasePath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The list may hold a lock on the same file. SQLite then waits up to ten seconds instead
        // of failing at once.
        QVERIFY(query.exec("PRAGMA busy_timeout = 10000"));
        QVERIFY2(query.exec("ALTER TABLE watch_items RENAME TO watch_items_gone"),
                 qPrintable(query.lastError().text()));
    }
    // Called after the block, since the connection and its query must be gone before Qt removes it
    // by name.
    QSqlDatabase::removeDatabase("breaker");
    QVERIFY(finished.wait(20000));
    QTest::qWait(500); // the rows are read back after the refresh ends
    QVERIFY2(f.fixture.dialogs.errors().isEmpty(),
             qPrintable(f.fixture.dialogs.errors().join('\n')));
    QCOMPARE(f.fixture.dialogs.passwordPrompts(), 0);
    // The window, once opened, shows what failed.
    f.list().ShowWindow();
    // openList() would not do here: it waits for rowsLoaded, and these rows cannot be read.
    const WatchListWindow& window = *f.list().window();
    // The database's error names the missing table, so the status can be recognised by it.
    QTRY_VERIFY2(window.statusBar()->currentMessage().contains("watch_items"),
                 qPrintable(window.statusBar()->currentMessage()));
}

// Opening a pipe waits for its writer, and reading it may never end: only a
// regular file is read, and the list goes on answering.
void TestWatchWindow::importOfAPipeIsRefused() {
#if defined(Q_OS_UNIX)
    QTemporaryDir files;
    const QString path = files.filePath("канал");
    // A pipe that nobody writes to: opening it for reading in the ordinary way would block.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    WatchFixture f;
    // Whatever happens, a reader left waiting on the pipe is let go before
    // the list's thread is joined.
    const auto release = qScopeGuard([&] {
        // Opening for writing lets a waiting reader through, and closing again gives it the end of
        // the data. With no reader, O_NONBLOCK makes open() fail at once instead of waiting. The
        // guard is declared after the fixture and so runs before the fixture is destroyed.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    WatchListWindow& window = f.openList();
    f.fixture.dialogs.queueFileAnswer(path);
    actionOf(window, "importFileAction")->trigger();
    QTRY_COMPARE(f.fixture.dialogs.errors().size(), 1);
    QCOMPARE(f.fixture.dialogs.errors().first(),
             QStringLiteral("\"%1\" не является обычным файлом: импортировать номера можно только "
                            "из файла. Выберите другой файл.")
                 .arg(QDir::toNativeSeparators(path)));
    // The list's thread still answers.
    f.list().AddFromBox(kGood);
    // The number can be stored only if the list's thread is not stuck on the pipe.
    QTRY_VERIFY(f.stored(kGood).has_value());
#else
    QSKIP("pipes with names are a POSIX matter");
#endif
}

// The clipboard's limit is the file's, in UTF-8 bytes: Cyrillic text under
// the limit in characters but over it in bytes is refused.
void TestWatchWindow::clipboardLimitIsInBytes() {
    WatchFixture f;
    WatchListWindow& window = f.openList();
    // A good number comes first, so importing even the beginning of the text would leave kGood on
    // the list.
    QString text = kGood + QStringLiteral(" ");
    // This letter takes two bytes in UTF-8: 9437184 letters make 18874368 bytes, over the limit of
    // 16777216.
    text += QString(9 * 1024 * 1024, QChar(u'ж'));
    // Checks the premise: counted in characters, the text would pass.
    QVERIFY(text.size() < 16 * 1024 * 1024);
    QGuiApplication::clipboard()->setText(text);
    actionOf(window, "importClipboardAction")->trigger();
    QTRY_COMPARE(f.fixture.dialogs.errors().size(), 1);
    QVERIFY(f.fixture.dialogs.errors().first().startsWith(
        QStringLiteral("В буфере обмена слишком много текста для импорта")));
    // Time for a wrongly started import to store the number, before its absence is checked.
    QTest::qWait(200);
    QVERIFY(!f.stored(kGood).has_value());
    // The clipboard belongs to the whole application, so the large text is not left there.
    QGuiApplication::clipboard()->clear();
}

// Makes the QApplication that the widgets need. The .moc file is included after it because the
// class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestWatchWindow)
#include "test_watchwindow.moc"
