/*
 * Checks how a service reply is split into lines and how the result block is cut out of them. The
 * splitting test compares ReplyPageLines with TextList::splitLines on the same text. Each scan row
 * pairs the lines of a reply with the block that must be appended to the report and the
 * cash-on-delivery flag that must be returned. The rows share a few sample lines, so what sets a
 * row apart is mostly the order of its lines.
 */
#include "tracking/extraction.h"

#include "common/textlist.h"
#include "tracking/replylines.h"

#include <QTest>

// An entry already in the list the block is appended to.
const QString kEarlierEntry = QStringLiteral("<html><body>");

// Lines of a service page around the result block.
namespace {

// Holds a word close to the title's but no marker, so it must not open a block.
const QString kNavigation = QStringLiteral("<a href=\"/servlet/track_post_item\">Поиск</a>");
// Opens the block by its upper-case words; the markup around them does not matter.
const QString kTitle = QStringLiteral("<td class=\"page_TITLE\">РЕЗУЛЬТАТЫ ПОИСКА</td>");
const QString kRow = QStringLiteral("<tr><td>Москва 101000</td><td>Вручение адресату</td></tr>");
// Ends the block, and is itself the last line copied.
const QString kStop = QStringLiteral("<p>Информация предоставлена ФГУП \"Почта России\"</p>");
// Holds the phrase that sets the cash-on-delivery flag.
const QString kCash = QStringLiteral("<td>Сумма наложенного платежа: 250 руб.</td>");
const QString kScript = QStringLiteral("<script>var x = 1;</script>");

} // namespace

