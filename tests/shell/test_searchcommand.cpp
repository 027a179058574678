// The search command on the main window against the service double: the
// validation, the busy and error states, the attempts, the password sources
// and the report steps it hands the page to. Runs under a real X server
// (xvfb) because showing a report starts Qt WebEngine.

#include "common/apppaths.h"
#include "formfixture.h"
#include "memorypasswordstore.h"
#include "reportview/reportbrowser.h"
#include "servicedouble.h"
#include "shell/searchcommand.h"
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
// Compared whole with the recorded box, so each space and line break counts, including the blank
// before "14-".
const QString kWrongNumber = QStringLiteral(
    "Не верный почтовый идентификатор отправления.\nПочтовый идентификатор должен быть:\n 14- "
    "символьный для внутрироссийских РПО\nили 13- символьный для международных РПО.");

// What the window showed at one moment.
struct Snapshot {
    // Values are copied out, because the search goes on to change the same controls before a test
    // looks at them.
    QString edit;
    QString label;
    bool panelVisible = false;
    QPoint panelPosition;
    // One shape for each widget of searchControls(), in that order.
    QList<Qt::CursorShape> cursors;
};

// The controls expected to carry the wait cursor during a search. snapshot() and noneWaits() share
// this list, so a control added here is checked both while busy and afterwards. Label2 and
// SpeedButton2 are not in it.
QList<QWidget*> searchControls(TForm1& form) {
    return {form.Edit1,  form.Edit1->lineEdit(), form.BitBtn1, form.StaticText1, form.Label1,
            form.Panel1, form.CppWebBrowser1};
}

// Meant to be called from a zero timer while the command is still running; after the click has
// returned it would show the final state instead.
Snapshot snapshot(TForm1& form) {
    Snapshot shot;
    shot.edit = form.Edit1->currentText();
    shot.label = form.Label2->text();
    // isVisibleTo() asks whether the panel would show if the window did. Nearly all tests leave
    // the window hidden, where isVisible() would be false for every child.
    shot.panelVisible = form.Panel1->isVisibleTo(&form);
    shot.panelPosition = form.Panel1->pos();
    for (QWidget* widget : searchControls(form))
        shot.cursors.append(widget->cursor().shape());
    return shot;
}

// Checked after success and failure alike, since each way out of a search has to give all the
// cursors back.
bool noneWaits(TForm1& form) {
    for (QWidget* widget : searchControls(form))
        if (widget->cursor().shape() == Qt::WaitCursor)
            return false;
    return true;
}

// Undoes the form encoding of one field of the posted body. For "barCode=RA+23456789CN" the eight
// characters of the name and the equals sign go and the plus becomes a blank, giving "RA
// 23456789CN". Without such a field the result is a null string.
QString decodedBarCode(const ServiceDouble::Request& search) {
    for (QByteArray field : search.body.split('&'))
        if (field.startsWith("barCode=")) {
            // The plus signs go first: a real plus arrives as %2B and would turn into a blank if
            // the percent decoding came before this.
            field = field.mid(8).replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
        }
    return {};
}

// A window against the double, the password in the environment unless a test says otherwise.
struct SearchFixture {
    // Only the settings are prepared here; no window exists yet. With false the password stays
    // unset, so the command has to turn to the store or the prompt.
    explicit SearchFixture(bool passwordInEnvironment = true) {
        ServiceSettings& service = fixture.services.settings.service;
        service.host = double_.host();
        service.login = QStringLiteral("post");
        if (passwordInEnvironment)
            service.password = QLatin1String(ServiceDouble::kPassword);
        // The test and the command work on one store object, so a test can plant entries and later
        // read what was added or removed.
        fixture.services.passwordStore = store;
        // A fixed size makes the panel's place predictable: 803 / 2 - 313 / 2 = 401 - 156 = 245
        // across and 470 / 2 - 57 / 2 = 235 - 28 = 207 down.
        fixture.services.outerSize = [] { return QSize(803, 470); };
    }

    // The window is built on the first call. Changes to fixture.services, such as another host or
    // outer size, therefore belong before that call.
    TForm1& form() { return fixture.form ? *fixture.form : fixture.create(); }

    // click() runs the connected command directly, so the whole search, its pause included, is
    // over when this returns and the checks need no waiting. A zero timer started beforehand fires
    // inside that pause.
    void search(const QString& typed) {
        form().Edit1->setEditText(typed);
        form().BitBtn1->click();
    }

