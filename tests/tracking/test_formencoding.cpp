/*
 * Pins the exact bytes EncodeFormFields makes of a list of name=value lines. The table takes one
 * encoding rule per row, and the last test checks a whole search form at once. The input is plain
 * text, so whatever is already escaped gets escaped again.
 */
#include "tracking/formencoding.h"

#include <QTest>

class TestFormEncoding : public QObject {
    Q_OBJECT

private slots:
    void encodesFields_data();
    void encodesFields();
    void searchBodyIsByteForByte();
};

void TestFormEncoding::encodesFields_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("unreserved characters stay")
        << QStringList{QStringLiteral("aZ09=*-._")} << QByteArray("aZ09=*-._");
    QTest::newRow("space becomes plus") << QStringList{QStringLiteral("barCode=RA 123456789CN")}
                                        << QByteArray("barCode=RA+123456789CN");
    QTest::newRow("capital Cyrillic A as UTF-8 bytes")
        << QStringList{QStringLiteral("barCode=\u0410")} << QByteArray("barCode=%D0%90");
    // The percent sign is data here, not the start of an escape.
    QTest::newRow("percent sign is escaped")
        << QStringList{QStringLiteral("v=%CF")} << QByteArray("v=%25CF");
    // The tilde is escaped too, as form encoding differs from plain URL encoding there.
    QTest::newRow("reserved characters escaped, upper-case hex")
        << QStringList{QStringLiteral("a=&=+/?~:")} << QByteArray("a=%26%3D%2B%2F%3F%7E%3A");
    // The second equals sign belongs to the value and is escaped.
    QTest::newRow("split at the first equals sign only")
        << QStringList{QStringLiteral("a=b=c")} << QByteArray("a=b%3Dc");
    // No equals sign is added after a bare name, unlike the empty value below.
    QTest::newRow("line without equals is a name alone")
        << QStringList{QStringLiteral("flag"), QStringLiteral("x y")} << QByteArray("flag&x+y");
    QTest::newRow("empty value keeps its equals sign")
        << QStringList{QStringLiteral("name=")} << QByteArray("name=");
    QTest::newRow("name is encoded too")
        << QStringList{QStringLiteral("my name=\u044f")} << QByteArray("my+name=%D1%8F");
    QTest::newRow("no fields, empty body") << QStringList{} << QByteArray("");
    QTest::newRow("joined with ampersand, nothing around")
        << QStringList{QStringLiteral("a=1"), QStringLiteral("b=2"), QStringLiteral("c=3")}
        << QByteArray("a=1&b=2&c=3");
    // QString holds this as two surrogates, which must be encoded together as one character.
    QTest::newRow("character outside the BMP as four bytes")
        << QStringList{QStringLiteral("e=\U0001F600")} << QByteArray("e=%F0%9F%98%80");
}

void TestFormEncoding::encodesFields() {
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, body);
    QCOMPARE(EncodeFormFields(fields), body);
}

// The button's value shows the double escape in use: %CF in the field goes out as %25CF.
void TestFormEncoding::searchBodyIsByteForByte() {
    const QStringList fields{
        QStringLiteral("action=search"), QStringLiteral("searchType=barCode"),
        QStringLiteral("show_form=yes"), QStringLiteral("barCode=RA123456789CN"),
        QStringLiteral("page=1"),        QStringLiteral("barCodeSearchBtn=%CF%EE%E8%F1%EA")};
    QCOMPARE(
        EncodeFormFields(fields),
        QByteArray("action=search&searchType=barCode&show_form=yes&barCode=RA123456789CN&page=1&"
                   "barCodeSearchBtn=%25CF%25EE%25E8%25F1%25EA"));
}

// No application object is created; the encoding needs no event loop.
QTEST_APPLESS_MAIN(TestFormEncoding)
#include "test_formencoding.moc"
