/*
 * Builds a result page from a fixed head, numbered operation rows and a fixed tail.
 * GenerateResultReply encodes head and tail first, then adds whole rows for as long as the tail
 * still fits behind them. Nothing random or time-dependent goes in, so the same size gives the
 * same page on each run.
 */
#include "generatedreply.h"

#include <QString>
#include <QStringEncoder>

namespace {

QString pageHead() {
    QString head = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
        "<html>\r\n<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
        "<title>Отслеживание почтовых отправлений</title>\r\n"
        "<link rel=\"stylesheet\" href=\"/css/main.css\" type=\"text/css\">\r\n"
        "<script language=\"JavaScript\" src=\"/js/menu.js\"></script>\r\n"
        "</head>\r\n<body>\r\n");
    for (int i = 0; i < 40; ++i)
        head +=
            QStringLiteral("<td class=\"menu\"><a href=\"/servlet/section?id=%1\">"
                           "Раздел сайта номер %1</a><img src=\"/images/menu/sep.gif\"></td>\r\n")
                .arg(i);
    head +=
        QStringLiteral("<form name=\"search\" method=\"post\" action=\"/servlet/track_post_item\">"
                       "\r\n<input type=\"text\" name=\"barCode\" value=\"14572356012345\">\r\n"
                       "</form>\r\n");
    head += QStringLiteral(
        "<p class=\"page_TITLE\">РЕЗУЛЬТАТЫ ПОИСКА</p>\r\n"
        "<table width=\"910\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\">\r\n");
    return head;
}

// The values cycle with i but keep their width, so rows differ in length only by the rates cell.
// Row 23 gets class row_1_light, image op2.gif and the time 15.03.2026 12:23; the days run from 10
// to 27.
QString operationRow(int i) {
    QString row = QStringLiteral(
                      "<tr valign=\"top\" class=\"row_%1_light\">\r\n"
                      "<td><img src=\"/images/status/op%2.gif\" width=\"16\" height=\"16\" "
                      "alt=\"Операция\"></td>\r\n"
                      "<td>%3.03.2026 12:%4</td><td>Обработка</td><td>Прибыло в место вручения</td>"
                      "<td>101000 МОСКВА ПОЧТАМТ</td><td>0,125</td>\r\n")
                      .arg(i % 2)
                      .arg(i % 7)
                      .arg(10 + i % 18)
                      .arg(i % 60, 2, 10, QLatin1Char('0'));
    // Even rows alone carry a rates call; row 4 gets '14.50' as its first amount.
    if (i % 2 == 0)
        row +=
            QStringLiteral("<td><a href=\"javascript:ShowRatesInfo('%1.50','0.00','3.10','0');\">"
                           "<img src=\"/images/rates.gif\" border=\"0\"></a></td>\r\n")
                .arg(10 + i % 90);
    row += QStringLiteral("</tr>\r\n");
    return row;
}

QString pageTail() {
    QString tail = QStringLiteral(
        "</table>\r\n"
        "<p class=\"page_TEXT\">Пояснения к таблице: тарифы указаны в рублях.</p>\r\n"
        "<p class=\"page_TEXT\">Информация предоставлена ФГУП «Почта России».</p>\r\n");
    for (int i = 0; i < 20; ++i)
        tail += QStringLiteral("<div class=\"footer\">Подвал сайта, строка %1</div>\r\n").arg(i);
    tail += QStringLiteral("</body>\r\n</html>\r\n");
    return tail;
}

} // namespace

QByteArray GenerateResultReply(qint64 bytes) {
    QStringEncoder encoder("windows-1251");
    const QByteArray head = encoder.encode(pageHead());
    const QByteArray tail = encoder.encode(pageTail());
    QByteArray page;
    page.reserve(bytes);
    page += head;
    for (int i = 0;; ++i) {
        const QByteArray row = encoder.encode(operationRow(i));
        // Sizes are compared after encoding, so they are bytes of the finished page. With 900
        // bytes so far, a tail of 300 and a limit of 1500, a row of 400 would make 1600, so it is
        // dropped and the tail follows.
        if (page.size() + row.size() + tail.size() > bytes)
            break;
        page += row;
    }
    page += tail;
    return page;
}
