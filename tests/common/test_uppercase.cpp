// The upper-casing of the number before it is posted: the same table as the
// Windows side's (tests/windows/test_codepage_win.cpp).

#include "common/uppercase.h"

#include <QTest>

// Runs ToUpperCase over a table of texts and checks both the resulting text and its length in
// UTF-16 units. Qt Test calls the data method first, then the test method once per row it added.
class TestUpperCase : public QObject {
    Q_OBJECT

private slots:
    void upperCasesOneUnitToOne_data();
    void upperCasesOneUnitToOne();
};

void TestUpperCase::upperCasesOneUnitToOne_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("Latin") << QStringLiteral("rb123456789cn") << QStringLiteral("RB123456789CN");
    QTest::newRow("Cyrillic") << QStringLiteral("ра123456789ру") << QStringLiteral("РА123456789РУ");
    QTest::newRow("yo") << QStringLiteral("ёжик в тумане") << QStringLiteral("ЁЖИК В ТУМАНЕ");
    QTest::newRow("mixed") << QStringLiteral("Mixed Смесь 12-34 ,.;")
                           << QStringLiteral("MIXED СМЕСЬ 12-34 ,.;");
    QTest::newRow("already capitals")
        << QStringLiteral("ALREADY ЗАГЛАВНЫЕ") << QStringLiteral("ALREADY ЗАГЛАВНЫЕ");
    // Capitals longer than the letter: the letter stays, the length holds.
    QTest::newRow("sharp s") << QStringLiteral("rb12345678ßcn") << QStringLiteral("RB12345678ßCN");
    // Full Unicode upper-casing would turn U+FB00 into the two letters FF, and U+0149 in the next
    // row into two characters as well. One unit more would break the length rule, so both are
    // expected back unchanged.
    QTest::newRow("ff ligature") << QStringLiteral("rb1234567\uFB00cn")
                                 << QStringLiteral("RB1234567\uFB00CN");
    QTest::newRow("n with apostrophe")
        << QStringLiteral("\u0149a123456789b") << QStringLiteral("\u0149A123456789B");
}

void TestUpperCase::upperCasesOneUnitToOne() {
    QFETCH(QString, text);
    QFETCH(QString, upper);
    const std::u16string result = ToUpperCase(text.toStdU16String());
    QCOMPARE(QString::fromStdU16String(result), upper);
    // Fails too if a row's own expected text differs in length from its input. The cast gives both
    // sides of QCOMPARE one type.
    QCOMPARE(qsizetype(result.size()), text.size());
}

QTEST_GUILESS_MAIN(TestUpperCase)
#include "test_uppercase.moc"
