/*
 * Checks how a dotted version text turns into one int, and how two such texts decide whether the
 * site offers a newer version. The first two tests are driven by tables: Qt Test runs the slot
 * ending in _data, then the slot of the same name once per row. The last test ties the program's
 * own version to the build version text.
 */
#include "common/buildversion.h"
#include "update/versionnumber.h"

#include <QTest>

class TestVersionNumber : public QObject {
    Q_OBJECT

private slots:
    void versionToNumber_data();
    void versionToNumber();
    void siteIsNewer_data();
    void siteIsNewer();
    void ownVersionIsTheBuildVersion();
};

void TestVersionNumber::versionToNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("four fields") << "1.0.0.13" << 10013;
    QTest::newRow("single-digit last field") << "1.0.0.9" << 1009;
    QTest::newRow("third field set") << "1.0.1.0" << 1010;
    QTest::newRow("two fields") << "2.0" << 20;
    QTest::newRow("one field") << "7" << 7;
    QTest::newRow("empty field") << "1..2" << 12;
    QTest::newRow("leading dot") << ".5" << 5;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letter after digits") << "1.0.0.13a" << 0;
    QTest::newRow("blank inside") << "1.0 .2" << 0;
    // Without its dots this is 3000000000, above 2147483647; the row expects 0, not a wrapped
    // value.
    QTest::newRow("beyond 32 bits") << "3.0.0.0.0.0.0.0.0.0" << 0;
    // Edges of the signed 32-bit range and of the sign.
    QTest::newRow("largest") << "2.147.483.647" << 2147483647;
    QTest::newRow("one past largest") << "2147483648" << 0;
    // The literal 2147483648 does not fit a 32-bit int, so the minimum is built from two values
    // that do.
    QTest::newRow("lowest") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("one past lowest") << "-2147483649" << 0;
    QTest::newRow("plus sign") << "+1.2" << 12;
    QTest::newRow("minus sign") << "-1.2" << -12;
    QTest::newRow("sign alone") << "-" << 0;
    QTest::newRow("dots only") << "..." << 0;
    QTest::newRow("sign inside") << "1.-2" << 0;
    QTest::newRow("leading blank") << " 1.0" << 0;
    QTest::newRow("leading zeros") << "0.0.0.7" << 7;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("1.\u0663") << 0;
}

void TestVersionNumber::versionToNumber() {
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(VersionToNumber(text), number);
}

void TestVersionNumber::siteIsNewer_data() {
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("newer");

    QTest::newRow("higher last field") << "1.0.0.14"
                                       << "1.0.0.13" << true;
    QTest::newRow("equal") << "1.0.0.13"
                           << "1.0.0.13" << false;
    // Comparing field by field would give the opposite answer for this pair and the next.
    QTest::newRow("fields concatenated: 1010 < 10013") << "1.0.1.0"
                                                       << "1.0.0.13" << false;
    QTest::newRow("fields concatenated: 10013 > 1010") << "1.0.0.13"
                                                       << "1.0.1.0" << true;
    QTest::newRow("site text trimmed") << " \t1.0.0.14 \r\n"
                                       << "1.0.0.13" << true;
    QTest::newRow("own empty") << "1.0.0.14"
                               << "" << false;
    QTest::newRow("site empty") << ""
                                << "1.0.0.13" << false;
    QTest::newRow("site blanks only") << "   "
                                      << "1.0.0.13" << false;
    QTest::newRow("site not a number") << "abc"
                                       << "1.0.0.13" << false;
    // Unlike an empty own text, which gives false, blanks still let the site win: 10014 is above
    // 0.
    QTest::newRow("own blanks only") << "1.0.0.14"
                                     << "   " << true;
    QTest::newRow("own trimmed") << "1.0.0.14"
                                 << " 1.0.0.14 " << false;
    QTest::newRow("negative own") << "0.1"
                                  << "-5" << true;
}

void TestVersionNumber::siteIsNewer() {
    QFETCH(QString, site);
    QFETCH(QString, own);
    QFETCH(bool, newer);
    QCOMPARE(IsSiteNewer(site, own), newer);
}

void TestVersionNumber::ownVersionIsTheBuildVersion() {
    const QString own = GetOwnFileVersion();
    QCOMPARE(own, QString::fromStdString(BuildVersionText()));
    // Unreadable text gives 0, so a positive number shows that the build version can be parsed and
    // fits an int.
    QVERIFY(VersionToNumber(own) > 0);
}

QTEST_GUILESS_MAIN(TestVersionNumber)
#include "test_versionnumber.moc"
