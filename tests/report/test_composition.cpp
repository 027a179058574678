/*
 * Pins down, character by character, how a block of result entries becomes a finished report page.
 * The fixed texts are checked first, then the single steps (image links, rates rows, table
 * insertion, cash-on-delivery line breaks), and last ComposeReport, which runs those steps
 * together on one list and changes it in place. That list must already begin with the header when
 * ComposeReport gets it; the footer is added by the call. The helpers build expected tables from
 * RatesTableHead(), so the composed pages are only as right as the literal that ratesTableHead()
 * compares it with.
 */
#include "report/composition.h"
#include "report/reporttexts.h"

#include <QTest>

namespace {

// The host carries no scheme. The expected links put http: and two backslashes in front of it,
// which are four in the C++ literals.
const QString kHost = QStringLiteral("track.example.test");
// The blank after the tag belongs to the cell. An argument that itself starts with a blank
// therefore ends up with two, as in the cases with blanks after the commas.
const QString kCellStart = QStringLiteral("<TD ALIGN=\"center\"> ");
const QString kRowStart = QStringLiteral("<TR VALIGN=\"top\" CLASS=\"row_1_light\">");

// The whole row is one string without separators. A list holding one empty value gives one empty
// cell, while an empty list would give no cell at all, so the cases without arguments must expect
// Cells({""}).
QString Cells(const QStringList& values) {
    QString row;
    for (const QString& value : values)
        row += kCellStart + value + QStringLiteral("</TD>");
    return row;
}

// The arguments go in verbatim, quotes and blanks included, because the quoting is what the row
// cases vary.
QString RatesLink(const QString& arguments) {
    return QStringLiteral("<a href=\"javascript:ShowRatesInfo(") + arguments +
           QStringLiteral(");\">тариф</a>");
}

// The table as it stands in the page: head, three entries per row, end.
QStringList Table(const QList<QStringList>& rows) {
    // The head is a single entry although it holds line breaks, and a row takes three entries, so
    // n rows make 3n + 2 entries: two rows give 8.
    QStringList table{RatesTableHead()};
    for (const QStringList& row : rows)
        table << kRowStart << Cells(row) << QStringLiteral("</TR>");
    table << QStringLiteral("</TABLE>");
    return table;
}

// A cash-on-delivery text as the site sends it: LF breaks, its own image
// path and rates call, which the composition leaves as they are.
const QString kFetched =
    QStringLiteral("<p>Сумма наложенного платежа: 1500 руб.</p>\n<img src=\"/images/cod.gif\">\n"
                   "<a href=\"javascript:ShowRatesInfo('7');\">тариф</a>");
// The same text after CashOnDeliveryEntry: the two LF breaks have become CR LF and the last line,
// which had none, has gained one. The image path and the call are untouched.
const QString kFetchedEntry = QStringLiteral(
    "<p>Сумма наложенного платежа: 1500 руб.</p>\r\n<img src=\"/images/cod.gif\">\r\n"
    "<a href=\"javascript:ShowRatesInfo('7');\">тариф</a>\r\n");

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and the suffix _data. The
// tests share only the constants above, so they can run alone or in any order.
class TestComposition : public QObject {
    Q_OBJECT

private slots:
    // The adjacent literals form one string, and the long runs of blanks and the tabs are part of
    // it. Reformatting the style sheet for looks would fail here.
    void reportHeader() {
        const QString expected = QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"> <HTML>     <HEAD>  "
            "<head>   <meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=windows-1251\">   <title>Zelmora</title>   <style type=\"text/css\">"
            "    .row_HEADER_dark  { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                       font-weight: bold;                       "
            "color: #FFFFFF;                       background-color: #003399;                     }"
            "  .row_1_light      { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                       background-color: #F2F2F2;                     }"
            " .row_0_light      { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                       background-color: #E6E4F2;                     }"
            "   .page_ERROR       { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                       font-weight: bold;                       "
            "color: #CC0000;                     }"
            "    .page_TEXT        { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                     }"
            "    .page_TEXT_bold   { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                       font-weight: bold;                     }"
            "\t\t   .page_TITLE       { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                       font-weight: bold;                       "
            "color: #336699;                       margin-top: 0;                       "
            "margin-bottom: 0;                      }"
            "\t .body             { font-family: Verdana, Arial;                       "
            "font-size: 8pt;                       text-align: center;                       "
            "background-color: #F9F9F9;                       margin-top: 10px;                    "
            " }"
            "\t\t\t\t\t   </style>  </head>  <BODY CLASS=\"body\">");
        QCOMPARE(ReportHeader(), expected);
        // The length is stated apart from the literal, so an edit made to both texts alike is
        // still noticed when it changes the size.
        QCOMPARE(ReportHeader().size(), 1785);
        // The header is one line: its layout comes from blanks and tabs alone.
        QVERIFY(!ReportHeader().contains(u'\n'));
        QVERIFY(!ReportHeader().contains(u'\r'));
    }

