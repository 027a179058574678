// The search command on the main window against the service double: the
// validation, the busy and error states, the attempts, the password sources
// and the report steps it hands the page to. Runs under a real X server
// (xvfb) because showing a report starts Qt WebEngine.

#include "common/apppaths.h"
#include "formfixture.h"
#include "gui/search/searchcontroller.h"
#include "memorypasswordstore.h"
#include "reportview/reportbrowser.h"
#include "servicedouble.h"
#include "socketfaults.h"
#include "testfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using Fault = ServiceDouble::Fault;
using Route = ServiceDouble::Route;

namespace {

// The message box texts, written out so that a slip in the program's own copy shows.
const QString kEmptyNumber = QStringLiteral("Введите почтовый идентификатор отправления.");
// The tests compare this text whole, so its line breaks and the blanks after them count as much as
// the words.
const QString kWrongNumber = QStringLiteral(
    "Не верный почтовый идентификатор отправления.\nПочтовый идентификатор должен быть:\n 14- "
    "символьный для внутрироссийских РПО\nили 13- символьный для международных РПО.");

// What the window showed at one moment.
struct Snapshot {
    // The number box's current text, not the text of a history entry.
    QString edit;
    QString label;
    bool panelVisible = false;
    QPoint panelPosition;
    QList<Qt::CursorShape> cursors;
};

// The widgets that carry the wait cursor during a search. snapshot() and noneWaits() both walk
// this list, so a widget added here is expected to wait during the attempt and to be released at
// the end. The clear-history button stays out on purpose: busyStateDuringTheAttempt checks that it
// keeps its own cursor.
QList<QWidget*> searchControls(MainWindow& form) {
    return {numberBox(form),    numberBox(form)->lineEdit(),
            searchButton(form), titleText(form),
            hintLabel(form),    busyPanel(form),
            reportView(form)};
}

// Reads the window without changing it. Tests call it from a zero-length timer, since by the time
// SearchFixture::search() returns the busy state is already over.
Snapshot snapshot(MainWindow& form) {
    Snapshot shot;
    shot.edit = numberBox(form)->currentText();
    shot.label = busyText(form)->text();
    // isVisibleTo() tells whether the panel would show if the form did. isVisible() would be false
    // in the tests that never call show() on the window.
    shot.panelVisible = busyPanel(form)->isVisibleTo(&form);
    shot.panelPosition = busyPanel(form)->pos();
    for (QWidget* widget : searchControls(form))
        shot.cursors.append(widget->cursor().shape());
    return shot;
}

// The counterpart of the busy check, used after a search has ended. One widget still holding the
// wait cursor is enough to fail it.
bool noneWaits(MainWindow& form) {
    for (QWidget* widget : searchControls(form))
        if (widget->cursor().shape() == Qt::WaitCursor)
            return false;
    return true;
}

// Takes the posted number out of a form-encoded body: split at the ampersands, find the barCode
// field, undo the encoding. A body without that field gives an empty string, which no accepted
// number equals.
QString decodedBarCode(const ServiceDouble::Request& search) {
    for (QByteArray field : search.body.split('&'))
        if (field.startsWith("barCode=")) {
            // mid(8) drops the eight characters of "barCode=". The plus signs must become blanks
            // before the percent decoding: a real plus arrives as %2B and would otherwise be
            // turned into a blank too. So "RA+23456789CN" gives "RA 23456789CN".
            field = field.mid(8).replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
        }
    return {};
}

// A window against the double, the password in the environment unless a test says otherwise.
struct SearchFixture {
    // Only fills in the settings; the window comes with the first form() call. Tests that replace
    // the host, the password or the outer size do so between the two.
    explicit SearchFixture(bool passwordInEnvironment = true) {
        ServiceSettings& service = fixture.services.settings.service;
        service.host = double_.host();
        service.login = QStringLiteral("post");
        // With false the password setting stays unset, which leaves the password store and the
        // prompt as the sources. The password tests build on this.
        if (passwordInEnvironment)
            service.password = QLatin1String(ServiceDouble::kPassword);
        // The store is shared with the services, so a test can fill it beforehand and afterwards
        // count the reads and look at what was saved or removed.
        fixture.services.passwordStore = store;
        // A fixed outer size makes the panel's place predictable without a real window frame: 803
        // / 2 - 313 / 2 = 245 and 470 / 2 - 57 / 2 = 207 in whole numbers.
        fixture.services.outerSize = [] { return QSize(803, 470); };
    }

    // The first call creates the window and later ones return the same one, for as long as the
    // shell exists.
    MainWindow& form() { return fixture.shell ? fixture.window() : fixture.create(); }

    // Runs one search from the button to its end, turning the event loop while it waits. Probes
    // for the busy state must therefore be set up before this call. A failing QVERIFY here
    // normally leaves only this helper: the test is marked as failed, but its next lines still
    // run.
    void search(const QString& typed) {
        numberBox(form())->setEditText(typed);
        searchButton(form())->click();
        QVERIFY(fixture.waitForSearchEnd());
    }