    // A missing file gives an empty string. A check that the page lacks some text would pass on
    // that, so pair it with one for a text that must be there.
    QString reportPage() const {
        QFile file(fixture.reportPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QStringDecoder("windows-1251").decode(file.readAll());
    }

    // True for a directory of that name as well, so it says nothing in the test that puts a
    // directory in the report's place.
    bool reportWritten() const { return QFile::exists(fixture.reportPath()); }

    // Members are destroyed in reverse order: the window's fixture goes first, while the double it
    // talks to is still alive.
    ServiceDouble double_;
    std::shared_ptr<MemoryPasswordStore> store = std::make_shared<MemoryPasswordStore>();
    FormFixture fixture{CurrentRunMode()};
};

} // namespace

// Qt Test runs the slots in the order declared and feeds each from its _data partner. Every test
// builds its own SearchFixture, so none depends on what an earlier one left in the window or the
// double.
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
    void missingHost();
    void passwordFromThePrompt();
    void cancelledPromptIsAMissingPassword();
    void passwordFromTheKeyring();
    void refusedRememberedPasswordIsForgotten();
    void refusedEnvironmentPasswordStays();
};

// The rows pin down that the length is counted after trimming and that 13 or 14 characters of any
// kind pass: an inner blank and Cyrillic letters are accepted, while 12 and 15 characters are
// refused.
void TestSearchCommand::validation_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QString>("trimmed");
    // The number in capitals as the service receives it, which is also what the box must show
    // during the attempt. Empty for the refused rows, where nothing is sent.
    QTest::addColumn<QString>("posted");

    const QString empty = kEmptyNumber;
    const QString wrong = kWrongNumber;
    QTest::newRow("empty") << QString() << empty << QString() << QString();
    QTest::newRow("only blanks") << QStringLiteral("   \t ") << empty << QString() << QString();
    QTest::newRow("12 characters")
        << QStringLiteral("RA12345678CN") << wrong << QStringLiteral("RA12345678CN") << QString();
    QTest::newRow("15 characters") << QStringLiteral("145723560123456") << wrong
                                   << QStringLiteral("145723560123456") << QString();
    QTest::newRow("13 with an inner blank")
        << QStringLiteral("RA 23456789CN") << QString() << QStringLiteral("RA 23456789CN")
        << QStringLiteral("RA 23456789CN");
    QTest::newRow("14 digits") << QStringLiteral("14572356012345") << QString()
                               << QStringLiteral("14572356012345")
                               << QStringLiteral("14572356012345");
    // 17 characters as typed, 13 once the two blanks at each end are gone. Trimmed and posted
    // forms differ only in case, which tells the history's copy from the box's.
    QTest::newRow("small letters in blanks")
        << QStringLiteral("  rb123456789cn  ") << QString() << QStringLiteral("rb123456789cn")
        << QStringLiteral("RB123456789CN");
    // 13 characters but 17 bytes in UTF-8, so this row fails if the length is taken from the
    // encoded bytes or if only Latin letters are put in capitals.
    QTest::newRow("Cyrillic letters")
        << QStringLiteral("ра123456789ру") << QString() << QStringLiteral("ра123456789ру")
        << QStringLiteral("РА123456789РУ");
}

// Refused rows stop after the message box checks; accepted rows go on to compare the box, the
// request and the history.
void TestSearchCommand::validation() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, trimmed);
    QFETCH(QString, posted);
    SearchFixture s;
    TForm1& form = s.form();
    // Without this the refused rows could not tell a button the command disabled from one that was
    // never enabled.
    form.SpeedButton1->setEnabled(true); // as after an earlier search
    QString duringAttempt;
    // Runs when the command lets events through in its pause. If it never fires, it is dropped
    // with the window, its context object, and so does not touch the local variable later.
    QTimer::singleShot(0, &form, [&] { duringAttempt = form.Edit1->currentText(); });
    s.search(typed);

    if (!message.isEmpty()) {
        // Comparing the whole list also proves that exactly one box appeared.
        QCOMPARE(s.fixture.dialogs.messages(), QStringList{message});
        QCOMPARE(s.fixture.dialogs.shown.first().title, ApplicationTitle());
        // The trimmed text is put back even when the number is refused, but it stays out of the
        // drop-down and nothing is posted.
        QCOMPARE(form.Edit1->currentText(), trimmed);
        QVERIFY(!form.SpeedButton1->isEnabled());
        QCOMPARE(form.Edit1->count(), 0);
        QVERIFY(s.double_.requests().isEmpty());
        QVERIFY(!form.Panel1->isVisibleTo(&form));
        return;
    }
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    QVERIFY(form.SpeedButton1->isEnabled());
    // The capitals are already in the box at the pause, before the first request goes out.
    QCOMPARE(duringAttempt, posted);
    const auto searches = s.double_.requestsTo("/servlet/track_post_item");
    QCOMPARE(searches.size(), 1);
    QCOMPARE(decodedBarCode(searches.first()), posted);
    // The history keeps the number as typed; the box keeps the upper-cased form.
    QCOMPARE(form.Edit1->itemText(0), trimmed);
    QCOMPARE(form.Edit1->currentText(), posted);
}