class TestExtraction : public QObject {
    Q_OBJECT

private slots:
    // The reply's split gives back its buffer as it goes; its lines must be
    // the text list's lines all the same.
    void replyLinesAreTheTextListsLines_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("empty") << QString();
        QTest::newRow("one line") << QStringLiteral("a");
        QTest::newRow("break at the end") << QStringLiteral("a\r\n");
        // One LF, one CR, one CR LF pair and one more LF: the pair must count as a single break.
        QTest::newRow("breaks only") << QStringLiteral("\n\r\r\n\n");
        QTest::newRow("mixed breaks") << QStringLiteral("a\rb\nc\r\n\r\nd\r\re");
        // Three Mi characters after two short lines, so the long line starts a little way into the
        // buffer.
        QTest::newRow("long line after short ones") << QStringLiteral("ab\r\nc\n") +
                                                           QString(3 * 1024 * 1024, u'x') +
                                                           QStringLiteral("\r\nd");
        // Five lines of 716,800 characters and a last one of 2,097,152 without a break, so much of
        // the text is already split off while a large part is still to come.
        QTest::newRow("many long lines")
            << (QString(700 * 1024, u'y') + QStringLiteral("\r\n")).repeated(5) +
                   QString(2 * 1024 * 1024, u'z');
    }
    // The text list's split is the reference, so the rows need no expected lines.
    void replyLinesAreTheTextListsLines() {
        QFETCH(QString, page);
        QCOMPARE(ReplyPageLines(page), TextList::splitLines(page));
    }
    void scan_data() {
        QTest::addColumn<QStringList>("response");
        QTest::addColumn<QStringList>("block");
        QTest::addColumn<bool>("cashOnDelivery");

        QTest::newRow("block between start and stop")
            << QStringList{kNavigation, kTitle, kRow, kStop, kScript}
            << QStringList{kTitle, kRow, kStop} << false;
        QTest::newRow("error marker opens")
            << QStringList{kNavigation, "<span class=\"page_ERROR\">ОШИБКА: номер</span>", kStop}
            << QStringList{"<span class=\"page_ERROR\">ОШИБКА: номер</span>", kStop} << false;
        // There is no stop line here, so the block takes in the last line too.
        QTest::newRow("warning marker opens")
            << QStringList{kNavigation, "<b>ВНИМАНИЕ!</b> сервис", kRow}
            << QStringList{"<b>ВНИМАНИЕ!</b> сервис", kRow} << false;
        QTest::newRow("not-found marker opens")
            << QStringList{"<p>К сожалению, информация о почтовом отправлении с номером "
                           "RA123456789RU не найдена</p>",
                           kStop}
            << QStringList{"<p>К сожалению, информация о почтовом отправлении с номером "
                           "RA123456789RU не найдена</p>",
                           kStop}
            << false;
        // A stop line alone yields nothing, and the report stays as it was.
        QTest::newRow("no start marker")
            << QStringList{kNavigation, kRow, kStop, kScript} << QStringList{} << false;
        // The search for the phrase does not depend on an open block: the flag is set though
        // nothing is copied.
        QTest::newRow("no start marker, phrase still counts")
            << QStringList{kNavigation, kRow, kScript, kCash} << QStringList{} << true;
        // One line can open and close the block. It is copied once, and the row after it is left
        // out.
        QTest::newRow("start and stop in one line")
            << QStringList{kNavigation, "РЕЗУЛЬТАТЫ ПОИСКА ... Информация предоставлена", kRow}
            << QStringList{"РЕЗУЛЬТАТЫ ПОИСКА ... Информация предоставлена"} << false;
        // The phrase comes after the stop, so the flag stays false: reading ends there.
        QTest::newRow("lines after the stop are not visited")
            << QStringList{kTitle, kStop, kCash, "ОШИБКА"} << QStringList{kTitle, kStop} << false;
        // A stop counts only once the block is open; the first one is neither copied nor ends the
        // scan.
        QTest::newRow("stop before start is ignored")
            << QStringList{kStop, kNavigation, kTitle, kRow, kStop, kRow}
            << QStringList{kTitle, kRow, kStop} << false;
        // The stop line is copied, but a phrase in it does not set the flag. The opening line
        // differs, as a row below shows.
        QTest::newRow("phrase in the stop line")
            << QStringList{kTitle, kRow, "Информация предоставлена; наложенного платежа нет"}
            << QStringList{kTitle, kRow, "Информация предоставлена; наложенного платежа нет"}
            << false;
        QTest::newRow("phrase before the block")
            << QStringList{kCash, kNavigation, kTitle, kRow, kStop}
            << QStringList{kTitle, kRow, kStop} << true;
        QTest::newRow("phrase inside the block") << QStringList{kNavigation, kTitle, kCash, kStop}
                                                 << QStringList{kTitle, kCash, kStop} << true;
        // The line that opens the block is searched for the phrase as well, so the flag is true.
        QTest::newRow("phrase in the opening line")
            << QStringList{"ВНИМАНИЕ! наложенного платежа"}
            << QStringList{"ВНИМАНИЕ! наложенного платежа"} << true;
        // Neither spelling matches: the phrase is compared by exact case.
        QTest::newRow("phrase in other case")
            << QStringList{kTitle, "НАЛОЖЕННОГО ПЛАТЕЖА", "Наложенного платежа", kStop}
            << QStringList{kTitle, "НАЛОЖЕННОГО ПЛАТЕЖА", "Наложенного платежа", kStop} << false;
        QTest::newRow("no stop: block runs to the last line")
            << QStringList{kNavigation, kTitle, kRow, kScript} << QStringList{kTitle, kRow, kScript}
            << false;
        // Once the block is open, further start markers are plain lines, copied once each and in
        // order.
        QTest::newRow("later start markers change nothing")
            << QStringList{kTitle, kRow, "ОШИБКА", kTitle, kStop}
            << QStringList{kTitle, kRow, "ОШИБКА", kTitle, kStop} << false;
        QTest::newRow("lower-case markers")
            << QStringList{"ошибка", "результаты поиска", "Результаты поиска", "Ошибка", kRow}
            << QStringList{} << false;
        QTest::newRow("lower-case stop does not end the block")
            << QStringList{kTitle, "информация предоставлена", kRow}
            << QStringList{kTitle, "информация предоставлена", kRow} << false;
        // Three near misses: no mark, a blank before the mark, and other case. None opens the
        // block, so the stop has nothing to end.
        QTest::newRow("warning without its exclamation mark")
            << QStringList{"ВНИМАНИЕ", "ВНИМАНИЕ !", "Внимание!", kRow, kStop} << QStringList{}
            << false;
        QTest::newRow("marker broken by a doubled blank")
            << QStringList{"РЕЗУЛЬТАТЫ  ПОИСКА", kStop} << QStringList{} << false;
        // Markers are sought in the raw line, so an entity is not read as the blank it stands for.
        QTest::newRow("marker broken by an entity")
            << QStringList{"РЕЗУЛЬТАТЫ&nbsp;ПОИСКА", kStop} << QStringList{} << false;
        // Each line is searched by itself; a marker spread over two is not found.
        QTest::newRow("marker split over two lines")
            << QStringList{"РЕЗУЛЬТАТЫ", "ПОИСКА", kStop} << QStringList{} << false;
        QTest::newRow("empty response") << QStringList{} << QStringList{} << false;
        // Lines inside the block are copied untrimmed, empty ones included. The blank line before
        // the title and the empty one after the stop stay out.
        QTest::newRow("blanks and empty lines kept")
            << QStringList{"  ", kTitle, "", "   <td> 1 </td>   ", "\t", "", kStop, ""}
            << QStringList{kTitle, "", "   <td> 1 </td>   ", "\t", "", kStop} << false;
    }
    void scan() {
        QFETCH(QStringList, response);
        QFETCH(QStringList, block);
        QFETCH(bool, cashOnDelivery);

        // Kept to show below that the extraction leaves its input unchanged.
        const QStringList responseBefore = response;
        QStringList report{kEarlierEntry};
        QCOMPARE(ExtractResultBlock(response, report), cashOnDelivery);
        // Holds for an empty block too: the report is then just the earlier entry.
        QCOMPARE(report, QStringList{kEarlierEntry} + block);
        QCOMPARE(response, responseBefore);
    }

    // Entries already in the report stay as they are; the block goes after them.
    void keepsEarlierEntries() {
        QStringList report{"first", "second"};
        QVERIFY(!ExtractResultBlock({kTitle, kStop}, report));
        // The extra parentheses keep the commas in the braces from being taken as separators of
        // macro arguments.
        QCOMPARE(report, (QStringList{"first", "second", kTitle, kStop}));
    }
};

QTEST_GUILESS_MAIN(TestExtraction)
#include "test_extraction.moc"