    // Decodes the report from windows-1251, the encoding it is written in. A file that can't be
    // opened gives an empty string, so a check that some text is absent means something only
    // beside one that finds text.
    QString reportPage() const {
        QFile file(fixture.reportPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QStringDecoder("windows-1251").decode(file.readAll());
    }

    // This is also true for a directory at that path, so failureToWriteTheReportStillCloses, which
    // puts one there, judges by the dialogs instead.
    bool reportWritten() const { return QFile::exists(fixture.reportPath()); }

    // Members are destroyed in reverse order, so the window goes before the service it may still
    // be talking to. Moving the double below the fixture would turn that round.
    ServiceDouble double_;
    std::shared_ptr<MemoryPasswordStore> store = std::make_shared<MemoryPasswordStore>();
    // The run mode belongs to the pass now running, so a SearchFixture has to be made inside a
    // test function.
    FormFixture fixture{CurrentRunMode()};
};

} // namespace

// Every test that searches builds its own SearchFixture, so no window, history, cookie or password
// passes from one to the next. The rows of initTestCase_data repeat each test, and a test with its
// own _data slot runs once for each pairing of the two: the eight validation rows make sixteen
// passes over both run modes.
class TestSearchCommand : public QObject {
    Q_OBJECT

private slots:
    // Every search behaves alike in both ways to run; only where its files go differs.
    void initTestCase_data() { AddRunModeRows(); }

    void validation_data();
    void validation();
    void busyStateDuringTheAttempt();
    void panelIsCentredOnTheOuterSize_data();
    void panelIsCentredOnTheOuterSize();
    void searchShowsTheReportAndCloses();
    void searchDrivenByTypingAndEnter();
    void signInPageOnceThenResults();
    void signInPageTwiceIsARefusedPassword();
    void failedPostsShowTheirTexts_data();
    void failedPostsShowTheirTexts();
    void failureOverAShownReport_data();
    void failureOverAShownReport();
    void serverThatNeverAnswersFailsInTime();
    void failureOfTheCashOnDeliveryRequestStillCloses();
    void failureToWriteTheReportStillCloses();
    void invalidNumberKeepsTheReportOnView();
    void secondSearchDuringThePause();
    void closingTheWindowCancelsTheSearch();
    void inputDuringASearchIsCheckedBeforeItIsPosted_data();
    void inputDuringASearchIsCheckedBeforeItIsPosted();
    void missingHost();
    void passwordFromThePrompt();
    void cancelledPromptIsAMissingPassword();
    void passwordFromTheKeyring();
    void refusedRememberedPasswordIsForgotten();
    void refusedEnvironmentPasswordStays();
};

// Each row follows one input through three stages: as typed, as trimmed in the box, and as posted
// in upper case. Refused rows have a message and leave "posted" empty.
void TestSearchCommand::validation_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("posted");

    const QString empty = kEmptyNumber;
    const QString wrong = kWrongNumber;
    QTest::newRow("empty") << QString() << empty << QString() << QString();
    // Tabs count as blanks, so nothing is left after trimming and the message is the one for an
    // empty number, not the one for a wrong length.
    QTest::newRow("only blanks") << QStringLiteral("   \t ") << empty << QString() << QString();
    // One character below the shortest accepted length; the next row is one above the longest.
    QTest::newRow("12 characters")
        << QStringLiteral("RA12345678CN") << wrong << QStringLiteral("RA12345678CN") << QString();
    QTest::newRow("15 characters") << QStringLiteral("145723560123456") << wrong
                                   << QStringLiteral("145723560123456") << QString();
    // Only the length is checked, not the form: two letters, a blank, eight digits and two letters
    // make 13. Trimming touches the ends alone, so the inner blank is posted too.
    QTest::newRow("13 with an inner blank")
        << QStringLiteral("RA 23456789CN") << QString() << QStringLiteral("RA 23456789CN")
        << QStringLiteral("RA 23456789CN");
    QTest::newRow("14 digits") << QStringLiteral("14572356012345") << QString()
                               << QStringLiteral("14572356012345")
                               << QStringLiteral("14572356012345");
    // The length is taken after trimming: 17 characters as typed, 13 without the outer blanks.
    QTest::newRow("small letters in blanks")
        << QStringLiteral("  rb123456789cn  ") << QString() << QStringLiteral("rb123456789cn")
        << QStringLiteral("RB123456789CN");
    // Characters are counted, not bytes: these 13 take 17 bytes in UTF-8, as each of the four
    // letters needs two. The upper-casing has to work beyond ASCII as well.
    QTest::newRow("Cyrillic letters")
        << QStringLiteral("ра123456789ру") << QString() << QStringLiteral("ра123456789ру")
        << QStringLiteral("РА123456789РУ");
}

