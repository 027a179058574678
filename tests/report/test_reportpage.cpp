/*
 * Checks how a list of report entries becomes the windows-1251 bytes of an HTML page, and how
 * those bytes reach the disk. EncodeReportPage is first held against literal bytes and against
 * Qt's own encoder. The write tests then use it as the yardstick for what WriteReportPage left in
 * the file, with a few literal bytes so that a mistake common to both still shows. The last test
 * expects an Error whose text names the path. The tests share no state and can run in any order.
 */
#include "common/error.h"
#include "report/reportpage.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opens without the Text flag, so CR LF pairs arrive untouched on every platform. A file that
// cannot be opened gives an empty array, which then fails the comparison with a non-empty page.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class TestReportPage : public QObject {
    Q_OBJECT

private slots:
    void bytes_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no entries") << QStringList{} << QByteArray();
        QTest::newRow("crlf after every entry, the last included")
            << QStringList{"<HTML>", "", "</HTML>"} << QByteArray("<HTML>\r\n\r\n</HTML>\r\n");
        QTest::newRow("bare lf inside an entry kept")
            << QStringList{"</BODY>\n</HTML>\n<SCRIPT>", "x"}
            << QByteArray("</BODY>\n</HTML>\n<SCRIPT>\r\nx\r\n");
        QTest::newRow("crlf inside an entry kept")
            << QStringList{"a\r\nb\r\n", "c"} << QByteArray("a\r\nb\r\n\r\nc\r\n");
        QTest::newRow("trailing lf of an entry kept")
            << QStringList{"<TR>\n"} << QByteArray("<TR>\n\r\n");
        QTest::newRow("cyrillic in windows-1251")
            << QStringList{"АЯаяЁё Жж"} << QByteArray("\xC0\xDF\xE0\xFF\xA8\xB8 \xC6\xE6\r\n");
        QTest::newRow("signs windows-1251 holds")
            << QStringList{"€№«»—…"} << QByteArray("\x88\xB9\xAB\xBB\x97\x85\r\n");
        QTest::newRow("character outside as a reference")
            << QStringList{"a中b"} << QByteArray("a&#20013;b\r\n");
        QTest::newRow("latin letter outside") << QStringList{"é"} << QByteArray("&#233;\r\n");
        // The pair D83D DE00 must be joined before it is written: 0x10000 + 0x3D * 1024 + 0x200 =
        // 128512.
        QTest::newRow("outside the basic plane as one reference")
            << QStringList{QString::fromUtf8("x\xF0\x9F\x98\x80y")}
            << QByteArray("x&#128512;y\r\n");
        QTest::newRow("lone surrogate")
            << QStringList{QString(QChar(0xD83D)) + "z"} << QByteArray("&#55357;z\r\n");
        QTest::newRow("reference at the end of the page")
            << QStringList{"a", "中"} << QByteArray("a\r\n&#20013;\r\n");
        // Entries are already markup, so escaping the ampersand would break their own references.
        QTest::newRow("ampersand itself unchanged")
            << QStringList{"&amp; &#1;"} << QByteArray("&amp; &#1;\r\n");
        // The explicit length 5 is needed because the literal starts with a NUL; without it the
        // expected array would be empty.
        QTest::newRow("nul and control characters")
            << QStringList{QString(QChar(0)) + "\t\x01"} << QByteArray("\0\t\x01\r\n", 5);
    }
    void bytes() {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, bytes);
        QCOMPARE(EncodeReportPage(lines), bytes);
    }

    // Every character of the basic plane comes out as the windows-1251
    // encoder writes it, or as a reference exactly where the encoder fails.
    void agreesWithTheEncoder() {
        QStringList lines;
        QByteArray expected;
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            // Half a pair is no character by itself; the "lone surrogate" row covers that case.
            if (QChar::isSurrogate(unit))
                continue;
            const QString character{QChar(char16_t(unit))};
            // A new encoder for each character, because hasError() stays set after the first
            // failure and would turn all later characters into references.
            QStringEncoder encoder("windows-1251");
            QVERIFY(encoder.isValid());
            const QByteArray encoded = encoder.encode(character);
            expected +=
                encoder.hasError() ? "&#" + QByteArray::number(quint32(unit)) + ';' : encoded;
            expected += "\r\n";
            lines.append(character);
        }
        QCOMPARE(EncodeReportPage(lines), expected);
    }

    // Many references make the page longer than its text: the buffer grows.
    void manyReferences() {
        // Each of these characters grows to the 8 bytes of "&#20013;", so 20003 characters become
        // 160005 bytes with the line end.
        const QString text = QString(20000, QChar(0x4E2D)) + "end";
        QByteArray expected;
        for (int i = 0; i < 20000; ++i)
            expected += "&#20013;";
        expected += "end\r\n";
        QCOMPARE(EncodeReportPage({text}), expected);
    }

    void writeCreatesAndOverwrites() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("temp.html");

        WriteReportPage(path, {"первая страница, длинная", "строка"});
        QCOMPARE(ReadAll(path), EncodeReportPage({"первая страница, длинная", "строка"}));

        // The second page is shorter, 19 bytes after 34, so a file that was not truncated would
        // show the old tail.
        WriteReportPage(path, {"вторая", "x中"});
        QCOMPARE(ReadAll(path), QByteArray("\xE2\xF2\xEE\xF0\xE0\xFF\r\nx&#20013;\r\n"));
    }

    // A page of megabytes goes out in pieces: a piece boundary inside a long
    // entry or in a surrogate pair must not show in the file.
    void writeLongPage() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("temp.html");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        // The 2^20 - 1 letters put the high surrogate last in the first 2^20 units and the low one
        // first in the next, so a cut there splits the pair.
        const QStringList lines{QString((1 << 20) - 1, u'a') + emoji + "Ж", "b",
                                QString(3 << 20, QChar(0x0436)) + "中",
                                QString(5000, QChar(0x4E2D)), ""};
        WriteReportPage(path, lines);
        const QByteArray written = ReadAll(path);
        QCOMPARE(written.size(), EncodeReportPage(lines).size());
        QVERIFY(written == EncodeReportPage(lines));
        // Literal bytes around the joins, independent of EncodeReportPage.
        QVERIFY(written.contains("aaa&#128512;\xC6\r\nb\r\n\xE6\xE6"));
    }

    void writeFailureNamesFileAndReason_data() {
        QTest::addColumn<QString>("path");
        const QString missing = QDir::tempPath() + "/zelmora-no-such-dir-" +
                                QString::number(QCoreApplication::applicationPid()) + "/temp.html";
        QTest::newRow("missing directory") << missing;
        QTest::newRow("a directory") << QDir::tempPath();
        // This device opens normally and fails on writing, so the row covers errors that come
        // after a successful open.
        if (QFile::exists("/dev/full"))
            QTest::newRow("device full") << QStringLiteral("/dev/full");
    }
    void writeFailureNamesFileAndReason() {
        QFETCH(QString, path);
        const QString prefix =
            "Не удается записать файл \"" + QDir::toNativeSeparators(path) + "\": ";
        try {
            WriteReportPage(path, {"<HTML>", "Отчет"});
            QFAIL("no error for an unwritable file");
        } catch (const Error& error) {
            QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
            // The prefix alone is not enough: more than three characters of reason must follow it.
            QVERIFY2(error.message().size() > prefix.size() + 3, qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestReportPage)
#include "test_reportpage.moc"