    // The script's four parameters stand in the same order as the four columns of the rates table:
    // weight, avia, insurance, additional. A rates link passes its arguments by position, so the
    // two orders must stay in step.
    void reportFooter() {
        const QString expected = QStringLiteral(
            "</BODY>\n</HTML>\n<SCRIPT LANGUAGE=\"JavaScript\" TYPE=\"text/javascript\">\n"
            "function ShowRatesInfo(rateWeight, rateAvia, rateInsurance, rateAdditional)\n {\n"
            "\twindow.alert('Информация о размерах тарифных сборов:\\n\\n' + '            "
            "Тарифный сбор: ' + rateWeight + ' руб.\\n' + '     Включая авиа сбор: ' + "
            "rateAvia + ' руб.\\n\\n' + '           Страховой сбор: ' + rateInsurance + ' "
            "руб.\\n\\n' + 'Дополнительный сбор: ' + rateAdditional + ' руб.');}\n</SCRIPT>");
        QCOMPARE(ReportFooter(), expected);
        // Counted in UTF-16 units, so a Cyrillic letter is one here, whatever it takes in the
        // written file.
        QCOMPARE(ReportFooter().size(), 446);
        // Only real line breaks count. The doubled backslashes put a backslash and an n into the
        // script's own strings, where the browser turns them into breaks; as real breaks they
        // would split the JavaScript literals.
        QCOMPARE(ReportFooter().count(u'\n'), 6);
        QVERIFY(!ReportFooter().contains(u'\r'));
    }

    // The uneven blanks before some closing brackets are part of the text. The table is left open,
    // since its end tag is an entry of its own after the rows.
    void ratesTableHead() {
        const QString expected = QStringLiteral(
            "<TABLE WIDTH=\"910\" CELLSPACING=\"1\" CELLPADDING=\"2\" BORDER=\"0\" "
            "ALIGN=\"center\">\n<TR CLASS=\"row_HEADER_dark\" ALIGN=\"center\">\n"
            "<TD WIDTH=\"102\"  >Тарифный сбор</TD>\n<TD WIDTH=\"136\" >Включая авиа сбор</TD>\n"
            "<TD WIDTH=\"112\" >Страховой сбор</TD>\n"
            "<TD WIDTH=\"152\"  >Дополнительный сбор</TD>\n</TR>\n");
        QCOMPARE(RatesTableHead(), expected);
        QCOMPARE(RatesTableHead().size(), 285);
        QCOMPARE(RatesTableHead().count(u'\n'), 7);
        QVERIFY(!RatesTableHead().contains(u'\r'));
    }

