// The warning mark beside the number box: when it shows, what it says, and
// that it changes nothing else of the window.

#include "formfixture.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// The mark carries this tooltip even while it is hidden, as shownOnlyForAWrongCheckDigit compares
// it in every row.
const QString kHint = QStringLiteral("Контрольная цифра не сходится: проверьте номер.");
// Only the start of the message is fixed here; the rest may change without breaking the test.
const QString kMissingHostStart = QStringLiteral("Не задан адрес службы отслеживания");

// Finds the mark by its object name and gives null when there is none, which is why the tests
// verify the pointer before using it.
QLabel* markOf(MainWindow& form) {
    return form.findChild<QLabel*>(QStringLiteral("CheckDigitMark"));
}

// Sends the characters one by one, as a user does, so the mark is updated for every half-typed
// text on the way. The checks that follow see the state after the last key.
void typeInto(MainWindow& form, const QString& text) {
    numberBox(form)->lineEdit()->clear();
    QTest::keyClicks(numberBox(form)->lineEdit(), text);
}

} // namespace

class TestCheckDigitMark : public QObject {
    Q_OBJECT

private slots:
    void shownOnlyForAWrongCheckDigit_data();
    void shownOnlyForAWrongCheckDigit();
    void followsEveryChangeOfTheText();
    void sitsInsideTheBoxBesideTheText();
    void searchRunsWhateverTheMarkShows_data();
    void searchRunsWhateverTheMarkShows();
};

// S10 weighs the eight digits by 8, 6, 4, 2, 3, 5, 9, 7. For 12345678 the sum is 204, the
// remainder by 11 is 6, and 11 - 6 = 5: RA123456785CN holds and a final 9 does not.
void TestCheckDigitMark::shownOnlyForAWrongCheckDigit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("shown");
    QTest::newRow("empty box") << "" << false;
    QTest::newRow("S10, digit holds") << "RA123456785CN" << false;
    QTest::newRow("S10, digit wrong") << "RA123456789CN" << true;
    // Blanks around the number and small letters must not hide a wrong digit; both are set aside
    // for the check.
    QTest::newRow("S10 in small letters with blanks, wrong") << "  ra123456789cn  " << true;
    QTest::newRow("S10 in small letters, holds") << "ra123456785cn" << false;
    QTest::newRow("domestic, digit holds") << "12345678901231" << false;
    QTest::newRow("domestic, digit wrong") << "12345678901234" << true;
    QTest::newRow("half typed") << "RA1234" << false;
    // One digit fewer or more than the 14 of a domestic number leaves nothing to check, so the
    // mark stays hidden.
    QTest::newRow("13 digits: no shape") << "1234567890124" << false;
    QTest::newRow("15 digits: no shape") << "123456789012345" << false;
    // The length of 13 is right, but a blank stands where a digit belongs; inner blanks are not
    // removed.
    QTest::newRow("inner blank: no shape") << "RA 23456789CN" << false;
}

void TestCheckDigitMark::shownOnlyForAWrongCheckDigit() {
    QFETCH(QString, typed);
    QFETCH(bool, shown);
    FormFixture fixture;
    MainWindow& form = fixture.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLabel* mark = markOf(form);
    QVERIFY(mark);
    // Looked at before typing, so that a mark visible from the start cannot pass for one that
    // typing brought up.
    QVERIFY(!mark->isVisible());

    typeInto(form, typed);
    QCOMPARE(mark->isVisible(), shown);
    QCOMPARE(mark->toolTip(), kHint);
    QVERIFY(fixture.dialogs.shown.isEmpty());
}