void TestSearchCommand::validation() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, trimmed);
    QFETCH(QString, posted);
    SearchFixture s;
    MainWindow& form = s.form();
    // Without this the check below that a refused number turns Print off could pass merely because
    // it had never been on.
    printButton(form)->setEnabled(true); // as after an earlier search
    QString duringAttempt;
    // A zero timer fires once the event loop turns, which is inside search(), after the click has
    // started the attempt. It reads the box before the search has ended.
    QTimer::singleShot(0, &form, [&] { duringAttempt = numberBox(form)->currentText(); });
    s.search(typed);

    if (!message.isEmpty()) {
        QCOMPARE(s.fixture.dialogs.messages(), QStringList{message});
        QCOMPARE(s.fixture.dialogs.shown.first().title, ApplicationTitle());
        // Even a refused number is left trimmed in the box, though not upper-cased.
        QCOMPARE(numberBox(form)->currentText(), trimmed);
        QVERIFY(!printButton(form)->isEnabled());
        // A refused number gets no further than the message: no history entry, no request and no
        // busy panel.
        QCOMPARE(numberBox(form)->count(), 0);
        QVERIFY(s.double_.requests().isEmpty());
        QVERIFY(!busyPanel(form)->isVisibleTo(&form));
        return;
    }
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    QVERIFY(printButton(form)->isEnabled());
    // The upper-cased form is in the box already during the attempt, not only once the answer has
    // come.
    QCOMPARE(duringAttempt, posted);
    const auto searches = s.double_.requestsTo("/servlet/track_post_item");
    QCOMPARE(searches.size(), 1);
    QCOMPARE(decodedBarCode(searches.first()), posted);
    // The history keeps the number as typed; the box keeps the upper-cased form.
    QCOMPARE(numberBox(form)->itemText(0), trimmed);
    // Row "small letters in blanks" shows the difference: the history holds "rb123456789cn" while
    // the box holds "RB123456789CN".
    QCOMPARE(numberBox(form)->currentText(), posted);
}

void TestSearchCommand::busyStateDuringTheAttempt() {
    SearchFixture s;
    MainWindow& form = s.form();
    Snapshot during;
    // Has to be set before search(), which returns only when the busy state is gone.
    QTimer::singleShot(0, &form, [&] { during = snapshot(form); });
    s.search(QLatin1String(ServiceDouble::kDomesticItem));

    // Compared first for a reason: if the probe had never run, the label would be empty and the
    // test would stop here, while the loop over an empty cursor list would pass.
    QCOMPARE(during.label, QStringLiteral("Ждите... идет поиск."));
    QVERIFY(during.panelVisible);
    for (const Qt::CursorShape shape : during.cursors)
        QCOMPARE(shape, Qt::WaitCursor);
    // Other controls keep theirs.
    QVERIFY(clearHistoryButton(form)->cursor().shape() != Qt::WaitCursor);
}

// The position is half the outer size minus half the panel, with each half cut to a whole number
// on its own. The panel's halves are 156 and 28.
void TestSearchCommand::panelIsCentredOnTheOuterSize_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("position");
    // Panel 313 x 57: each half truncated separately.
    QTest::newRow("odd sizes") << QSize(1001, 701) << QPoint(500 - 156, 350 - 28);
    // The height tells the two ways of rounding apart: 235 - 28 is 207, while halving the
    // difference of 413 would give 206.
    QTest::newRow("frame included") << QSize(803, 470) << QPoint(401 - 156, 235 - 28);
    // 100 - 156 and 20 - 28 are below zero, and the panel is expected there, partly outside the
    // window, rather than pushed back to the corner.
    QTest::newRow("smaller than the panel, not clamped") << QSize(200, 40) << QPoint(-56, -8);
}

void TestSearchCommand::panelIsCentredOnTheOuterSize() {
    QFETCH(QSize, outer);
    QFETCH(QPoint, position);
    SearchFixture s;
    // Replaces the fixture's usual size and has to come before form(), which builds the window
    // from these services.
    s.fixture.services.outerSize = [outer] { return outer; };
    MainWindow& form = s.form();
    // The expected positions are worked out for exactly this panel size, so a changed layout shows
    // here first instead of as a puzzling offset.
    QCOMPARE(busyPanel(form)->size(), QSize(313, 57));
    Snapshot during;
    QTimer::singleShot(0, &form, [&] { during = snapshot(form); });
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QCOMPARE(during.panelPosition, position);
}