    void rewriteImageLink_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("image source") << "<img src=\"/images/a.gif\">"
                                      << "<img src=\"http:\\\\" + kHost + "/images/a.gif\">";
        // One call rewrites one link. An entry with several images keeps the later ones relative.
        QTest::newRow("only the first of two")
            << "<img src=\"/images/a.gif\"><img src=\"/images/b.gif\">"
            << "<img src=\"http:\\\\" + kHost + "/images/a.gif\"><img src=\"/images/b.gif\">";
        // A match at position 0 is a match too; a test for a position above 0 would miss it.
        QTest::newRow("at the very start") << "/images"
                                           << "http:\\\\" + kHost + "/images";
        // The search is for the bare text /images, with no regard to quotes, attributes or where
        // the directory name ends, so /imagesX is rewritten as well.
        QTest::newRow("any text holding the path")
            << "<td background=/imagesX/p.png>"
            << "<td background=http:\\\\" + kHost + "/imagesX/p.png>";
        QTest::newRow("no image path") << "<td>Москва</td>"
                                       << "<td>Москва</td>";
        // The search heeds case, so /Images is not taken for the path.
        QTest::newRow("other case stays") << "<img src=\"/Images/a.gif\">"
                                          << "<img src=\"/Images/a.gif\">";
        QTest::newRow("empty entry") << ""
                                     << "";
    }
    void rewriteImageLink() {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        QCOMPARE(RewriteImageLink(entry, kHost), expected);
    }

    void buildRateRow_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        // The row is made from the text between the parentheses: quotes are dropped, the rest is
        // split at commas and each piece becomes a cell. Here '12.50','0.00','3.10','0' gives the
        // four cells 12.50, 0.00, 3.10 and 0.
        QTest::newRow("four quoted arguments")
            << RatesLink("'12.50','0.00','3.10','0'") << Cells({"12.50", "0.00", "3.10", "0"});
        QTest::newRow("blanks after commas kept") << RatesLink("'12.50', '0.00', '3.10', '0'")
                                                  << Cells({"12.50", " 0.00", " 3.10", " 0"});
        // Both kinds of quotes are removed, since the attribute around the call may use either and
        // the arguments then use the other.
        QTest::newRow("double quotes")
            << "<a href='javascript:ShowRatesInfo(\"1\",\"2\")'>" << Cells({"1", "2"});
        // An empty argument keeps its cell. Skipping it would move the 5 from the second column
        // into the first.
        QTest::newRow("empty arguments") << RatesLink("'','5','',''") << Cells({"", "5", "", ""});
        QTest::newRow("adjacent quotes all removed") << RatesLink("''''\"\"'7'") << Cells({"7"});
        // Splitting an empty text gives one empty piece, hence one empty cell and not an empty
        // row.
        QTest::newRow("no argument at all") << RatesLink("") << Cells({""});
        // The number of cells follows the arguments, not the head's four columns: nothing is cut
        // off or filled up.
        QTest::newRow("more cells than columns")
            << RatesLink("1,2,3,4,5,6") << Cells({"1", "2", "3", "4", "5", "6"});
        // Without the closing parenthesis the end of the arguments is unknown, so none is used,
        // not even the two that could be read.
        QTest::newRow("no closing parenthesis")
            << "<a href=\"javascript:ShowRatesInfo('1','2'\">" << Cells({""});
        // The entry ends where the arguments would begin. This must give an empty cell and not
        // read past the end of the text.
        QTest::newRow("call ending the entry") << "javascript:ShowRatesInfo" << Cells({""});
        QTest::newRow("entry ending at the parenthesis")
            << "javascript:ShowRatesInfo(" << Cells({""});
        QTest::newRow("two calls: the first gives the row")
            << RatesLink("'1','2','3','4'") + RatesLink("'5','6','7','8'")
            << Cells({"1", "2", "3", "4"});
        // Exactly one character after the function's name is skipped, whatever it is. Here that is
        // the blank, so the parenthesis stays and lands in the first cell as "(1".
        QTest::newRow("blank before the parenthesis")
            << "javascript:ShowRatesInfo ('1','2')" << Cells({"(1", "2"});
        QTest::newRow("cells not trimmed") << RatesLink("' 1 ','\t2\t'") << Cells({" 1 ", "\t2\t"});
    }
    void buildRateRow() {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        QCOMPARE(BuildRateRow(entry), expected);
    }

    void insertRatesTable_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("expected");
        // The same two rows serve twice: as the argument of InsertRatesTable and, wrapped in row
        // tags between head and end, as the 8 entries it should add.
        const QStringList rows{Cells({"1"}), Cells({"2"})};
        const QStringList table = Table({{"1"}, {"2"}});
        // The marker is looked for inside the entries, and the table goes after the whole entry
        // that holds it, never into the middle of its markup.
        QTest::newRow("after the marker")
            << QStringList{"H", "a", "<p>Пояснения к таблице: ...</p>", "b", "F"}
            << QStringList{"H", "a", "<p>Пояснения к таблице: ...</p>"} + table +
                   QStringList{"b", "F"};
        QTest::newRow("after the first of two markers")
            << QStringList{"H", "Пояснения к таблице:", "Пояснения к таблице:", "F"}
            << QStringList{"H", "Пояснения к таблице:"} + table +
                   QStringList{"Пояснения к таблице:", "F"};
        // The place after the last entry is the end of the list, so the insertion has to work as
        // an append there.
        QTest::newRow("marker in the last entry")
            << QStringList{"H", "Пояснения к таблице:"}
            << QStringList{"H", "Пояснения к таблице:"} + table;
        // The fallback is index 1. It relies on the first entry being the header; in a list
        // without one the table would go after the first result entry.
        QTest::newRow("no marker: after the header")
            << QStringList{"H", "a", "b", "F"}
            << QStringList{"H"} + table + QStringList{"a", "b", "F"};
        QTest::newRow("marker without its colon")
            << QStringList{"H", "Пояснения к таблице", "F"}
            << QStringList{"H"} + table + QStringList{"Пояснения к таблице", "F"};
    }
    void insertRatesTable() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, expected);
        // The list is changed in place. QFETCH made a local copy, so the data row itself stays as
        // it was.
        InsertRatesTable(lines, {Cells({"1"}), Cells({"2"})});
        QCOMPARE(lines, expected);
    }

    void composeWithoutCashOnDelivery_data() {
        QTest::addColumn<QStringList>("block");
        QTest::addColumn<QStringList>("expected");

        const QString image = QStringLiteral("<img src=\"/images/logo.gif\">");
        const QString absolute = "<img src=\"http:\\\\" + kHost + "/images/logo.gif\">";
        const QString marker = QStringLiteral("<p class=\"page_TEXT\">Пояснения к таблице:</p>");

        QTest::newRow("empty block")
            << QStringList{} << QStringList{ReportHeader(), ReportFooter()};
        // The marker alone brings no table: only a rates call does. The image link is rewritten
        // all the same.
        QTest::newRow("no rates call: no table")
            << QStringList{"РЕЗУЛЬТАТЫ ПОИСКА", image, marker}
            << QStringList{ReportHeader(), "РЕЗУЛЬТАТЫ ПОИСКА", absolute, marker, ReportFooter()};

        const QString first = RatesLink("'1','2','3','4'");
        // One entry yields at most one row, taken from its first call, so x, y, z, w appear in no
        // table. The blanks after the commas come through as " 6", " 7" and " 8".
        const QString second = "<img src=\"/images/r.gif\">" + RatesLink("'5', '6', '7', '8'") +
                               RatesLink("'x','y','z','w'");
        // Only the image path differs from the entry that went in. The links are read for the
        // table but stay in the page.
        const QString secondRewritten = "<img src=\"http:\\\\" + kHost + "/images/r.gif\">" +
                                        RatesLink("'5', '6', '7', '8'") +
                                        RatesLink("'x','y','z','w'");
        const QString third = RatesLink("'9'");
        const QStringList table = Table({{"1", "2", "3", "4"}, {"5", " 6", " 7", " 8"}, {"9"}});

        // The rows are collected over the whole block before the table goes in once, after the
        // marker, in the order of their entries. The third row has a single cell.
        QTest::newRow("three rows, one table, after the marker")
            << QStringList{"РЕЗУЛЬТАТЫ ПОИСКА",       first, second, third, marker,
                           "Информация предоставлена"}
            << QStringList{ReportHeader(), "РЕЗУЛЬТАТЫ ПОИСКА", first, secondRewritten, third,
                           marker} +
                   table + QStringList{"Информация предоставлена", ReportFooter()};
        QTest::newRow("rates without marker: table after the header")
            << QStringList{"РЕЗУЛЬТАТЫ ПОИСКА", image, third}
            << QStringList{ReportHeader()} + Table({{"9"}}) +
                   QStringList{"РЕЗУЛЬТАТЫ ПОИСКА", absolute, third, ReportFooter()};
        // The phrase means something only when a cash-on-delivery text is passed. The call with
        // two arguments treats its entry like any other.
        QTest::newRow("the phrase stays without the flag")
            << QStringList{"РЕЗУЛЬТАТЫ ПОИСКА", "наложенного платежа"}
            << QStringList{ReportHeader(), "РЕЗУЛЬТАТЫ ПОИСКА", "наложенного платежа",
                           ReportFooter()};
    }
    void composeWithoutCashOnDelivery() {
        QFETCH(QStringList, block);
        QFETCH(QStringList, expected);
        // The blocks in the data rows have no header, because supplying it is the caller's part;
        // the footer in the expected lists comes from ComposeReport.
        QStringList lines = QStringList{ReportHeader()} + block;
        ComposeReport(lines, kHost);
        QCOMPARE(lines, expected);
        QVERIFY(lines.last().endsWith(QStringLiteral("</SCRIPT>")));
    }

    void cashOnDeliveryEntry_data() {
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<QString>("entry");
        // CR LF, lone LF and lone CR are all line ends, and what comes out ends each line with CR
        // LF.
        QTest::newRow("lf breaks") << "<p>a</p>\n<p>b</p>\n"
                                   << "<p>a</p>\r\n<p>b</p>\r\n";
        QTest::newRow("no break after the last line") << "a\r\nb"
                                                      << "a\r\nb\r\n";
        // CR followed by LF is one break. Taken as two, it would put an empty line between b and
        // c.
        QTest::newRow("lone cr and mixed") << "a\rb\r\nc\nd"
                                           << "a\r\nb\r\nc\r\nd\r\n";
        // Four breaks go in and four come out: the last one closes a line and does not open
        // another.
        QTest::newRow("empty lines kept") << "a\n\nb\n\n"
                                          << "a\r\n\r\nb\r\n\r\n";
        QTest::newRow("one line") << "Сумма"
                                  << "Сумма\r\n";
        // An empty text has no line to close, so no CR LF is added.
        QTest::newRow("empty body") << ""
                                    << "";
    }
    void cashOnDeliveryEntry() {
        QFETCH(QString, fetched);
        QFETCH(QString, entry);
        QCOMPARE(CashOnDeliveryEntry(fetched), entry);
    }

    // The entry with the phrase gives way to the fetched text, after the
    // rates table went in; the text's own image paths and calls stay as sent.
    void cashOnDeliveryReplacesThePhraseEntry() {
        const QString rates = RatesLink("'1','2','3','4'");
        const QString phrase = QStringLiteral("<td>Сумма наложенного платежа: 1500 руб.</td>");
        QStringList lines{ReportHeader(), "РЕЗУЛЬТАТЫ ПОИСКА", rates, phrase,
                          "Информация предоставлена"};

        ComposeReport(lines, kHost, kFetched);

        // With no marker the five table entries go in after the header and push the phrase from
        // index 3 to 8, so an index found before the insertion would replace the wrong entry. The
        // fetched text's own call with '7' gives no row, which shows that the rates are gathered
        // from the block alone.
        const QStringList expected = QStringList{ReportHeader()} + Table({{"1", "2", "3", "4"}}) +
                                     QStringList{"РЕЗУЛЬТАТЫ ПОИСКА", rates, kFetchedEntry,
                                                 "Информация предоставлена", ReportFooter()};
        QCOMPARE(lines, expected);
    }

    // A phrase only ahead of the block leaves no entry to replace: the text
    // goes before the footer and the header with the page's head stays.
    void cashOnDeliveryPhraseOnlyAheadOfTheBlock() {
        QStringList lines{ReportHeader(), "РЕЗУЛЬТАТЫ ПОИСКА", "<td>Вручение</td>"};

        ComposeReport(lines, kHost, kFetched);

        QCOMPARE(lines, (QStringList{ReportHeader(), "РЕЗУЛЬТАТЫ ПОИСКА", "<td>Вручение</td>",
                                     kFetchedEntry, ReportFooter()}));
    }

    // Only the first entry with the phrase gives way; an empty text still
    // takes its place.
    void cashOnDeliveryFirstPhraseOnly() {
        QStringList lines{ReportHeader(), "ОШИБКА наложенного платежа", "наложенного платежа"};

        // An empty text differs from no text: left out, the argument keeps the phrase; given as a
        // null string, it blanks the first entry that holds it. The phrase may stand anywhere
        // inside the entry.
        ComposeReport(lines, kHost, QString());

        QCOMPARE(lines,
                 (QStringList{ReportHeader(), QString(), "наложенного платежа", ReportFooter()}));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc output is included below because the
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestComposition)
#include "test_composition.moc"