// The busy state is gone by the time search() returns, so the timer takes its snapshot from inside
// the command's pause.
void TestSearchCommand::busyStateDuringTheAttempt() {
    SearchFixture s;
    TForm1& form = s.form();
    Snapshot during;
    QTimer::singleShot(0, &form, [&] { during = snapshot(form); });
    s.search(QLatin1String(ServiceDouble::kDomesticItem));

    QCOMPARE(during.label, QStringLiteral("Ждите... идет поиск."));
    QVERIFY(during.panelVisible);
    // An empty list would pass this loop; the label check above has already shown that the
    // snapshot was taken.
    for (const Qt::CursorShape shape : during.cursors)
        QCOMPARE(shape, Qt::WaitCursor);
    // Other controls keep theirs.
    QVERIFY(form.SpeedButton2->cursor().shape() != Qt::WaitCursor);
}

void TestSearchCommand::panelIsCentredOnTheOuterSize_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("position");
    // Panel 313 x 57: each half truncated separately.
    QTest::newRow("odd sizes") << QSize(1001, 701) << QPoint(500 - 156, 350 - 28);
    // The row that tells the two ways of rounding apart: 470 / 2 - 57 / 2 is 235 - 28 = 207, while
    // (470 - 57) / 2 would give 206. In the other rows both ways agree.
    QTest::newRow("frame included") << QSize(803, 470) << QPoint(401 - 156, 235 - 28);
    // 200 / 2 - 156 = -56 and 40 / 2 - 28 = -8: the panel may start outside the window.
    QTest::newRow("smaller than the panel, not clamped") << QSize(200, 40) << QPoint(-56, -8);
}

void TestSearchCommand::panelIsCentredOnTheOuterSize() {
    QFETCH(QSize, outer);
    QFETCH(QPoint, position);
    SearchFixture s;
    // Replaces the fixture's 803 x 470 before the window is built.
    s.fixture.services.outerSize = [outer] { return outer; };
    TForm1& form = s.form();
    // The expected positions are worked out from this size, so a changed panel fails here first
    // and not as a puzzling offset.
    QCOMPARE(form.Panel1->size(), QSize(313, 57));
    Snapshot during;
    QTimer::singleShot(0, &form, [&] { during = snapshot(form); });
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QCOMPARE(during.panelPosition, position);
}

