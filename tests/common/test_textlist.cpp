/*
 * Checks how TextList turns text or bytes into entries and back, and tests Trim and
 * ApplicationTitleFromFileName on their own. Text is split at CRLF, a lone CR or a lone LF, but
 * always joined with CRLF. Bytes may begin with a mark that selects the encoding; the list
 * remembers it and writes it again. The byte rows serve two slots, one for reading and one for the
 * way back.
 */
#include "common/apppaths.h"
#include "common/error.h"
#include "common/textlist.h"
#include "common/trim.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTextList : public QObject {
    Q_OBJECT

private slots:
    void split_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("one line without break") << "a" << QStringList{"a"};
        QTest::newRow("break at the end adds nothing") << "a\r\n" << QStringList{"a"};
        // CRLF is one break, while a CR or LF alone is one each: three breaks, four entries.
        QTest::newRow("crlf lone cr lone lf") << "a\r\nb\rc\nd" << QStringList{"a", "b", "c", "d"};
        // In this order the pair does not combine: LF ends "a", then CR ends an empty entry.
        QTest::newRow("lf cr is two breaks") << "a\n\rb" << QStringList{"a", "", "b"};
        QTest::newRow("empty line inside") << "a\r\n\r\nb\r\n" << QStringList{"a", "", "b"};
        QTest::newRow("only a break") << "\r\n" << QStringList{""};
        // A break ends an entry and does not start another: the first ends "a", the second an
        // empty entry, and nothing follows.
        QTest::newRow("two breaks at the end") << "a\n\n" << QStringList{"a", ""};
        QTest::newRow("blanks kept") << "  a \r\n\tb" << QStringList{"  a ", "\tb"};
    }
    void split() {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        TextList list;
        list.setText(text);
        QCOMPARE(list.entries(), entries);
    }

    void join() {
        // Each entry gets a CRLF, the last included. A break inside an entry is written unchanged,
        // so "b\nc" would read back as two entries.
        QCOMPARE(TextList(QStringList{"a", "", "b\nc"}).text(), QString("a\r\n\r\nb\nc\r\n"));
        QCOMPARE(TextList().text(), QString());
    }

    void bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("encoding");
        QTest::newRow("plain") << QByteArray("RA1\r\nRB2\r\n") << QStringList{"RA1", "RB2"}
                               << int(TextList::Encoding::System);
        QTest::newRow("utf-8 mark")
            << QByteArray("\xEF\xBB\xBFRA1\r\n\xD0\x96\r\n")
            << QStringList{"RA1", QString::fromUtf8("Ж")} << int(TextList::Encoding::Utf8);
        // The literal is split after the mark because A is a hex digit and would otherwise extend
        // \xFE. The length, 2 bytes of mark and 8 of text, is given since the zero bytes would end
        // the string early.
        QTest::newRow("utf-16 le mark")
            << QByteArray("\xFF\xFE"
                          "A\0\r\0\n\0B\0",
                          10)
            << QStringList{"A", "B"} << int(TextList::Encoding::Utf16LE);
        QTest::newRow("utf-16 be mark")
            << QByteArray("\xFE\xFF\0A\0\n\0B", 8) << QStringList{"A", "B"}
            << int(TextList::Encoding::Utf16BE);
        // The encoding is taken from the mark even when no text follows it.
        QTest::newRow("mark only")
            << QByteArray("\xEF\xBB\xBF") << QStringList() << int(TextList::Encoding::Utf8);
    }
    void bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        QFETCH(int, encoding);
        TextList list;
        list.setBytes(bytes);
        QCOMPARE(list.entries(), entries);
        QCOMPARE(int(list.encoding()), encoding);
    }

    // Reuses the rows above; the encoding column simply goes unread.
    void roundTripKeepsTheMark_data() { bytes_data(); }
    void roundTripKeepsTheMark() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        TextList list;
        list.setBytes(bytes);
        TextList again;
        again.setBytes(list.toBytes());
        QCOMPARE(again.entries(), entries);
        QCOMPARE(again.encoding(), list.encoding());
        // Two bytes are enough to tell the marks apart. In the row without a mark they are the
        // letters "RA", which shows that none was added.
        QCOMPARE(list.toBytes().left(2), bytes.left(2));
    }

    void savesInTheSystemEncodingWithoutMark() {
        QTemporaryDir dir;
        const QString path = dir.filePath("list.txt");
        // The empty last entry must survive the file: it becomes a second CRLF, and loading has to
        // give two entries again.
        TextList list(QStringList{"RA123456789CN", ""});
        list.saveToFile(path);
        QFile file(path);
        // Opened without the Text flag, which would turn each CRLF into LF before the comparison.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("RA123456789CN\r\n\r\n"));

        TextList loaded;
        loaded.loadFromFile(path);
        QCOMPARE(loaded.entries(), list.entries());
    }

    void loadingAMissingFileNamesIt() {
        TextList list;
        try {
            list.loadFromFile("/nonexistent-dir/barcod.lst");
            QFAIL("no error raised");
        } catch (const Error& error) {
            QVERIFY(error.message().contains("/nonexistent-dir/barcod.lst"));
        }
    }

    void trim_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("blanks") << "  rb123456789cn  "
                                << "rb123456789cn";
        // Control characters up to \x1f go from both ends together with blanks; the blank between
        // A and B stays.
        QTest::newRow("controls") << QString("\t\x01\r\nA B\x1f ") << "A B";
        QTest::newRow("only blanks") << "    "
                                     << "";
        // QString::trimmed() would remove U+00A0, so it cannot stand in for Trim.
        QTest::newRow("non-breaking space stays")
            << QStringLiteral(u"\u00a0A\u00a0") << QStringLiteral(u"\u00a0A\u00a0");
    }
    void trim() {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(Trim(text), trimmed);
    }

    void applicationTitle_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::newRow("first character unchanged") << "zelmora"
                                                   << "zelmora";
        QTest::newRow("windows name") << "Zelmora.exe"
                                      << "Zelmora";
        // The first character is kept as it is and the rest is lowered: "ZELMORA" becomes
        // "Zelmora", while "zelmora" above gains no capital.
        QTest::newRow("extension and capitals") << "ZELMORA.EXE"
                                                << "Zelmora";
        // Cut at the first dot, not the last, which would have left "zel.mora".
        QTest::newRow("part before the first dot") << "zel.mora.exe"
                                                   << "zel";
    }
    void applicationTitle() {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitleFromFileName(fileName), title);
    }
};

QTEST_GUILESS_MAIN(TestTextList)
#include "test_textlist.moc"
