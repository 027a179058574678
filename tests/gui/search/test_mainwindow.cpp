#include "common/error.h"
#include "formfixture.h"
#include "reportview/reportbrowser.h"
#include "update/updatenames.h"

#include <QAccessible>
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
    bool confirm(QWidget* parent, const QString& title, const QString& text) override {
        spin();
        return recorded.confirm(parent, title, text);
    }
    QString chooseFile(QWidget* parent, FileChoice choice, const QString& title,
                       const QString& filter) override {
        spin();
        return recorded.chooseFile(parent, choice, title, filter);
    }

    RecordingDialogs recorded;
    int loopsRun = 0;

private:
    void spin() {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        ++loopsRun;
    }
};

// Runs the main loop as the program does; 1 when it had to be ended from
// outside after a few seconds.
int runMainLoopWithin5s(const Shell& shell) {
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(5000);
    return RunMessageLoop(&shell);
}

void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void controlsAsDeclared_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::newRow("topBand") << "topBand" << QRect(0, 0, 787, 49) << ""
                                 << "";
        QTest::newRow("hintLabel")
            << "hintLabel" << QRect(240, 0, 305, 42)
            << "Введите почтовый идентификатор отправления, 14- символьный для "
               "внутрироссийских РПО или 13- символьный для международных РПО."
            << "";
        QTest::newRow("printButton") << "printButton" << QRect(764, 27, 23, 22) << ""
                                     << "Печать на принтер по умолчанию";
        QTest::newRow("clearHistoryButton") << "clearHistoryButton" << QRect(3, 21, 23, 22) << ""
                                            << "Очистить список поиска";
        QTest::newRow("reportView") << "reportView" << QRect(0, 49, 787, 382) << ""
                                    << "";
        QTest::newRow("searchButton") << "searchButton" << QRect(152, 21, 75, 21) << "Поиск"
                                      << "";
        QTest::newRow("titleText")
            << "titleText" << QRect(3, 2, 224, 17) << "Поиск по почтовому идентификатору"
            << "";
        QTest::newRow("numberBox") << "numberBox" << QRect(27, 21, 122, 21) << ""
                                   << "";
        QTest::newRow("busyPanel") << "busyPanel" << QRect(232, 204, 313, 57) << ""
                                   << "";
    }
    void controlsAsDeclared() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        FormFixture fixture;
        MainWindow& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto* widget = form.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->toolTip(), hint);
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            QCOMPARE(label->text(), text);
        else if (const auto* button = qobject_cast<const QPushButton*>(widget))
            QCOMPARE(button->text(), text);
        else if (const auto* box = qobject_cast<const QComboBox*>(widget))
            QCOMPARE(box->currentText(), text);
    }

    // The panel's text may carry a service's status line; it is shown as
    // written, never read as markup, wherever the markup stands.
    void busyTextShownAsWritten_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("link on the first line")
            << "<a href=\"http://evil.example/\">HTTP/1.1 500</a>\n попробуйте еще раз.";
        QTest::newRow("markup after the error line")
            << "Не известная ощибка \n<a href=\"http://evil.example/\">x</a><b>500</b>\n "
               "попробуйте еще раз.";
        QTest::newRow("entities and a tag") << "<b>a</b> &amp; &lt;i&gt;";
    }
    void busyTextShownAsWritten() {
        QFETCH(QString, text);
        FormFixture fixture;
        MainWindow& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setPanelText(text);
        QLabel* label = busyText(form);
        QCOMPARE(label->text(), text);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), text);
    }

    void windowAtStart() {
        FormFixture fixture;
        MainWindow& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(787, 431));
        QVERIFY(form.windowTitle().startsWith("ZELMORA"));
        QCOMPARE(form.font().family(), QString("Tahoma"));
        QCOMPARE(form.font().pointSize(), 8);
        QVERIFY(!busyPanel(form)->isVisible());
        QVERIFY(!printButton(form)->isEnabled());
        QVERIFY(clearHistoryButton(form)->isEnabled());
        QCOMPARE(busyText(form)->text(), QString("busyText"));
        QVERIFY(numberBox(form)->isEditable());
        QCOMPARE(numberBox(form)->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(numberBox(form)->currentText(), QString());
        QCOMPARE(topBand(form)->cursor().shape(), Qt::SplitVCursor);
        QVERIFY(hintLabel(form)->wordWrap());
        QVERIFY(titleText(form)->font().bold());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(searchButton(form)));
    }

    void tabOrder() {
        FormFixture fixture;
        MainWindow& form = fixture.create();
        QCOMPARE(searchButton(form)->nextInFocusChain(), static_cast<QWidget*>(reportView(form)));
        QCOMPARE(reportView(form)->nextInFocusChain(), static_cast<QWidget*>(titleText(form)));
        QCOMPARE(titleText(form)->nextInFocusChain(), static_cast<QWidget*>(numberBox(form)));
        // The combo box's own line edit sits between it and the panel.
        QWidget* afterEdit = numberBox(form)->nextInFocusChain();
        if (afterEdit == numberBox(form)->lineEdit())
            afterEdit = afterEdit->nextInFocusChain();
        QCOMPARE(afterEdit, static_cast<QWidget*>(busyPanel(form)));
    }

    void printButtonStaysFlushRight() {
        FormFixture fixture;
        MainWindow& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.resize(1000, 600);
        QTRY_COMPARE(printButton(form)->geometry(), QRect(1000 - 23, 27, 23, 22));
        QCOMPARE(reportView(form)->geometry(), QRect(0, 49, 1000, 551));
        QCOMPARE(topBand(form)->width(), 1000);
        QCOMPARE(numberBox(form)->geometry(), QRect(27, 21, 122, 21));
    }

    void startupStepsInOrder_data() { AddRunModeRows(); }
    void startupStepsInOrder() {
        QFETCH(RunMode, mode);
        FormFixture fixture(mode);
        fixture.create();
        const QStringList expected{
            "RemoveReplacementScript", "RunSelfUpdate",      "CentreOnScreen",   "HidePanel",
            "ShowVersionInfo",         "SetHistoryFilePath", "RemoveReportPage", "LoadHistory",
            "CreateDesktopShortcut"};
        QCOMPARE(fixture.shell->startupSteps(), expected);
        QCOMPARE(fixture.search().historyFilePath(), fixture.historyPath());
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
        QVERIFY(QFile::setPermissions(fixture.appDirectory.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        touch(fixture.appDir() + ReplacementScriptName);
        fixture.create();
        QCOMPARE(fixture.shell->startupSteps().first(), QString("RemoveReplacementScript"));
        QVERIFY(QFile::exists(fixture.appDir() + ReplacementScriptName));
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    void updateStartedStillRunsTheLaterSteps() {
        FormFixture fixture;
        int quitRequests = 0;
        // What the later steps change, as it stood when the quit was requested.
        bool reportPageAtQuit = false;
        bool shortcutAtQuit = true;
        fixture.services.runSelfUpdate = [] { return true; };
        fixture.services.requestQuit = [&] {
            ++quitRequests;
            reportPageAtQuit = QFile::exists(fixture.appDir() + "temp.html");
            shortcutAtQuit = !QDir(fixture.desktopDir()).isEmpty();
        };
        touch(fixture.appDir() + "temp.html");
        fixture.create();
        QCOMPARE(quitRequests, 1);
        // Requested by the update step itself, before the window is centred.
        QVERIFY(reportPageAtQuit);
        QVERIFY(!shortcutAtQuit);
        QCOMPARE(fixture.shell->startupSteps().size(), 9);
        QVERIFY(!QFile::exists(fixture.appDir() + "temp.html"));
        QVERIFY(!fixture.search().historyFilePath().isEmpty());
    }

    void theRealQuitRequestEndsTheLoopOnceItRuns() {
        // Without an injected quit the request waits for the main loop and
        // then ends it.
        FormFixture fixture;
        fixture.services.runSelfUpdate = [] { return true; };
        fixture.services.requestQuit = nullptr;
        fixture.create();
        QCOMPARE(fixture.shell->startupSteps().size(), 9);
        QCOMPARE(runMainLoopWithin5s(*fixture.shell), 0);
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
        QVERIFY(QDir().mkpath(fixture.appDir() + "barcod.lst"));
        MainWindow& form = fixture.create();
        QCOMPARE(dialogs.recorded.errors().size(), 1);
        QCOMPARE(dialogs.loopsRun, 1);
        form.show();
        QCOMPARE(runMainLoopWithin5s(*fixture.shell), 0);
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
        MainWindow& form = fixture.create();
        QCOMPARE(fixture.dialogs.errors(),
                 QStringList{foreignException ? QString()
                                              : QString("Не удается создать файл \"update.sh\"")});
        QCOMPARE(fixture.shell->startupSteps().last(), QString("CreateDesktopShortcut"));
        QCOMPARE(fixture.search().historyFilePath(), fixture.appDir() + "barcod.lst");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!busyPanel(form)->isVisible());
    }

    void errorInALaterStepSkipsTheRest() {
        FormFixture fixture;
        // A history file that cannot be read: a directory in its place.
        QVERIFY(QDir().mkpath(fixture.appDir() + "barcod.lst"));
        MainWindow& form = fixture.create();
        QCOMPARE(fixture.shell->startupSteps().last(), QString("LoadHistory"));
        QCOMPARE(fixture.dialogs.errors().size(), 1);
        QVERIFY(fixture.dialogs.errors().first().contains("barcod.lst"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    void centring_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("position");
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
        MainWindow& form = fixture.create();
        QCOMPARE(form.pos(), position);
    }

    void enterRunsTheSearchButOtherKeysDoNot() {
        FormFixture fixture;
        MainWindow& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        numberBox(form)->setFocus();
        QTest::keyClicks(numberBox(form), "   ");
        QVERIFY(fixture.dialogs.messages().isEmpty());
        QTest::keyClick(numberBox(form), Qt::Key_Return);
        QCOMPARE(fixture.dialogs.messages(),
                 QStringList{"Введите почтовый идентификатор отправления."});
        QCOMPARE(numberBox(form)->count(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
