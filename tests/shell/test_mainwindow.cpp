/*
 * Tests the main window from its creation to a running main loop: layout, start-up steps, quitting
 * after an update, error boxes, centring and the Enter key. Each test builds its own FormFixture,
 * and the start-up steps run inside create(), so injected services and files on disk must be in
 * place before that call. Dialogs are recorded instead of shown, and the form's own list of steps
 * tells how far start-up got.
 */
#include "common/error.h"
#include "formfixture.h"
#include "report/reportbrowser.h"
#include "update/updatenames.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Answers like RecordingDialogs, but only after running a nested event loop
// for a moment, as a real modal box does: whatever is queued meanwhile is
// delivered inside the box.
class NestedLoopDialogs final : public Dialogs {
public:
    // Each override spins first and records afterwards, so events already queued are delivered
    // before the box counts as answered.
    void message(QWidget* parent, const QString& title, const QString& text) override {
        spin();
        recorded.message(parent, title, text);
    }
    void error(QWidget* parent, const QString& title, const QString& text) override {
        spin();
        recorded.error(parent, title, text);
    }
    std::optional<PasswordAnswer> askPassword(QWidget* parent, const QString& title,
                                              const QString& prompt,
                                              const QString& cannotRemember) override {
        spin();
        return recorded.askPassword(parent, title, prompt, cannotRemember);
    }
    void alert(QWidget* parent, const QString& title, const QString& text) override {
        spin();
        recorded.alert(parent, title, text);
    }

    // The test reads the boxes from here, and loopsRun proves that a nested loop really ran to its
    // end.
    RecordingDialogs recorded;
    int loopsRun = 0;

private:
    // The timer quits only this local loop after 100 ms. An application-wide quit delivered
    // meanwhile would end this loop as well and, with the main loop not yet started, would have no
    // lasting effect.
    void spin() {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        ++loopsRun;
    }
};

// Runs the main loop as the program does; 1 when it had to be ended from
// outside after a few seconds.
int runMainLoopWithin5s(const TForm1& form) {
    // A quit request that gets lost would leave the loop running for good. The timer turns that
    // into exit code 1 after 5000 ms, so callers comparing with 0 fail instead of hanging. As a
    // local object, the timer stops when the function returns.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(5000);
    return RunMessageLoop(&form);
}

