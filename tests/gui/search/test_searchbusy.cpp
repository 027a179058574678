// The main window while a search waits on the service, under the offscreen
// platform: what it takes and what it refuses, and how it comes back. The
// searches here end without a report, so no web engine is started.

#include "formfixture.h"
#include "servicedouble.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// A shown window against the double, whose sign-in answers slowly and fails.
struct BusyFixture {
    BusyFixture() {
        ServiceSettings& service = fixture.services.settings.service;
        service.host = double_.host();
        service.login = QLatin1String(ServiceDouble::kLogin);
        service.password = QLatin1String(ServiceDouble::kPassword);
        double_.setAnswerDelay(std::chrono::milliseconds(1000));
        double_.setFault(ServiceDouble::Route::SignIn, ServiceDouble::Fault::Status500);
    }

    MainWindow& shownWindow() {
        MainWindow& window = fixture.create();
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the window did not become active");
        return window;
    }

    ServiceDouble double_;
    FormFixture fixture;
};

const QString kItem = QString::fromLatin1(ServiceDouble::kDomesticItem);
const QString kOther = QString::fromLatin1(ServiceDouble::kInternationalItem);

} // namespace

class TestSearchBusy : public QObject {
    Q_OBJECT

private slots:
    void busyWindowTakesNoInput_data();
    void busyWindowTakesNoInput();
};

void TestSearchBusy::busyWindowTakesNoInput_data() {
    QTest::addColumn<bool>("printBefore"); // a report was on view before this search
    QTest::newRow("after an earlier report") << true;
    QTest::newRow("first search") << false;
}

void TestSearchBusy::busyWindowTakesNoInput() {
    QFETCH(bool, printBefore);
    BusyFixture f;
    MainWindow& form = f.shownWindow();
    form.setPrintEnabled(printBefore);
    form.showHistory({kOther}, QString());
    QLineEdit* line = numberBox(form)->lineEdit();
    QSignalSpy searches(&form, &MainWindow::searchRequested);
    QSignalSpy prints(&form, &MainWindow::printRequested);

    line->setFocus();
    QTest::keyClicks(line, kItem);
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(searches.size(), 1);
    QVERIFY(f.fixture.search().isSearching());

    // Nothing of the window starts a second search or prints the last report.
    QVERIFY(!printButton(form)->isEnabled());
    QVERIFY(!searchButton(form)->isEnabled());
    QVERIFY(!clearHistoryButton(form)->isEnabled());
    QVERIFY(line->isReadOnly());
    QTest::mouseClick(printButton(form), Qt::LeftButton);
    QTest::mouseClick(searchButton(form), Qt::LeftButton);
    line->setFocus();
    QTest::keyClick(line, Qt::Key_Return);
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, QStringLiteral("x"));
    // Nor does the history list change the number on view.
    QTest::keyClick(line, Qt::Key_Down);
    QTest::keyClick(line, Qt::Key_Up);
    QCOMPARE(searches.size(), 1);
    QCOMPARE(prints.size(), 0);
    QCOMPARE(numberBox(form)->currentText(), kItem);

    QVERIFY(f.fixture.waitForSearchEnd());
    QCOMPARE(f.double_.requests().size(), 1);
    // Back as a search leaves it: Print on (the number was valid), the box
    // editable and holding the focus.
    QVERIFY(busyText(form)->text().contains(QStringLiteral("500 Internal Server Error")));
    QVERIFY(printButton(form)->isEnabled());
    QVERIFY(searchButton(form)->isEnabled());
    QVERIFY(clearHistoryButton(form)->isEnabled());
    QVERIFY(!line->isReadOnly());
    QTRY_VERIFY(line->hasFocus());
    QTest::keyClick(line, Qt::Key_Backspace);
    QCOMPARE(numberBox(form)->currentText(), kItem.chopped(1));
    QTest::mouseClick(printButton(form), Qt::LeftButton);
    QCOMPARE(prints.size(), 1);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TestSearchBusy test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_searchbusy.moc"
