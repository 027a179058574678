// The numbers an import finds in a text: both shapes anywhere in prose, in
// either case, each once, with the name its line gives it and whether its
// check digit holds.

#include "scannednumbers.h"

#include <QTest>

namespace {

// Each row of scan_data pairs a text with the list ScanNumbers must return, and scan compares the
// two as whole lists, so order and count matter as well as content. The helpers valid and invalid
// build the expected entries and differ only in the check digit flag. tenThousandLines generates
// its own text and looks at the count and the last entry.
ScannedNumber valid(const char* number, const QString& name = {}) {
    return {QString::fromLatin1(number), name, true};
}

ScannedNumber invalid(const char* number, const QString& name = {}) {
    return {QString::fromLatin1(number), name, false};
}

} // namespace

class TestNumberScan : public QObject {
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void tenThousandLines();
};

void TestNumberScan::scan_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<ScannedNumber>>("found");

    QTest::newRow("number then name")
        << "RA644000005RU Иванов, заказ 17" << QList{valid("RA644000005RU", "Иванов, заказ 17")};
    QTest::newRow("name then number") << "Петров: 80082245123450\n"
                                      << QList{valid("80082245123450", "Петров")};
    QTest::newRow("separators trimmed") << "1) RA644000005RU\t—  «Ромашка», склад 2;  "
                                        << QList{valid("RA644000005RU", "«Ромашка», склад 2")};
    // Lower case comes back in upper case. The leading ")" and "." are trimmed from the names, but
    // the full stop ending the sentence stays.
    QTest::newRow("lower case, in prose with punctuation")
        << "Посылка (ra644000005ru) пришла, а 14500031000008. ещё нет."
        << QList{valid("RA644000005RU", "пришла, а"), valid("14500031000008", "ещё нет.")};
    // Cyrillic letters do not lengthen a run, so they may touch a number. The second number has
    // nothing after it and takes the text before it, without the "№".
    QTest::newRow("Cyrillic letters right against the number")
        << "трекRA123456785RUотправлен\r\nномер№40000000000015"
        << QList{valid("RA123456785RU", "отправлен"), valid("40000000000015", "номер")};
    QTest::newRow("names before numbers on one line")
        << "Иванов RA644000005RU, Петров RA123456785RU"
        << QList{valid("RA644000005RU", "Иванов"), valid("RA123456785RU", "Петров")};
    QTest::newRow("bad check digits are found and marked")
        << "RA644000001RU первый\n80082245123451 второй"
        << QList{invalid("RA644000001RU", "первый"), invalid("80082245123451", "второй")};
    // The first one wins even without a name: 80082245123450 stays unnamed although a later line
    // offers "Сидоров".
    QTest::newRow("duplicates: the first one wins")
        << "ra644000005ru Иванов\nRA644000005RU Петров\n80082245123450\n80082245123450 Сидоров"
        << QList{valid("RA644000005RU", "Иванов"), valid("80082245123450")};
    // Runs of 13 and 15 digits are no numbers; the longer one is left as part of the name.
    QTest::newRow("13, 14 and 15 digit runs")
        << "1450003100000 и 14500031000008 и 145000310000089"
        << QList{valid("14500031000008", "и 145000310000089")};
    QTest::newRow("inside longer runs of letters and digits")
        << "XRA644000005RU RA644000005RUX 9RA644000005RU RA644000005RU9 A80082245123450"
        << QList<ScannedNumber>{};
    QTest::newRow("wrong letters and digits in the international shape")
        << "R1644000005RU RA64400000RRU RAA44000005RU" << QList<ScannedNumber>{};
    // The last number has no text after it and falls back to the text before it, so "Петров" names
    // two numbers.
    QTest::newRow("several numbers on a line, each up to the next")
        << "RA644000005RU Иванов RA123456785RU Петров 80082245123450"
        << QList{valid("RA644000005RU", "Иванов"), valid("RA123456785RU", "Петров"),
                 valid("80082245123450", "Петров")};
    QTest::newRow("nothing") << "Здесь нет номеров: 12345, ABC." << QList<ScannedNumber>{};
}

void TestNumberScan::scan() {
    QFETCH(QString, text);
    QFETCH(QList<ScannedNumber>, found);
    QCOMPARE(ScanNumbers(text), found);
}

// An import of a long list finds every line's number and name, each once.
void TestNumberScan::tenThousandLines() {
    QString text;
    // Starting at 100000000 keeps nine digits without padding: i = 9999 gives RA100009999RU.
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("%1. RA%2RU; Получатель %1\n").arg(i).arg(100000000 + i);
    const QList<ScannedNumber> found = ScanNumbers(text);
    QCOMPARE(found.size(), 10000);
    QCOMPARE(found.at(9999).number, QStringLiteral("RA100009999RU"));
    QCOMPARE(found.at(9999).name, QStringLiteral("Получатель 9999"));
}

QTEST_APPLESS_MAIN(TestNumberScan)
#include "test_numberscan.moc"