// The plain successful path: one sign-in, one search, the page written to disk and loaded from
// there, the number saved in the history file and the panel closed.
void TestSearchCommand::searchShowsTheReportAndCloses() {
    SearchFixture s;
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));

    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    QVERIFY(!form.Panel1->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(form.SpeedButton1->isEnabled());
    const QString page = s.reportPage();
    QVERIFY(page.contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
    QVERIFY(page.contains(QStringLiteral("Информация предоставлена")));
    // The search form of the service's page must not reach the report.
    QVERIFY(!page.contains(QStringLiteral("name=\"searchForm\"")));
    QCOMPARE(form.CppWebBrowser1->currentUrl(), QUrl::fromLocalFile(s.fixture.reportPath()));
    // The history file is compared byte by byte, including the carriage return and line feed after
    // the number.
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

// Takes the real input path instead of search(). The window has to be shown, exposed and focused
// here, because key events go to the line edit as they would from a user.
void TestSearchCommand::searchDrivenByTypingAndEnter() {
    SearchFixture s;
    TForm1& form = s.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Enter in an editable combo box normally inserts the text as an item by itself; the count of
    // 1 below shows that this does not happen on top of the history's entry.
    QLineEdit* line = form.Edit1->lineEdit();
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("ra123456789cn"));
    QTest::keyClick(line, Qt::Key_Return);

    const auto searches = s.double_.requestsTo("/servlet/track_post_item");
    QCOMPARE(searches.size(), 1);
    QCOMPARE(decodedBarCode(searches.first()), QStringLiteral("RA123456789CN"));
    // Only the history's own entry: Enter itself adds nothing to the drop-down.
    QCOMPARE(form.Edit1->count(), 1);
    QCOMPARE(form.Edit1->itemText(0), QStringLiteral("ra123456789cn"));
    QVERIFY(s.reportPage().contains(QStringLiteral("RA123456789CN")));

    // The cookies of the first search go with the sign-in of the next one.
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    const auto signIns = s.double_.requestsTo("/servlet/user");
    QVERIFY(signIns.size() >= 2);
    // The first sign-in has no earlier reply to take a cookie from, so the header must be absent
    // and not just empty.
    QVERIFY(signIns.first().header("Cookie").isNull());
    QVERIFY(signIns.last().header("Cookie").contains("JSESSIONID="));
    // The box now holds the upper-cased number, a second entry beside the typed one.
    QCOMPARE(form.Edit1->count(), 2);
    // The newest entry stands first. The two entries differ only in case and are kept as separate
    // numbers.
    QCOMPARE(form.Edit1->itemText(0), QStringLiteral("RA123456789CN"));
}

// A sign-in page in answer to the search is not yet a failure: the command signs in again and
// repeats the search, hence two requests of each kind.
void TestSearchCommand::signInPageOnceThenResults() {
    SearchFixture s;
    s.double_.setSignInPageForNextSearches(1);
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QCOMPARE(s.double_.requestsTo("/servlet/user").size(), 2);
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), 2);
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
    QVERIFY(!form.Panel1->isVisibleTo(&form));
}

void TestSearchCommand::signInPageTwiceIsARefusedPassword() {
    SearchFixture s;
    // More than the two attempts the command makes, so that a third would meet the same page and
    // show up as extra requests below.
    s.double_.setSignInPageForNextSearches(5);
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    const auto requests = s.double_.requests();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0).path(), QByteArray("/servlet/user"));
    QCOMPARE(requests.at(1).path(), QByteArray("/servlet/track_post_item"));
    QCOMPARE(requests.at(2).path(), QByteArray("/servlet/user"));
    QCOMPARE(requests.at(3).path(), QByteArray("/servlet/track_post_item"));
    // Reported as a failed search, not as an empty report of the sign-in page.
    QCOMPARE(form.Label2->text(),
             QStringLiteral("Не известная ощибка \nСлужба отслеживания не приняла имя "
                            "пользователя или пароль.\n попробуйте еще раз."));
    QVERIFY(form.Panel1->isVisibleTo(&form));
    // The panel keeps its centred place, (245, 207), when it stays open with the failure text.
    QCOMPARE(form.Panel1->pos(), QPoint(401 - 156, 235 - 28));
    QVERIFY(noneWaits(form));
    QVERIFY(form.SpeedButton1->isEnabled());
    QVERIFY(!s.reportWritten());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
}

// Each row breaks one of the two posts. signInFailed tells which one, and with it the ending of
// the text and whether a search request may have arrived. The fault column is not used when the
// route is -1.
void TestSearchCommand::failedPostsShowTheirTexts_data() {
    QTest::addColumn<int>("route"); // -1: nothing listens
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("messagePart");
    QTest::addColumn<bool>("signInFailed");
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
    QTest::newRow("search reset mid-reply")
        << int(Route::Search) << int(Fault::Reset) << QStringLiteral("reset") << false;
}