// QVERIFY returns from the function it stands in, which is why this helper is void. A failure here
// marks the test as failed but does not stop the caller.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // The rows fit together: the browser starts at y = 49, right under the 49 pixel high
    // Splitter1, and 49 + 382 gives the window height of 431. SpeedButton1 ends at 764 + 23 = 787,
    // the window's right edge. A change to one row usually means a change to its neighbours.
    void controlsAsDeclared_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Splitter1") << "Splitter1" << QRect(0, 0, 787, 49) << ""
                                   << "";
        QTest::newRow("Label1") << "Label1" << QRect(240, 0, 305, 42)
                                << "Введите почтовый идентификатор отправления, 14- символьный для "
                                   "внутрироссийских РПО или 13- символьный для международных РПО."
                                << "";
        QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(764, 27, 23, 22) << ""
                                      << "Печать на принтер по умолчанию";
        QTest::newRow("SpeedButton2") << "SpeedButton2" << QRect(3, 21, 23, 22) << ""
                                      << "Очистить список поиска";
        QTest::newRow("CppWebBrowser1") << "CppWebBrowser1" << QRect(0, 49, 787, 382) << ""
                                        << "";
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(152, 21, 75, 21) << "Поиск"
                                 << "";
        QTest::newRow("StaticText1")
            << "StaticText1" << QRect(3, 2, 224, 17) << "Поиск по почтовому идентификатору"
            << "";
        QTest::newRow("Edit1") << "Edit1" << QRect(27, 21, 122, 21) << ""
                               << "";
        QTest::newRow("Panel1") << "Panel1" << QRect(232, 204, 313, 57) << ""
                                << "";
    }
    void controlsAsDeclared() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        FormFixture fixture;
        TForm1& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Widgets are looked up by object name, so renaming one breaks its row even if the member
        // keeps its name.
        const auto* widget = form.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->toolTip(), hint);
        // Text is compared for labels, push buttons and combo boxes only; for other widget types
        // the text column has no effect.
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            QCOMPARE(label->text(), text);
        else if (const auto* button = qobject_cast<const QPushButton*>(widget))
            QCOMPARE(button->text(), text);
        else if (const auto* box = qobject_cast<const QComboBox*>(widget))
            QCOMPARE(box->currentText(), text);
    }

    void windowAtStart() {
        FormFixture fixture;
        TForm1& form = fixture.create();
        // The global Form1 must point to the form just created; the quit test further down relies
        // on it while create() is still running.
        QCOMPARE(Form1, &form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(787, 431));
        QVERIFY(form.windowTitle().startsWith("ZELMORA"));
        QCOMPARE(form.font().family(), QString("Tahoma"));
        QCOMPARE(form.font().pointSize(), 8);
        // This check means something only once the window is shown, since a child of a hidden
        // window is not visible either.
        QVERIFY(!form.Panel1->isVisible());
        QVERIFY(!form.SpeedButton1->isEnabled());
        QVERIFY(form.SpeedButton2->isEnabled());
        QCOMPARE(form.Label2->text(), QString("Label2"));
        QVERIFY(form.Edit1->isEditable());
        QCOMPARE(form.Edit1->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(form.Edit1->currentText(), QString());
        QCOMPARE(form.Splitter1->cursor().shape(), Qt::SplitVCursor);
        QVERIFY(form.Label1->wordWrap());
        QVERIFY(form.StaticText1->font().bold());
        // Focus arrives with window activation, which may come after exposure, so the comparison
        // is retried.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.BitBtn1));
    }

    void tabOrder() {
        FormFixture fixture;
        TForm1& form = fixture.create();
        // nextInFocusChain() returns a QWidget pointer and QCOMPARE wants both sides of one type,
        // hence the casts.
        QCOMPARE(form.BitBtn1->nextInFocusChain(), static_cast<QWidget*>(form.CppWebBrowser1));
        QCOMPARE(form.CppWebBrowser1->nextInFocusChain(), static_cast<QWidget*>(form.StaticText1));
        QCOMPARE(form.StaticText1->nextInFocusChain(), static_cast<QWidget*>(form.Edit1));
        // The combo box's own line edit sits between it and the panel.
        QWidget* afterEdit = form.Edit1->nextInFocusChain();
        if (afterEdit == form.Edit1->lineEdit())
            afterEdit = afterEdit->nextInFocusChain();
        QCOMPARE(afterEdit, static_cast<QWidget*>(form.Panel1));
    }

    void printButtonStaysFlushRight() {
        FormFixture fixture;
        TForm1& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.resize(1000, 600);
        // The button keeps its width and moves to x = 1000 - 23 = 977. The retry waits for the
        // resize to reach the layout; after that the browser must fill the rest, 600 - 49 = 551
        // high, while Edit1 keeps its place.
        QTRY_COMPARE(form.SpeedButton1->geometry(), QRect(1000 - 23, 27, 23, 22));
        QCOMPARE(form.CppWebBrowser1->geometry(), QRect(0, 49, 1000, 551));
        QCOMPARE(form.Splitter1->width(), 1000);
        QCOMPARE(form.Edit1->geometry(), QRect(27, 21, 122, 21));
    }

    void startupStepsInOrder_data() { AddRunModeRows(); }
    void startupStepsInOrder() {
        QFETCH(RunMode, mode);
        FormFixture fixture(mode);
        TForm1& form = fixture.create();
        const QStringList expected{
            "RemoveReplacementScript", "RunSelfUpdate",      "CentreOnScreen",   "HidePanel",
            "ShowVersionInfo",         "SetHistoryFilePath", "RemoveReportPage", "LoadHistory",
            "CreateDesktopShortcut"};
        // The same nine names are expected in every mode row. A step is listed even when it has
        // nothing to do in that mode, so the list shows order and progress, not effects.
        QCOMPARE(form.startupSteps(), expected);
        QCOMPARE(form.HistoryFilePath, fixture.historyPath());
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    void leftoverFilesRemoved_data() { AddRunModeRows(); }
    void leftoverFilesRemoved() {
        QFETCH(RunMode, mode);
        FormFixture fixture(mode);
        // The replacement script is the self-update's, which only the
        // portable program runs.
        if (mode == RunMode::Portable)
            touch(fixture.appDir() + ReplacementScriptName);
        touch(fixture.reportPath());
        // The history file lies there as a control: start-up must delete the report page and leave
        // this one alone.
        touch(fixture.historyPath());
        fixture.create();
        QVERIFY(!QFile::exists(fixture.appDir() + ReplacementScriptName));
        QVERIFY(!QFile::exists(fixture.reportPath()));
        QVERIFY(QFile::exists(fixture.historyPath()));
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    // A package's directory that its user may write (root, or a copy with the
    // marker): a file named like the update's script there is not the
    // program's to delete.
    void installedKeepsAFileNamedLikeTheUpdateScript() {
        FormFixture fixture(RunMode::Installed);
        // Write permission on the directory lets touch() create the file and would let a deletion
        // succeed too. The file's survival is therefore the program's choice and not a refusal by
        // the file system.
        QVERIFY(QFile::setPermissions(fixture.appDirectory.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        touch(fixture.appDir() + ReplacementScriptName);
        TForm1& form = fixture.create();
        QCOMPARE(form.startupSteps().first(), QString("RemoveReplacementScript"));
        QVERIFY(QFile::exists(fixture.appDir() + ReplacementScriptName));
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    void updateStartedStillRunsTheLaterSteps() {
        FormFixture fixture;
        int quitRequests = 0;
        QStringList stepsAtQuit;
        // Returning true tells the window that an update has started, which must lead to exactly
        // one quit request.
        fixture.services.runSelfUpdate = [] { return true; };
        fixture.services.requestQuit = [&] {
            ++quitRequests;
            // create() has not returned yet when this runs, so the form can be reached only
            // through Form1, which has to be set before the steps begin.
            stepsAtQuit = Form1->startupSteps();
        };
        touch(fixture.appDir() + "temp.html");
        TForm1& form = fixture.create();
        QCOMPARE(quitRequests, 1);
        // Requested by the update step itself, before the window is centred.
        QCOMPARE(stepsAtQuit, (QStringList{"RemoveReplacementScript", "RunSelfUpdate"}));
        QCOMPARE(form.startupSteps().size(), 9);
        QVERIFY(!QFile::exists(fixture.appDir() + "temp.html"));
        QVERIFY(!form.HistoryFilePath.isEmpty());
    }

    void theRealQuitRequestEndsTheLoopOnceItRuns() {
        // Without an injected quit the request waits for the main loop and
        // then ends it.
        FormFixture fixture;
        fixture.services.runSelfUpdate = [] { return true; };
        // An empty function makes the window use its own way of quitting. The request is made
        // inside create(), before any main loop exists, and must still end the loop with 0 when it
        // starts.
        fixture.services.requestQuit = nullptr;
        TForm1& form = fixture.create();
        QCOMPARE(form.startupSteps().size(), 9);
        QCOMPARE(runMainLoopWithin5s(form), 0);
    }

    void quitRequestSurvivesAnErrorBoxBeforeTheLoop() {
        // A history file that cannot be read makes start-up show its error
        // box after the update step asked to quit; the box's own loop runs
        // before the main loop does.
        FormFixture fixture;
        NestedLoopDialogs dialogs;
        fixture.services.dialogs = &dialogs;
        fixture.services.runSelfUpdate = [] { return true; };
        fixture.services.requestQuit = nullptr;
        // A directory under the history file's name makes LoadHistory fail. The order is then: the
        // update step asks to quit, the error box spins its own loop for 100 ms, and only later
        // does the main loop start. A request used up by the box would show as 1 from the 5 second
        // limit.
        QVERIFY(QDir().mkpath(fixture.appDir() + "barcod.lst"));
        TForm1& form = fixture.create();
        QCOMPARE(dialogs.recorded.errors().size(), 1);
        QCOMPARE(dialogs.loopsRun, 1);
        form.show();
        QCOMPARE(runMainLoopWithin5s(form), 0);
    }

    void failingUpdateStepIsShownAndStartupGoesOn_data() {
        QTest::addColumn<bool>("foreignException");
        QTest::newRow("Error") << false;
        QTest::newRow("exception of another type") << true;
    }
    void failingUpdateStepIsShownAndStartupGoesOn() {
        QFETCH(bool, foreignException);
        FormFixture fixture;
        fixture.services.runSelfUpdate = [foreignException]() -> bool {
            if (foreignException)
                throw 42;
            throw Error("Не удается создать файл \"update.sh\"");
        };
        TForm1& form = fixture.create();
        QCOMPARE(fixture.dialogs.errors(),
                 QStringList{foreignException ? QString()
                                              : QString("Не удается создать файл \"update.sh\"")});
        // An exception from the update step is contained within that step, so start-up reaches its
        // last step, unlike a failure in LoadHistory.
        QCOMPARE(form.startupSteps().last(), QString("CreateDesktopShortcut"));
        QCOMPARE(form.HistoryFilePath, fixture.appDir() + "barcod.lst");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.Panel1->isVisible());
    }

    void errorInALaterStepSkipsTheRest() {
        FormFixture fixture;
        // A history file that cannot be read: a directory in its place.
        QVERIFY(QDir().mkpath(fixture.appDir() + "barcod.lst"));
        TForm1& form = fixture.create();
        // The failing step is itself on the list, but CreateDesktopShortcut after it is not. The
        // window must still open.
        QCOMPARE(form.startupSteps().last(), QString("LoadHistory"));
        QCOMPARE(fixture.dialogs.errors().size(), 1);
        QVERIFY(fixture.dialogs.errors().first().contains("barcod.lst"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    void centring_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("position");
        // Screen and window are halved separately with integer division, then subtracted: 1920 / 2
        // - 803 / 2 = 960 - 401 = 559. Halving the difference would give 558, so this row tells
        // the two apart.
        QTest::newRow("full hd") << QSize(1920, 1080) << QSize(803, 470) << QPoint(559, 305);
        QTest::newRow("odd sizes halve separately")
            << QSize(1025, 769) << QSize(801, 471) << QPoint(512 - 400, 384 - 235);
        QTest::newRow("screen smaller than the window")
            << QSize(640, 480) << QSize(803, 470) << QPoint(0, 5);
        QTest::newRow("both clamp to zero") << QSize(320, 200) << QSize(803, 470) << QPoint(0, 0);
    }
    void centring() {
        QFETCH(QSize, screen);
        QFETCH(QSize, outer);
        QFETCH(QPoint, position);
        FormFixture fixture;
        fixture.services.screenSize = [screen] { return screen; };
        fixture.services.outerSize = [outer] { return outer; };
        TForm1& form = fixture.create();
        // The form is not shown here, so no window manager can move it before its position is
        // read.
        QCOMPARE(form.pos(), position);
    }

    void enterRunsTheSearchButOtherKeysDoNot() {
        FormFixture fixture;
        TForm1& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Edit1->setFocus();
        // Blanks count as no number: typing them triggers nothing, and Enter brings the prompt for
        // a number. The empty list afterwards shows that the blank text was not added to the
        // history.
        QTest::keyClicks(form.Edit1, "   ");
        QVERIFY(fixture.dialogs.messages().isEmpty());
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        QCOMPARE(fixture.dialogs.messages(),
                 QStringList{"Введите почтовый идентификатор отправления."});
        QCOMPARE(form.Edit1->count(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