// The plain successful path, end to end: one sign-in, one search post, the report written and
// loaded in the view, the number saved in the history file, and the busy state undone.
void TestSearchCommand::searchShowsTheReportAndCloses() {
    SearchFixture s;
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));

    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    QVERIFY(!busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
    const QString page = s.reportPage();
    QVERIFY(page.contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
    QVERIFY(page.contains(QStringLiteral("Информация предоставлена")));
    // The form of the service's page must not reach the report. The two checks above prove the
    // page isn't empty, which would satisfy this line as well.
    QVERIFY(!page.contains(QStringLiteral("name=\"searchForm\"")));
    QCOMPARE(reportView(form)->currentUrl(), QUrl::fromLocalFile(s.fixture.reportPath()));
    // The history file has one number to a line, each ended by a carriage return and a line feed.
    QCOMPARE(ReadFile(s.fixture.historyPath()),
             QByteArray(ServiceDouble::kDomesticItem) + QByteArray("\r\n"));
    // Installed, the package's directory is left as it was.
    const QStringList beside = s.fixture.mode == RunMode::Portable
                                   ? QStringList{"barcod.lst", "temp.html"}
                                   : QStringList();
    QCOMPARE(s.fixture.filesBesideExecutable(), beside);
    QCOMPARE(s.double_.requestsTo("/servlet/user").size(), 1);
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), 1);
}

void TestSearchCommand::searchDrivenByTypingAndEnter() {
    SearchFixture s;
    MainWindow& form = s.form();
    form.show();
    // The test sends real key events to the line edit, so the window is shown and exposed before
    // the focus is set.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLineEdit* line = numberBox(form)->lineEdit();
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("ra123456789cn"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(s.fixture.waitForSearchEnd());

    const auto searches = s.double_.requestsTo("/servlet/track_post_item");
    QCOMPARE(searches.size(), 1);
    QCOMPARE(decodedBarCode(searches.first()), QStringLiteral("RA123456789CN"));
    // Only the history's own entry: Enter itself adds nothing to the drop-down.
    QCOMPARE(numberBox(form)->count(), 1);
    // The entry keeps the small letters as typed, although the post and the report have them in
    // upper case.
    QCOMPARE(numberBox(form)->itemText(0), QStringLiteral("ra123456789cn"));
    QVERIFY(s.reportPage().contains(QStringLiteral("RA123456789CN")));

    // The cookies of the first search go with the sign-in of the next one.
    QTest::mouseClick(searchButton(form), Qt::LeftButton);
    QVERIFY(s.fixture.waitForSearchEnd());
    const auto signIns = s.double_.requestsTo("/servlet/user");
    // Each of the two searches signs in at least once. The first sign-in must carry no cookie at
    // all and the last one the session cookie the service gave out earlier.
    QVERIFY(signIns.size() >= 2);
    QVERIFY(signIns.first().header("Cookie").isNull());
    QVERIFY(signIns.last().header("Cookie").contains("JSESSIONID="));
    // The box now holds the upper-cased number, a second entry beside the typed one.
    QCOMPARE(numberBox(form)->count(), 2);
    // The newest entry stands first. The two numbers differ only in case and still count as
    // separate entries.
    QCOMPARE(numberBox(form)->itemText(0), QStringLiteral("RA123456789CN"));
}

// A sign-in page in answer to a search means the session wasn't accepted. The program then signs
// in and posts once more, hence two requests of each kind, and the second answer becomes the
// report.
void TestSearchCommand::signInPageOnceThenResults() {
    SearchFixture s;
    s.double_.setSignInPageForNextSearches(1);
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QCOMPARE(s.double_.requestsTo("/servlet/user").size(), 2);
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), 2);
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
    QVERIFY(!busyPanel(form)->isVisibleTo(&form));
}

void TestSearchCommand::signInPageTwiceIsARefusedPassword() {
    SearchFixture s;
    // More sign-in pages than the two attempts can use up, so a third attempt would be met with
    // one too and would show in the request count below.
    s.double_.setSignInPageForNextSearches(5);
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    const auto requests = s.double_.requests();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0).path(), QByteArray("/servlet/user"));
    QCOMPARE(requests.at(1).path(), QByteArray("/servlet/track_post_item"));
    QCOMPARE(requests.at(2).path(), QByteArray("/servlet/user"));
    QCOMPARE(requests.at(3).path(), QByteArray("/servlet/track_post_item"));
    // Reported as a failed search, not as an empty report of the sign-in page.
    QCOMPARE(busyText(form)->text(),
             QStringLiteral("Не известная ощибка \nСлужба отслеживания не приняла имя "
                            "пользователя или пароль.\n попробуйте еще раз."));
    // Unlike after a success, the panel stays up, since it now carries the error text; only the
    // wait cursors go.
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QCOMPARE(busyPanel(form)->pos(), QPoint(401 - 156, 235 - 28));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
    QVERIFY(!s.reportWritten());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
}