void TestSearchCommand::failedPostsShowTheirTexts() {
    QFETCH(int, route);
    QFETCH(int, fault);
    QFETCH(QString, messagePart);
    QFETCH(bool, signInFailed);
    SearchFixture s;
    // The settings are changed before s.form() builds the window.
    if (route < 0)
        s.fixture.services.settings.service.host = UnusedLoopbackHost();
    else
        s.double_.setFault(Route(route), Fault(fault));
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));

    const QString text = form.Label2->text();
    // The two endings differ in where the blank stands: before the line break after a failed
    // sign-in, behind it after a failed search.
    const QString suffix = signInFailed ? QStringLiteral(" \nпопробуйте еще раз.")
                                        : QStringLiteral("\n попробуйте еще раз.");
    QVERIFY2(text.startsWith(QStringLiteral("Не известная ощибка \n")), qPrintable(text));
    QVERIFY2(text.endsWith(suffix), qPrintable(text));
    QVERIFY2(text.contains(messagePart, Qt::CaseInsensitive), qPrintable(text));
    // One break follows the heading and one precedes the last line; the error's own text stands
    // between them.
    QVERIFY(text.count(QLatin1Char('\n')) >= 2);
    QVERIFY(form.Panel1->isVisibleTo(&form));
    QCOMPARE(form.Panel1->pos(), QPoint(401 - 156, 235 - 28));
    QVERIFY(noneWaits(form));
    QVERIFY(form.SpeedButton1->isEnabled());
    QVERIFY(!s.reportWritten());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    // A refused connection leaves no request to record, whereas the 500 reply and the reset come
    // after the search has arrived. Those two rows expect exactly 1, which also shows that a
    // failed post is not repeated as a sign-in page is.
    const bool searchReceived = !signInFailed && Fault(fault) != Fault::Refuse;
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), searchReceived ? 1 : 0);
}

// The old report stays on view if the new search fails at the sign-in; once the search itself has
// been sent, the view is emptied.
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

// The first search must succeed, so the fault is set between the two. The second uses another
// number, which lets the last comparison notice if the file was overwritten.
void TestSearchCommand::failureOverAShownReport() {
    QFETCH(int, route);
    QFETCH(QString, messagePart);
    QFETCH(bool, reportStays);
    SearchFixture s;
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    const QUrl shown = form.CppWebBrowser1->currentUrl();
    QVERIFY(shown.isLocalFile());
    const QString firstPage = s.reportPage();
    QVERIFY(firstPage.contains(QLatin1String(ServiceDouble::kDomesticItem)));

    // Two pages cover both attempts of the next search, which is what turns them into a refused
    // account.
    if (route < 0)
        s.double_.setSignInPageForNextSearches(2);
    else
        s.double_.setFault(Route(route), Fault::Status500);
    s.search(QLatin1String(ServiceDouble::kInternationalItem));

    QVERIFY2(form.Label2->text().contains(messagePart), qPrintable(form.Label2->text()));
    QVERIFY(form.Panel1->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    if (reportStays)
        QCOMPARE(form.CppWebBrowser1->currentUrl(), shown);
    else
        QVERIFY(!form.CppWebBrowser1->currentUrl().isLocalFile());
    // The page on disk is the earlier one: no failure writes a report.
    QCOMPARE(s.reportPage(), firstPage);
}

void TestSearchCommand::serverThatNeverAnswersFailsInTime() {
    SearchFixture s;
    s.double_.setFault(Route::Search, Fault::NoAnswer);
    TForm1& form = s.form();
    QElapsedTimer timer;
    timer.start();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // The limit is in milliseconds, with one second allowed for everything besides the waiting,
    // such as the sign-in before it.
    QVERIFY(timer.elapsed() < s.fixture.services.httpLimits.totalTimeout.count() + 1000);
    // This ending belongs to a failed search, so the sign-in had gone through.
    QVERIFY(form.Label2->text().endsWith(QStringLiteral("\n попробуйте еще раз.")));
    QVERIFY(noneWaits(form));
}

// This item needs a further request after the search. Its failure goes to an error box and not to
// Label2, the panel closes, and no report is written, not even one from the results already
// received.
void TestSearchCommand::failureOfTheCashOnDeliveryRequestStillCloses() {
    SearchFixture s;
    s.double_.setFault(Route::CashOnDelivery, Fault::Status500);
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kCashOnDeliveryItem));

    QCOMPARE(s.double_.requestsTo("/servlet/ESPPTrackingServlet").size(), 1);
    QCOMPARE(s.fixture.dialogs.errors(),
             QStringList{QStringLiteral("HTTP/1.1 500 Internal Server Error")});
    QVERIFY(!s.reportWritten());
    QVERIFY(!form.Panel1->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(form.SpeedButton1->isEnabled());
}

