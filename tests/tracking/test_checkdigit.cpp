// Check digits of the two numbered shapes. Every expected digit below was
// worked out by hand from the weights, not by the code under test.

#include "tracking/checkdigit.h"

#include <QTest>

#include <optional>

// Lets QVariant carry the enum, which the shape column and its QFETCH need.
Q_DECLARE_METATYPE(TrackingNumberShape)

class TestCheckDigit : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with checkDigit by the _data suffix and runs the test once per row.
    void checkDigit_data();
    void checkDigit();
};

void TestCheckDigit::checkDigit_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<TrackingNumberShape>("shape");
    // The digit the other digits call for, whatever digit the number carries. A row with a wrong
    // digit therefore keeps its expected value, and only holds turns false.
    QTest::addColumn<int>("expected"); // -1: no check digit
    QTest::addColumn<bool>("holds");

    const auto international = TrackingNumberShape::International;
    const auto domestic = TrackingNumberShape::Domestic;
    const auto other = TrackingNumberShape::Other;

    // S10: 8,6,4,2,3,5,9,7 over the serial. 1*8+2*6+3*4+4*2+5*3+6*5+7*9+8*7 = 204,
    // 204 mod 11 = 6, C = 5.
    QTest::newRow("S10 valid") << "RA123456785CN" << international << 5 << true;
    // Same serial as above, so 5 is still expected; the number carries 9.
    QTest::newRow("S10 wrong digit") << "RA123456789CN" << international << 5 << false;
    // Letters play no part in the sum, and their case must not change the shape.
    QTest::newRow("S10 lower-case letters") << "ra123456785cn" << international << 5 << true;
    // 4*8+7*6+3*4+8*2+5*3+6*5+1*9+2*7 = 170, 170 mod 11 = 5, C = 6.
    QTest::newRow("S10 another serial") << "LZ473856126CN" << international << 6 << true;
    // Last two serial digits swapped: 4*8+7*6+3*4+8*2+5*3+6*5+2*9+1*7 = 172,
    // 172 mod 11 = 7, C = 4.
    QTest::newRow("S10 digits swapped") << "LZ473856216CN" << international << 4 << false;
    // 8*7 = 56, 56 mod 11 = 1, C = 10, written 0.
    QTest::newRow("S10 ten becomes 0") << "EE000000080RU" << international << 0 << true;
    // Pairs with the row above: 5 stands for a result of 11, not of 10.
    QTest::newRow("S10 ten is not 5") << "EE000000085RU" << international << 0 << false;
    // 2*8+3*2 = 22, 22 mod 11 = 0, C = 11, written 5.
    QTest::newRow("S10 eleven becomes 5") << "CP200300005CN" << international << 5 << true;
    // The reverse mix-up: 0 stands for a result of 10, not of 11.
    QTest::newRow("S10 eleven is not 0") << "CP200300000CN" << international << 5 << false;
    // A sum of 0 leaves 0 mod 11, so C = 11, written 5. A serial of zeros still has a check digit.
    QTest::newRow("S10 all zeros") << "RR000000005RU" << international << 5 << true;

    // Domestic: 3 on positions 1,3,...,13, 1 on 2,4,...,12.
    // 3*(1+3+5+7+9+1+3) + (2+4+6+8+0+2) = 109, C = (10 - 9) mod 10 = 1.
    QTest::newRow("domestic valid") << "12345678901231" << domestic << 1 << true;
    // The sum is 109 as above, so 1 is expected and the written 4 fails.
    QTest::newRow("domestic wrong digit") << "12345678901234" << domestic << 1 << false;
    // 3*(1+5+0+7+0+2+4) + (4+2+0+5+1+3) = 72, C = 8.
    QTest::newRow("domestic another") << "14520075012348" << domestic << 8 << true;
    // Positions 12 and 13 swapped: 3*(1+5+0+7+0+2+3) + (4+2+0+5+1+4) = 70, C = 0.
    QTest::newRow("domestic neighbours swapped") << "14520075012438" << domestic << 0 << false;
    // 3*9 + 3 = 30, 30 mod 10 = 0, C = (10 - 0) mod 10 = 0, not 10.
    QTest::newRow("domestic sum ending in 0") << "93000000000000" << domestic << 0 << true;
    // Guards against accepting any last digit once the sum is a multiple of ten.
    QTest::newRow("domestic sum ending in 0, digit 1")
        << "93000000000001" << domestic << 0 << false;
    // 3*(8+0+5+7+3+6+0) + (0+8+2+8+1+4) = 110, C = 0.
    QTest::newRow("domestic last place weighted 1") << "80085278316404" << domestic << 0 << false;

    // Neither shape: no mark whatever the digits say.
    QTest::newRow("empty") << "" << other << -1 << false;
    // Twelve characters instead of thirteen: the length alone rules it out.
    QTest::newRow("S10 one digit short") << "RA12345678CN" << other << -1 << false;
    QTest::newRow("13 digits") << "1234567890123" << other << -1 << false;
    QTest::newRow("15 digits") << "123456789012345" << other << -1 << false;
    // The length fits the domestic shape, so only the look at each character can reject it.
    QTest::newRow("letter among 14 digits") << "1234567890123A" << other << -1 << false;
    // Thirteen characters again, with the blank in the place of the first serial digit.
    QTest::newRow("S10 with a blank") << "RA 23456785CN" << other << -1 << false;
    QTest::newRow("S10 three letters in front") << "RAB23456785CN" << other << -1 << false;
    // These letters look like those of the first valid row but are other code points, so only
    // Latin letters may count.
    QTest::newRow("Cyrillic letters") << QStringLiteral("РА123456785СН") << other << -1 << false;
    // The same number as the first valid row in other digits. QChar::isDigit accepts them, so a
    // shape test built on it would let this through.
    QTest::newRow("Arabic-Indic digits")
        << QStringLiteral("RA\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0665CN") << other
        << -1 << false;
    // The valid domestic number 12345678901231 in full-width digits, fourteen characters long.
    QTest::newRow("full-width digits")
        << QStringLiteral("\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18\uFF19\uFF10"
                          "\uFF11\uFF12\uFF13\uFF11")
        << other << -1 << false;
}

void TestCheckDigit::checkDigit() {
    QFETCH(QString, number);
    QFETCH(TrackingNumberShape, shape);
    QFETCH(int, expected);
    QFETCH(bool, holds);

    QCOMPARE(NumberShape(number), shape);
    const std::optional<int> digit = ExpectedCheckDigit(number);
    const std::optional<bool> verdict = CheckDigitHolds(number);
    // Outside both shapes the two functions must return nothing at all, not false or 0. The return
    // keeps the checks below from reading an empty optional.
    if (expected < 0) {
        QVERIFY(!digit);
        QVERIFY(!verdict);
        return;
    }
    // QVERIFY leaves the method on failure, so the dereference below is reached only with a value.
    QVERIFY(digit);
    QCOMPARE(*digit, expected);
    QVERIFY(verdict);
    QCOMPARE(*verdict, holds);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCheckDigit)
#include "test_checkdigit.moc"