// The signInFailed column says at which stage the failure comes. That decides both the ending of
// the error text and whether a search post can have reached the service.
void TestSearchCommand::failedPostsShowTheirTexts_data() {
    QTest::addColumn<int>("route"); // -1: nothing listens
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("messagePart");
    QTest::addColumn<bool>("signInFailed");
    // The fault of this row is never applied: with a negative route the test changes the host
    // instead.
    QTest::newRow("unreachable host") << -1 << 0 << QStringLiteral("connect") << true;
    QTest::newRow("500 on the sign-in")
        << int(Route::SignIn) << int(Fault::Status500)
        << QStringLiteral("HTTP/1.1 500 Internal Server Error") << true;
    QTest::newRow("500 on the search")
        << int(Route::Search) << int(Fault::Status500)
        << QStringLiteral("HTTP/1.1 500 Internal Server Error") << false;
    QTest::newRow("sign-in refused")
        << int(Route::SignIn) << int(Fault::Refuse) << QStringLiteral("connect") << true;
    QTest::newRow("search refused")
        << int(Route::Search) << int(Fault::Refuse) << QStringLiteral("connect") << false;
    // Here the request does arrive and only the reply breaks off, so the service counts one
    // search, unlike in the refused row above.
    QTest::newRow("search reset mid-reply")
        << int(Route::Search) << int(Fault::Reset) << QStringLiteral("reset") << false;
}

void TestSearchCommand::failedPostsShowTheirTexts() {
    QFETCH(int, route);
    QFETCH(int, fault);
    QFETCH(QString, messagePart);
    QFETCH(bool, signInFailed);
    SearchFixture s;
    // The host is changed before form() creates the window; otherwise the fault is set on the
    // double, also ahead of the first request.
    if (route < 0)
        s.fixture.services.settings.service.host = UnusedLoopbackHost();
    else
        s.double_.setFault(Route(route), Fault(fault));
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));

    const QString text = busyText(form)->text();
    // The two stages end their texts differently: after a failed sign-in the blank stands before
    // the line break, after a failed search it stands behind it.
    const QString suffix = signInFailed ? QStringLiteral(" \nпопробуйте еще раз.")
                                        : QStringLiteral("\n попробуйте еще раз.");
    QVERIFY2(text.startsWith(QStringLiteral("Не известная ощибка \n")), qPrintable(text));
    QVERIFY2(text.endsWith(suffix), qPrintable(text));
    QVERIFY2(text.contains(messagePart, Qt::CaseInsensitive), qPrintable(text));
    // One line break closes the opening line and another precedes the closing one, so at least two
    // must be there; the message between them may add more.
    QVERIFY(text.count(QLatin1Char('\n')) >= 2);
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QCOMPARE(busyPanel(form)->pos(), QPoint(401 - 156, 235 - 28));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
    QVERIFY(!s.reportWritten());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    // A search post is counted when the sign-in went through and the connection was taken.
    // Status500 and Reset on the search give 1; a refused connection or any failed sign-in gives
    // 0.
    const bool searchReceived = !signInFailed && Fault(fault) != Fault::Refuse;
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), searchReceived ? 1 : 0);
}

// The rows differ in how far the second search gets. If it fails at the sign-in, the earlier
// report stays on view; once the sign-in has been answered, the view is emptied even though no new
// report follows.
void TestSearchCommand::failureOverAShownReport_data() {
    QTest::addColumn<int>("route"); // -1: the service refuses the account
    QTest::addColumn<QString>("messagePart");
    QTest::addColumn<bool>("reportStays");
    QTest::newRow("sign-in fails: the report stays")
        << int(Route::SignIn) << QStringLiteral("500 Internal Server Error") << true;
    QTest::newRow("search fails: the view is emptied")
        << int(Route::Search) << QStringLiteral("500 Internal Server Error") << false;
    QTest::newRow("account refused: the view is emptied")
        << -1 << QStringLiteral("не приняла имя пользователя или пароль") << false;
}

void TestSearchCommand::failureOverAShownReport() {
    QFETCH(int, route);
    QFETCH(QString, messagePart);
    QFETCH(bool, reportStays);
    SearchFixture s;
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // Kept from the first, successful search for the comparison after the second one. The fault is
    // set only after this point, so that the first search can go through.
    const QUrl shown = reportView(form)->currentUrl();
    QVERIFY(shown.isLocalFile());
    const QString firstPage = s.reportPage();
    QVERIFY(firstPage.contains(QLatin1String(ServiceDouble::kDomesticItem)));

    // Two sign-in pages cover both attempts of the second search, which turns them into a refused
    // account. With one page the second attempt would succeed.
    if (route < 0)
        s.double_.setSignInPageForNextSearches(2);
    else
        s.double_.setFault(Route(route), Fault::Status500);
    s.search(QLatin1String(ServiceDouble::kInternationalItem));

    QVERIFY2(busyText(form)->text().contains(messagePart), qPrintable(busyText(form)->text()));
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    // A report on view has a local file address, so an emptied view is recognised by no longer
    // having one.
    if (reportStays)
        QCOMPARE(reportView(form)->currentUrl(), shown);
    else
        QVERIFY(!reportView(form)->currentUrl().isLocalFile());
    // The page on disk is the earlier one: no failure writes a report.
    QCOMPARE(s.reportPage(), firstPage);
}