void TestSearchCommand::failureToWriteTheReportStillCloses() {
    SearchFixture s;
    // A directory where the report file belongs: writing it fails.
    QVERIFY(QDir().mkpath(s.fixture.reportPath()));
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // The wording of the error is left open; there must be exactly one box and it must not be
    // empty.
    QCOMPARE(s.fixture.dialogs.errors().size(), 1);
    QVERIFY(!s.fixture.dialogs.errors().first().isEmpty());
    QVERIFY(!form.Panel1->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(form.SpeedButton1->isEnabled());
}

// A refused number ends the command before it touches the view, yet it does disable Print,
// although the earlier report can still be seen.
void TestSearchCommand::invalidNumberKeepsTheReportOnView() {
    SearchFixture s;
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    const QUrl shown = form.CppWebBrowser1->currentUrl();
    // Guards the comparison below, which would also hold between two empty addresses.
    QVERIFY(!shown.isEmpty());
    s.search(QStringLiteral("RA12345"));
    QCOMPARE(s.fixture.dialogs.messages(), QStringList{kWrongNumber});
    QCOMPARE(form.CppWebBrowser1->currentUrl(), shown);
    QVERIFY(!form.SpeedButton1->isEnabled());
    // A valid number enables Print again before any request is answered.
    bool enabledDuringAttempt = false;
    // Started after the refused search, so that it fires in the pause of the valid one.
    QTimer::singleShot(0, &form, [&] { enabledDuringAttempt = form.SpeedButton1->isEnabled(); });
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QVERIFY(enabledDuringAttempt);
}

// The pause lets events through, so a second click can run the command inside itself. The outer
// call must then finish properly with whatever the inner one left in the box.
void TestSearchCommand::secondSearchDuringThePause() {
    SearchFixture s;
    TForm1& form = s.form();
    bool nestedDone = false;
    QTimer::singleShot(0, &form, [&] {
        // Input waiting at the pause starts a whole search inside the first.
        s.search(QLatin1String(ServiceDouble::kWarningItem));
        nestedDone = true;
    });
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(nestedDone);

    const auto requests = s.double_.requests();
    // Two requests for each search and none repeated. Both searches post the same number, because
    // the outer one reads the box after the pause.
    QCOMPARE(requests.size(), 4);
    // The second search ran to its end before the first signed in.
    QCOMPARE(requests.at(0).path(), QByteArray("/servlet/user"));
    QCOMPARE(requests.at(1).path(), QByteArray("/servlet/track_post_item"));
    QCOMPARE(requests.at(2).path(), QByteArray("/servlet/user"));
    QCOMPARE(requests.at(3).path(), QByteArray("/servlet/track_post_item"));
    QCOMPARE(decodedBarCode(requests.at(1)), QLatin1String(ServiceDouble::kWarningItem));
    // The first goes on with the number the box now holds, and its report comes last.
    QCOMPARE(decodedBarCode(requests.at(3)), form.Edit1->currentText());
    QVERIFY(s.reportPage().contains(form.Edit1->currentText()));
    // The outer search put its number in the history before the pause, so the inner one's entry
    // lands above it.
    QCOMPARE(form.Edit1->itemText(0), QLatin1String(ServiceDouble::kWarningItem));
    QCOMPARE(form.Edit1->itemText(1), QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(!form.Panel1->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(form.SpeedButton1->isEnabled());
}

void TestSearchCommand::missingHost() {
    SearchFixture s;
    s.fixture.services.settings.service.host.clear();
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(
        form.Label2->text(),
        QStringLiteral("Не задан адрес службы отслеживания (ServiceHost).\nУкажите service/host в "
                       "zelmora.ini\nили переменную ZELMORA_SERVICE_HOST."));
    QVERIFY(form.Label2->text().contains(QStringLiteral("zelmora.ini")));
    QVERIFY(form.Panel1->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(form.SpeedButton1->isEnabled());
    // The number enters the history before the settings are found wanting, so the user need not
    // type it again.
    QCOMPARE(form.Edit1->itemText(0), QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(s.double_.requests().isEmpty());
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 0);
}

void TestSearchCommand::passwordFromThePrompt() {
    SearchFixture s(false);
    // The flag asks for the password to be remembered, which is why the store holds it afterwards.
    s.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(ServiceDouble::kPassword), true});
    TForm1& form = s.form();
    QCOMPARE(s.store->reads, 0); // never at start-up
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 1);
    // Entries are filed under the login and the host together, so another account or service has
    // its own.
    QCOMPARE(s.store->entries[QStringLiteral("post@") + s.double_.host()],
             QLatin1String(ServiceDouble::kPassword));
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));

    // Kept for the run: the next search asks nobody.
    s.search(QLatin1String(ServiceDouble::kInternationalItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 1);
    // The store was read once, before the prompt, and not again for the second search: the
    // password in memory is used first.
    QCOMPARE(s.store->reads, 1);

    // The password shows nowhere.
    const QString password = QLatin1String(ServiceDouble::kPassword);
    for (const auto& shown : s.fixture.dialogs.shown)
        QVERIFY(!shown.text.contains(password) && !shown.title.contains(password));
    QVERIFY(!form.Label2->text().contains(password));
    QVERIFY(!s.reportPage().contains(password));
}

