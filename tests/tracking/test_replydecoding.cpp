/*
 * Checks how DecodeReply turns the bytes of a reply and its Content-Type into text, without any
 * network. The rows fix the order in which a charset is looked for: the meta element in the head
 * of an HTML page, then the header, then one character per byte. Further tests cover a meta
 * element outside the head, a 32 MiB page and every byte value of several charsets.
 */
#include "tracking/replydecoding.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTest>

namespace {

QByteArray cp1251(const QString& text) {
    return QStringEncoder("windows-1251").encode(text);
}

// Its 11 letters are 11 bytes in windows-1251 and 22 in UTF-8, and a reading with the wrong
// charset does not produce the word.
const QString kWord = QStringLiteral("Авторизация");

// Only bodyText goes through the encoder; the markup and meta are taken as bytes and should be
// plain ASCII.
QByteArray htmlWithMeta(const QByteArray& meta, const QString& bodyText) {
    return "<html><head>" + meta + "<title>t</title></head><body>" + cp1251(bodyText) +
           "</body></html>";
}

} // namespace

class TestReplyDecoding : public QObject {
    Q_OBJECT

private slots:
    void singleByteCharsetsDecodeAsTheConverterDoes_data();
    void singleByteCharsetsDecodeAsTheConverterDoes();
    void decodes_data();
    void decodes();
    void metaAfterTheHeadIsNotRead();
    void bigReplyDecodesWhole();
};

void TestReplyDecoding::decodes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    const QByteArray metaCp1251 =
        R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)";
    // The same bytes read as Latin-1: the first letter is 0xC0 in windows-1251 and comes out as
    // U+00C0.
    const QString latin1Reading = QString::fromLatin1(cp1251(kWord));

    QTest::newRow("meta charset of an HTML reply")
        << htmlWithMeta(metaCp1251, kWord) << QByteArray("text/html") << kWord;
    // The header says utf-8, but the bytes are windows-1251, so the word appears only if the meta
    // element is followed.
    QTest::newRow("meta wins over the header charset")
        << htmlWithMeta(metaCp1251, kWord) << QByteArray("text/html; charset=utf-8") << kWord;
    QTest::newRow("meta with other attribute order, case and quotes")
        << htmlWithMeta(
               "<META CONTENT='text/html; Charset=\"windows-1251\"' HTTP-EQUIV=content-type>",
               kWord)
        << QByteArray("text/html") << kWord;
    QTest::newRow("meta read for xhtml")
        << htmlWithMeta(metaCp1251, kWord) << QByteArray("application/xhtml+xml") << kWord;
    // An empty expected text tells the test to look for a byte by byte reading instead of the
    // word.
    QTest::newRow("meta not read for plain text")
        << htmlWithMeta(metaCp1251, kWord) << QByteArray("text/plain") << QString();
    QTest::newRow("header charset when the page declares none")
        << cp1251(kWord) << QByteArray("text/html; charset=windows-1251") << kWord;
    QTest::newRow("header charset quoted, upper-case")
        << kWord.toUtf8() << QByteArray("text/html; CHARSET=\"UTF-8\"") << kWord;
    QTest::newRow("no charset anywhere: one character per byte")
        << cp1251(kWord) << QByteArray("text/html") << latin1Reading;
    QTest::newRow("unknown charset counts as none")
        << cp1251(kWord) << QByteArray("text/html; charset=x-no-such-set") << latin1Reading;
    // The charset here stands in a Refresh element, not a Content-Type one. Following it would
    // read windows-1251 bytes as UTF-8 and lose the word.
    QTest::newRow("meta without charset falls back to the header")
        << htmlWithMeta(R"(<meta http-equiv="Refresh" content="5; charset=utf-8">)", kWord)
        << QByteArray("text/html; charset=windows-1251") << kWord;
    QTest::newRow("no content type at all") << cp1251(kWord) << QByteArray() << latin1Reading;
}

void TestReplyDecoding::decodes() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    const QString decoded = DecodeReply(body, contentType);
    if (expected.isEmpty()) {
        // Read byte by byte: the Cyrillic word is not found.
        QVERIFY(!decoded.contains(kWord));
        // Equal sizes mean one character for each byte, with nothing dropped or merged.
        QCOMPARE(decoded.size(), body.size());
    } else {
        // contains, not equality, because several rows wrap the word in a page.
        QVERIFY2(decoded.contains(expected), qPrintable(decoded));
    }
}

void TestReplyDecoding::metaAfterTheHeadIsNotRead() {
    const QByteArray body =
        "<html><head><title>t</title></head><body>"
        R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)" +
        cp1251(kWord) + "</body></html>";
    // The header gives no charset either, so the bytes are read one by one and the word does not
    // appear.
    QVERIFY(!DecodeReply(body, "text/html").contains(kWord));
}

void TestReplyDecoding::bigReplyDecodesWhole() {
    // A 32 MiB page: every byte decoded, the meta element found in the head.
    QByteArray body = htmlWithMeta(
        R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)", QString());
    const QByteArray line = cp1251(kWord) + "<br>\r\n";
    // A line is 17 bytes and the loop can pass 32 MiB by at most 16, so this reserve covers the
    // whole page without growing it again.
    body.reserve(32 * 1024 * 1024 + line.size());
    while (body.size() < 32 * 1024 * 1024)
        body.append(line);
    const QString decoded = DecodeReply(body, "text/html");
    QCOMPARE(decoded.size(), body.size());
    // The size alone would also fit a Latin-1 reading; the word at the very end shows that
    // windows-1251 held throughout.
    QVERIFY(decoded.endsWith(kWord + QStringLiteral("<br>\r\n")));
}

void TestReplyDecoding::singleByteCharsetsDecodeAsTheConverterDoes_data() {
    QTest::addColumn<QByteArray>("charset");
    for (const char* charset :
         {"windows-1251", "WINDOWS-1252", "koi8-r", "koi8-u", "iso-8859-5", "cp866"})
        QTest::newRow(charset) << QByteArray(charset);
}

// Every byte value, the undefined ones included, comes out as Qt's own
// converter reads it.
void TestReplyDecoding::singleByteCharsetsDecodeAsTheConverterDoes() {
    QFETCH(QByteArray, charset);
    QByteArray body;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte)
        body.append(char(byte));
    // 768 bytes in all, so each value also turns up at later positions in the reply.
    body = body.repeated(3);
    QStringDecoder reference(charset.constData());
    // Without a converter for the charset in this Qt build there is nothing to compare with, and
    // the row fails here.
    QVERIFY(reference.isValid());
    QCOMPARE(DecodeReply(body, "text/plain; charset=" + charset), reference.decode(body));
}

// No application object is created, as decoding needs no event loop.
QTEST_APPLESS_MAIN(TestReplyDecoding)
#include "test_replydecoding.moc"