void TestSearchCommand::serverThatNeverAnswersFailsInTime() {
    SearchFixture s;
    s.double_.setFault(Route::Search, Fault::NoAnswer);
    MainWindow& form = s.form();
    QElapsedTimer timer;
    timer.start();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // elapsed() is in milliseconds; the search may use its whole time limit plus one second for
    // everything around it.
    QVERIFY(timer.elapsed() < s.fixture.services.httpLimits.totalTimeout.count() + 1000);
    // This ending belongs to a failed search post: the sign-in was answered and only the second
    // request hung.
    QVERIFY(busyText(form)->text().endsWith(QStringLiteral("\n попробуйте еще раз.")));
    QVERIFY(noneWaits(form));
}

// The cash-on-delivery request is an extra step after the search itself has succeeded. Its failure
// comes as an error dialog, not as text in the busy panel, and the panel closes as after a
// success, but no report is written.
void TestSearchCommand::failureOfTheCashOnDeliveryRequestStillCloses() {
    SearchFixture s;
    s.double_.setFault(Route::CashOnDelivery, Fault::Status500);
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kCashOnDeliveryItem));

    QCOMPARE(s.double_.requestsTo("/servlet/ESPPTrackingServlet").size(), 1);
    QCOMPARE(s.fixture.dialogs.errors(),
             QStringList{QStringLiteral("HTTP/1.1 500 Internal Server Error")});
    QVERIFY(!s.reportWritten());
    QVERIFY(!busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
}

void TestSearchCommand::failureToWriteTheReportStillCloses() {
    SearchFixture s;
    // A directory where the report file belongs: writing it fails.
    QVERIFY(QDir().mkpath(s.fixture.reportPath()));
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // Just one error with some text is asked for; the wording is left open.
    QCOMPARE(s.fixture.dialogs.errors().size(), 1);
    QVERIFY(!s.fixture.dialogs.errors().first().isEmpty());
    QVERIFY(!busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
}

void TestSearchCommand::invalidNumberKeepsTheReportOnView() {
    SearchFixture s;
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    const QUrl shown = reportView(form)->currentUrl();
    // Makes sure there is a report on view; otherwise comparing the address after the refused
    // number would prove nothing.
    QVERIFY(!shown.isEmpty());
    s.search(QStringLiteral("RA12345"));
    QCOMPARE(s.fixture.dialogs.messages(), QStringList{kWrongNumber});
    QCOMPARE(reportView(form)->currentUrl(), shown);
    // A refused number turns Print off even though the earlier report is still on view.
    QVERIFY(!printButton(form)->isEnabled());
    // Print stays off while the valid number is searched (the view still
    // holds the earlier report), and comes on when the search has ended.
    bool enabledDuringAttempt = true;
    // The flag starts as true, so a probe that never ran fails the test instead of passing it.
    QTimer::singleShot(0, &form, [&] { enabledDuringAttempt = printButton(form)->isEnabled(); });
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QVERIFY(!enabledDuringAttempt);
    QVERIFY(printButton(form)->isEnabled());
}

// Checks that one search at a time holds with a slow service: the event loop keeps turning, but
// input can neither change the number nor start another search until the first has ended.
void TestSearchCommand::secondSearchDuringThePause() {
    SearchFixture s;
    // Holds back each answer for a second, which leaves time for the input below to land while the
    // search is still waiting.
    s.double_.setAnswerDelay(std::chrono::milliseconds(1000));
    MainWindow& form = s.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // While the first search waits on the service the window still answers:
    // a timer runs, and the box takes no keys; Enter and Search start nothing.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(10);
    QLineEdit* line = numberBox(form)->lineEdit();
    numberBox(form)->setEditText(QLatin1String(ServiceDouble::kDomesticItem));
    searchButton(form)->click();
    // The click has returned and the search is still under way, so starting a search doesn't block
    // the caller.
    QVERIFY(s.fixture.search().isSearching());
    // Waits, with the event loop running, until the service has the sign-in. From here on the
    // search is waiting for an answer.
    QTRY_COMPARE(s.double_.requestsTo("/servlet/user").size(), 1);
    QTRY_VERIFY(turns > 0);
    QVERIFY(busyPanel(form)->isVisible());
    QCOMPARE(busyText(form)->text(), QStringLiteral("Ждите... идет поиск."));
    line->setFocus();
    QTest::keyClicks(line, QLatin1String(ServiceDouble::kWarningItem));
    QCOMPARE(line->text(), QLatin1String(ServiceDouble::kDomesticItem));
    QTest::keyClick(line, Qt::Key_Return);
    QTest::mouseClick(searchButton(form), Qt::LeftButton);
    // The search is still running after Enter and the click, so both really came during it and not
    // after its end.
    QVERIFY(s.fixture.search().isSearching());
    QVERIFY(s.fixture.waitForSearchEnd());

    const auto requests = s.double_.requests();
    // One sign-in and one post are exactly one search; a second one started by the input would add
    // requests here.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).path(), QByteArray("/servlet/user"));
    QCOMPARE(requests.at(1).path(), QByteArray("/servlet/track_post_item"));
    QCOMPARE(decodedBarCode(requests.at(1)), QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(s.reportPage().contains(QLatin1String(ServiceDouble::kDomesticItem)));
    QCOMPARE(numberBox(form)->count(), 1);
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    QVERIFY(!busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());

    // Once it has ended, Enter searches again.
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(s.fixture.waitForSearchEnd());
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), 2);
}