void TestSearchCommand::cancelledPromptIsAMissingPassword() {
    SearchFixture s(false);
    // An empty optional stands for the cancelled prompt.
    s.fixture.dialogs.queuePasswordAnswer(std::nullopt);
    TForm1& form = s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(
        form.Label2->text(),
        QStringLiteral("Не задан пароль службы отслеживания (ServicePassword).\nВведите его при "
                       "поиске\nили задайте переменную ZELMORA_SERVICE_PASSWORD."));
    QVERIFY(form.Panel1->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QCOMPARE(form.Edit1->itemText(0), QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(s.double_.requests().isEmpty());
    QVERIFY(s.store->entries.empty());

    // Asked again at the next search.
    s.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(ServiceDouble::kPassword), false});
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 2);
    QVERIFY(s.store->entries.empty());
    QVERIFY(!form.Panel1->isVisibleTo(&form));
    QVERIFY(s.reportWritten());
}

void TestSearchCommand::passwordFromTheKeyring() {
    SearchFixture s(false);
    s.store->entries[QStringLiteral("post@") + s.double_.host()] =
        QLatin1String(ServiceDouble::kPassword);
    s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 0);
    // The plain text is looked for in an encoded body, so this holds as long as the double's
    // password has no characters that form encoding changes.
    QVERIFY(s.double_.requestsTo("/servlet/user")
                .first()
                .body.contains(QByteArray("password=") + ServiceDouble::kPassword));
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
}

// A remembered password the service refuses would fail every later search without the user being
// asked, so it must leave both the store and the memory of this run.
void TestSearchCommand::refusedRememberedPasswordIsForgotten() {
    SearchFixture s(false);
    const QString entry = QStringLiteral("post@") + s.double_.host();
    s.store->entries[entry] = QStringLiteral("Wrong123");
    s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // Both attempts came back with the sign-in page: the remembered password goes.
    QCOMPARE(s.double_.requestsTo("/servlet/track_post_item").size(), 2);
    QCOMPARE(s.store->removed, QStringList{entry});
    QVERIFY(s.store->entries.empty());
    QVERIFY(
        s.form().Label2->text().contains(QStringLiteral("не приняла имя пользователя или пароль")));
    QVERIFY(!s.reportWritten());

    s.fixture.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(ServiceDouble::kPassword), true});
    // The prompt returns here because the refused password is gone, and the new one takes its
    // place under the same entry.
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 1);
    QCOMPARE(s.store->entries[entry], QLatin1String(ServiceDouble::kPassword));
    QVERIFY(s.reportPage().contains(QStringLiteral("РЕЗУЛЬТАТЫ ПОИСКА")));
}

void TestSearchCommand::refusedEnvironmentPasswordStays() {
    SearchFixture s;
    // Overrides what the fixture's constructor set, before the window is built.
    s.fixture.services.settings.service.password = QStringLiteral("Wrong123");
    s.form();
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    // The second search shows that the refusal changed nothing: it tries the same password again
    // without asking.
    s.search(QLatin1String(ServiceDouble::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), 0);
    QVERIFY(s.store->removed.isEmpty());
    const auto signIns = s.double_.requestsTo("/servlet/user");
    // Two searches with two attempts each.
    QCOMPARE(signIns.size(), 4);
    QVERIFY(signIns.last().body.contains("password=Wrong123"));
}

// Qt WebEngine needs shared OpenGL contexts, and the attribute has to be set before the
// application object is constructed.
int main(int argc, char* argv[]) {
    // The web view is created after the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSearchCommand test;
    // The exit code is the number of failed tests, so zero means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_searchcommand.moc"