void TestCheckDigitMark::followsEveryChangeOfTheText() {
    FormFixture fixture;
    MainWindow& form = fixture.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLabel* mark = markOf(form);
    QVERIFY(mark);

    typeInto(form, QStringLiteral("RA123456789CN"));
    QVERIFY(mark->isVisible());
    // Corrected by hand: the wrong digit replaced by the right one.
    QLineEdit* line = numberBox(form)->lineEdit();
    // Position 11 is just behind the ninth digit: two letters and nine digits. Backspace removes
    // that digit and the 5 typed next takes its place before "CN".
    line->setCursorPosition(11);
    QTest::keyClick(line, Qt::Key_Backspace);
    QVERIFY(!mark->isVisible()); // 12 characters: no shape
    QTest::keyClicks(line, QStringLiteral("5"));
    QCOMPARE(numberBox(form)->currentText(), QStringLiteral("RA123456785CN"));
    QVERIFY(!mark->isVisible());

    // Text put in by the program (a pick from the history) is checked too.
    numberBox(form)->addItem(QStringLiteral("12345678901234"));
    // Picking an entry changes the text without any key press, so a check tied to the keyboard
    // alone would miss it.
    numberBox(form)->setCurrentIndex(0);
    QVERIFY(mark->isVisible());
    numberBox(form)->setEditText(QString());
    QVERIFY(!mark->isVisible());
}

void TestCheckDigitMark::sitsInsideTheBoxBesideTheText() {
    FormFixture fixture;
    MainWindow& form = fixture.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLabel* mark = markOf(form);
    QVERIFY(mark);
    QLineEdit* line = numberBox(form)->lineEdit();
    // The starting value; the same 0 must come back when the mark goes away at the end.
    QCOMPARE(line->textMargins().right(), 0);

    typeInto(form, QStringLiteral("12345678901234"));
    QVERIFY(mark->isVisible());
    // The mark's position is relative to its parent, so it is mapped to the form before it is
    // compared with the box, whose geometry is in the form's coordinates.
    const QRect onForm(mark->mapTo(&form, QPoint(0, 0)), mark->size());
    QVERIFY2(numberBox(form)->geometry().contains(onForm), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                          .arg(onForm.x())
                                                                          .arg(onForm.y())
                                                                          .arg(onForm.width())
                                                                          .arg(onForm.height())));
    // The text ends before the mark begins, so no digit hides under it.
    QVERIFY(line->textMargins().right() >= mark->width());
    QVERIFY(mark->x() >= line->width() - line->textMargins().right());
    // Nothing of the window moved for it.
    QCOMPARE(numberBox(form)->geometry(), QRect(27, 21, 122, 21));
    QCOMPARE(searchButton(form)->geometry(), QRect(152, 21, 75, 21));
    // The mark takes no focus, so the Tab key does not stop at it.
    QCOMPARE(mark->focusPolicy(), Qt::NoFocus);

    typeInto(form, QStringLiteral("12345678901231"));
    QVERIFY(!mark->isVisible());
    QCOMPARE(line->textMargins().right(), 0);
}

void TestCheckDigitMark::searchRunsWhateverTheMarkShows_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("wrong digit, Enter") << "RA123456789CN" << true;
    QTest::newRow("wrong digit, Search") << "RA123456789CN" << false;
    QTest::newRow("right digit, Enter") << "RA123456785CN" << true;
    QTest::newRow("right digit, Search") << "RA123456785CN" << false;
}

// The mark is a hint and must not block anything: a number with a wrong digit enters the history
// and reaches the account check just like a right one, by Enter and by the button.
void TestCheckDigitMark::searchRunsWhateverTheMarkShows() {
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    // No service host: the command runs up to the account check and stops
    // there, after the history step, without any request.
    FormFixture fixture;
    MainWindow& form = fixture.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    numberBox(form)->setFocus();
    typeInto(form, typed);
    if (byEnter)
        QTest::keyClick(numberBox(form), Qt::Key_Return);
    else
        searchButton(form)->click();

    QVERIFY(fixture.dialogs.shown.isEmpty());
    QCOMPARE(numberBox(form)->count(), 1);
    // The number is stored as typed, wrong digit included.
    QCOMPARE(numberBox(form)->itemText(0), typed);
    QVERIFY(busyPanel(form)->isVisible());
    QVERIFY(busyText(form)->text().startsWith(kMissingHostStart));
    QVERIFY(printButton(form)->isEnabled());
}

QTEST_MAIN(TestCheckDigitMark)
#include "test_checkdigitmark.moc"