// Closing the window in the middle of a request must neither wait for the answer nor leave
// anything behind: no further request, no report and no dialog.
void TestSearchCommand::closingTheWindowCancelsTheSearch() {
    SearchFixture s;
    // A service that would keep the search waiting far longer than allowed.
    s.double_.setAnswerDelay(std::chrono::milliseconds(4000));
    MainWindow& form = s.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    numberBox(form)->setEditText(QLatin1String(ServiceDouble::kDomesticItem));
    searchButton(form)->click();
    // The sign-in has to be on its way before the window closes, or there would be no pending
    // request to cancel.
    QTRY_COMPARE(s.double_.requestsTo("/servlet/user").size(), 1);

    QElapsedTimer clock;
    clock.start();
    form.close();
    // Destroys the window as well, so the reference "form" must not be used after this line. The
    // time is taken over both steps.
    s.fixture.shell.reset();
    // The answer is due only after four seconds, so finishing within one shows that nothing waited
    // for it.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), 0);
    QVERIFY(!s.reportWritten());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
}

// The rows mix numbers that would be refused with ones that would be accepted after trimming and
// upper-casing, sent by Enter or by the Search button.
void TestSearchCommand::inputDuringASearchIsCheckedBeforeItIsPosted_data() {
    QTest::addColumn<QString>("typed"); // into the emptied box while the search runs
    QTest::addColumn<bool>("bySearchButton");
    QTest::newRow("too short, Enter") << QStringLiteral("x") << false;
    QTest::newRow("emptied, Enter") << QString() << false;
    QTest::newRow("too long, Search") << QStringLiteral("145723560123456") << true;
    QTest::newRow("small letters, Enter") << QStringLiteral("rb123456789cn") << false;
    QTest::newRow("small letters in blanks, Search") << QStringLiteral(" ra123456789cn  ") << true;
}

// Holds whichever way the window treats the input, by ignoring it or by starting another search:
// whatever reaches the service must have passed the check for a valid number.
void TestSearchCommand::inputDuringASearchIsCheckedBeforeItIsPosted() {
    QFETCH(QString, typed);
    QFETCH(bool, bySearchButton);
    SearchFixture s;
    // Slow enough that the input surely lands while the search waits.
    s.double_.setAnswerDelay(std::chrono::milliseconds(300));
    MainWindow& form = s.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLineEdit* line = numberBox(form)->lineEdit();
    bool entered = false;
    // Runs inside the search() call below, after it has set the first number and clicked, so this
    // editing hits the box while the search waits.
    QTimer::singleShot(0, &form, [&] {
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, typed);
        if (bySearchButton)
            QTest::mouseClick(searchButton(form), Qt::LeftButton);
        else
            QTest::keyClick(line, Qt::Key_Return);
        entered = true;
    });
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QTRY_VERIFY(entered);
    // If the input did start another search, this waits for it, so that its posts are in the list
    // examined below.
    QVERIFY(s.fixture.waitForSearchEnd());

    // Also contains forms that may not be posted, such as "X" from the row "x"; the length check
    // in the loop rules those out. For " ra123456789cn  " the accepted form is "RA123456789CN".
    const QStringList accepted = {QLatin1String(ServiceDouble::kDomesticItem),
                                  typed.trimmed().toUpper()};
    const auto searches = s.double_.requestsTo("/servlet/track_post_item");
    QVERIFY(!searches.isEmpty());
    for (const auto& search : searches) {
        const QString posted = decodedBarCode(search);
        QVERIFY2(posted.size() == 13 || posted.size() == 14, qPrintable(posted));
        QVERIFY2(accepted.contains(posted), qPrintable(posted));
    }
}

// Without a host the search ends before any request. The panel shows a text of its own that names
// the setting, without the usual opening and closing lines of a failed post.
void TestSearchCommand::missingHost() {
    SearchFixture s;
    s.fixture.services.settings.service.host.clear();
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(
        busyText(form)->text(),
        QStringLiteral("Не задан адрес службы отслеживания (ServiceHost).\nУкажите service/host в "
                       "zelmora.ini\nили переменную ZELMORA_SERVICE_HOST."));
    QVERIFY(busyText(form)->text().contains(QStringLiteral("zelmora.ini")));
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
    // The number was valid, so it goes into the history although the search could not start.
    QCOMPARE(numberBox(form)->itemText(0), QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(s.double_.requests().isEmpty());
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 0);
}

