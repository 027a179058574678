/*
 * Supplies the fixed texts of the report page: its head with the style sheet, its closing part
 * with the rates script, and the pieces and markers of the rates table and image links. The longer
 * texts are built on first use and kept in function statics, so the references returned stay
 * valid; the short ones are views of string literals. Class names, the script's name and the
 * marker text are shared with the markup BuildRecordsBlock writes, so they have to change
 * together.
 */
#include "report/reporttexts.h"

#include <QList>

namespace {

// The views own nothing; the rules below fill them from string literals, which outlive them.
struct StyleRule {
    QStringView leadIn;
    QStringView selector;
    QList<QStringView> properties;
    qsizetype blanksBeforeBrace;
};

constexpr qsizetype kSelectorWidth = 18;
constexpr qsizetype kPropertyIndent = 23;

QString Blanks(qsizetype count) {
    return QString(count, QLatin1Char(' '));
}

// Selectors are padded to one width and further properties indented below
// the first, so the style sheet reads as a column in the page source.
QString StyleRuleText(const StyleRule& rule) {
    QString text = rule.leadIn.toString();
    text += rule.selector;
    // The selector must not be longer than kSelectorWidth for the columns to line up. The longest
    // here, ".row_HEADER_dark", has 16 characters and gets 2 blanks; ".body" gets 13.
    text += Blanks(kSelectorWidth - rule.selector.size());
    text += u"{ ";
    bool first = true;
    for (const QStringView property : rule.properties) {
        // The first property follows the brace directly; the indent goes only between properties,
        // and no line break is added.
        if (!first)
            text += Blanks(kPropertyIndent);
        text += property;
        first = false;
    }
    text += Blanks(rule.blanksBeforeBrace);
    text += u'}';
    return text;
}

QString BuildReportHeader() {
    const QStringView font = u"font-family: Verdana, Arial;";
    const QStringView size = u"font-size: 8pt;";
    const QStringView bold = u"font-weight: bold;";
    const StyleRule rules[] = {
        {u"    ",
         u".row_HEADER_dark",
         {font, size, bold, u"color: #FFFFFF;", u"background-color: #003399;"},
         21},
        {u"  ", u".row_1_light", {font, size, u"background-color: #F2F2F2;"}, 21},
        {u" ", u".row_0_light", {font, size, u"background-color: #E6E4F2;"}, 21},
        {u"   ", u".page_ERROR", {font, size, bold, u"color: #CC0000;"}, 21},
        {u"    ", u".page_TEXT", {font, size}, 21},
        {u"    ", u".page_TEXT_bold", {font, size, bold}, 21},
        {u"\t\t   ",
         u".page_TITLE",
         {font, size, bold, u"color: #336699;", u"margin-top: 0;", u"margin-bottom: 0;"},
         22},
        {u"\t ",
         u".body",
         {font, size, u"text-align: center;", u"background-color: #F9F9F9;", u"margin-top: 10px;"},
         21},
    };

    QString text;
    text += u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"> <HTML>     ";
    text += u"<HEAD>  ";
    text += u"<head>   ";
    // The charset has to match the one EncodeReportPage and WriteReportPage encode with, or the
    // Cyrillic text would be misread.
    text += u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">   ";
    text += u"<title>Zelmora</title>   ";
    text += u"<style type=\"text/css\">";
    for (const StyleRule& rule : rules)
        text += StyleRuleText(rule);
    text += u"\t\t\t\t\t   ";
    text += u"</style>  ";
    text += u"</head>  ";
    text += u"<BODY CLASS=\"body\">";
    return text;
}

} // namespace

const QString& ReportHeader() {
    static const QString text = BuildReportHeader();
    return text;
}

const QString& ReportFooter() {
    // The parameters follow the argument order of ratesLink. The doubled backslashes leave "\n"
    // for the script to interpret; a real line break inside its quoted strings would be a syntax
    // error.
    static const QString text = QStringLiteral(
        "</BODY>\n"
        "</HTML>\n"
        "<SCRIPT LANGUAGE=\"JavaScript\" TYPE=\"text/javascript\">\n"
        "function ShowRatesInfo(rateWeight, rateAvia, rateInsurance, rateAdditional)\n"
        " {\n"
        "\twindow.alert('Информация о размерах тарифных сборов:\\n\\n' + "
        "'            Тарифный сбор: ' + rateWeight + ' руб.\\n' + "
        "'     Включая авиа сбор: ' + rateAvia + ' руб.\\n\\n' + "
        "'           Страховой сбор: ' + rateInsurance + ' руб.\\n\\n' + "
        "'Дополнительный сбор: ' + rateAdditional + ' руб.');}\n"
        "</SCRIPT>");
    return text;
}

const QString& RatesTableHead() {
    // Leaves the table open for the rows, with RatesTableEnd as the closing tag. The four columns
    // stand in the order of ShowRatesInfo's arguments.
    static const QString text = QStringLiteral(
        "<TABLE WIDTH=\"910\" CELLSPACING=\"1\" CELLPADDING=\"2\" BORDER=\"0\" ALIGN=\"center\">\n"
        "<TR CLASS=\"row_HEADER_dark\" ALIGN=\"center\">\n"
        "<TD WIDTH=\"102\"  >Тарифный сбор</TD>\n"
        "<TD WIDTH=\"136\" >Включая авиа сбор</TD>\n"
        "<TD WIDTH=\"112\" >Страховой сбор</TD>\n"
        "<TD WIDTH=\"152\"  >Дополнительный сбор</TD>\n"
        "</TR>\n");
    return text;
}

QStringView ImageLinkPrefix() {
    // After C++ escaping this is "http:" and two backslashes, seven characters in all.
    return u"http:\\\\";
}

QStringView ImagePathMarker() {
    return u"/images";
}

QStringView RateCellStart() {
    // The blank after the tag is part of the text.
    return u"<TD ALIGN=\"center\"> ";
}

QStringView RateCellEnd() {
    return u"</TD>";
}

QStringView RateRowStart() {
    return u"<TR VALIGN=\"top\" CLASS=\"row_1_light\">";
}

QStringView RateRowEnd() {
    return u"</TR>";
}

QStringView RatesTableEnd() {
    return u"</TABLE>";
}

QStringView RatesTableMarker() {
    // Must equal the text of the note BuildRecordsBlock writes, colon included, for the note to be
    // found.
    return u"Пояснения к таблице:";
}