void TestSearchCommand::passwordFromThePrompt() {
    SearchFixture s(false);
    // The answer is queued before the search because the prompt comes up in the middle of it. The
    // second value asks for the password to be remembered.
    s.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(ServiceDouble::kPassword), true});
    MainWindow& form = s.form();
    QCOMPARE(s.store->reads, 0); // never at start-up
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 1);
    // Entries are kept under the login and host joined by an at sign, so another host has an entry
    // of its own.
    QCOMPARE(s.store->entries[QStringLiteral("post@") + s.double_.host()],
             QLatin1String(ServiceDouble::kPassword));
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));

    // Kept for the run: the next search asks nobody.
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 1);
    // The single read belongs to the first search, which looked in the store before asking. The
    // second one took the password already in hand.
    QCOMPARE(s.store->reads, 1);

    // The password shows nowhere.
    const QString password = QLatin1String(ServiceDouble::kPassword);
    for (const auto& shown : s.fixture.dialogs.shown)
        QVERIFY(!shown.text.contains(password) && !shown.title.contains(password));
    QVERIFY(!busyText(form)->text().contains(password));
    QVERIFY(!s.reportPage().contains(password));
}

void TestSearchCommand::cancelledPromptIsAMissingPassword() {
    SearchFixture s(false);
    // No value stands for a cancelled prompt, as opposed to an answer with a password in it.
    s.fixture.dialogs.queuePasswordAnswer(std::nullopt);
    MainWindow& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(
        busyText(form)->text(),
        QStringLiteral("Не задан пароль службы отслеживания (ServicePassword).\nВведите его при "
                       "поиске\nили задайте переменную ZELMORA_SERVICE_PASSWORD."));
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    // As with a missing host, the number is in the history although nothing was sent.
    QCOMPARE(numberBox(form)->itemText(0), QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(s.double_.requests().isEmpty());
    QVERIFY(s.store->entries.empty());

    // Asked again at the next search.
    s.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(ServiceDouble::kPassword), false});
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 2);
    // The password was given without asking to remember it, so it serves this search, which
    // succeeds, but isn't saved.
    QVERIFY(s.store->entries.empty());
    QVERIFY(!busyPanel(form)->isVisibleTo(&form));
    QVERIFY(s.reportWritten());
}

void TestSearchCommand::passwordFromTheKeyring() {
    SearchFixture s(false);
    // The entry is put in before the window exists, under the same login and host key that the
    // program saves to.
    s.store->entries[QStringLiteral("post@") + s.double_.host()] =
        QLatin1String(ServiceDouble::kPassword);
    s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 0);
    // Checks that the stored password is what was sent, not merely that no prompt appeared.
    QVERIFY(s.double_.requestsTo("/servlet/user")
                .first()
                .body.contains(QByteArray("password=") + ServiceDouble::kPassword));
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
}

// A remembered password that the service refuses is removed, as it would otherwise be tried at
// each search and the user never asked. The second half shows the way back: prompt, success, and a
// new entry under the same key.
void TestSearchCommand::refusedRememberedPasswordIsForgotten() {
    SearchFixture s(false);
    const QString entry = QStringLiteral("post@") + s.double_.host();
    s.store->entries[entry] = QStringLiteral("Wrong123");
    s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // Both attempts came back with the sign-in page: the remembered password goes.
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), 2);
    // Exactly one removal, of this entry; the two refused attempts don't remove it twice.
    QCOMPARE(s.store->removed, QStringList{entry});
    QVERIFY(s.store->entries.empty());
    QVERIFY(busyText(s.form())->text().contains(
        QStringLiteral("не приняла имя пользователя или пароль")));
    QVERIFY(!s.reportWritten());

    s.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(ServiceDouble::kPassword), true});
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // The count covers both searches: the one with the remembered password asked nobody, and the
    // prompt came only after that password was forgotten.
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 1);
    QCOMPARE(s.store->entries[entry], QLatin1String(ServiceDouble::kPassword));
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
}

// A password from the settings isn't the program's to forget. After a refusal it is neither
// removed nor replaced by a prompt, and the next search sends it again.
void TestSearchCommand::refusedEnvironmentPasswordStays() {
    SearchFixture s;
    s.fixture.services.settings.service.password = QStringLiteral("Wrong123");
    s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 0);
    QVERIFY(s.store->removed.isEmpty());
    const auto signIns = s.double_.requestsTo("/servlet/user");
    // Two searches of two attempts each. The body of the last sign-in shows that the same password
    // was still in use at the end.
    QCOMPARE(signIns.size(), 4);
    QVERIFY(signIns.last().body.contains("password=Wrong123"));
}

int main(int argc, char* argv[]) {
    // The web view is created after the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The attribute above must be set before this object is constructed, because Qt reads it when
    // the application starts; the web view needs the shared contexts.
    QApplication app(argc, argv);
    TestSearchCommand test;
    // The result becomes the exit code: zero when every test passed, otherwise not zero.
    return QTest::qExec(&test, argc, argv);
}

#include "test_searchcommand.moc"
