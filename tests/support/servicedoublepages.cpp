/*
 * Builds the tracking service's pages as Unicode text from fixed HTML pieces and, as a separate
 * last step, encodes them as windows-1251. A full page is pageStart, a middle part and pageEnd,
 * joined as plain strings: the first opens html and body, the last closes them, so they belong
 * together. Each piece ends with CR LF so that the next one starts on a new line. There is no
 * state to set up; the same arguments give the same text.
 */
#include "servicedoublepages.h"

#include "servicedouble.h"

#include <QStringEncoder>
#include <QStringList>

namespace ServicePages {
namespace {

// This is only a statement in the text: it becomes true when the finished page goes through
// Windows1251, so the two encoding names must stay the same.
const QString kCharsetMeta = QStringLiteral(
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">");

// The title goes into the markup unescaped, so callers pass fixed texts. The piece ends after the
// navigation table with body still open.
QString pageStart(const QString& title, bool declareCharset) {
    QStringList lines;
    lines << QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">")
          << QStringLiteral("<html>") << QStringLiteral("<head>");
    if (declareCharset)
        lines << kCharsetMeta;
    lines << QStringLiteral("<title>%1</title>").arg(title)
          << QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"/images/main.css\">")
          << QStringLiteral("<script type=\"text/javascript\">")
          << QStringLiteral("function ShowRatesInfo(a, b, c, d) { window.status = a + ' ' + b + ' "
                            "' + c + ' ' + d; }")
          << QStringLiteral("function checkForm(f) { return f.barCode.value.length > 0; }")
          << QStringLiteral("</script>") << QStringLiteral("</head>")
          << QStringLiteral("<body bgcolor=\"#FFFFFF\" class=\"body\">")
          << QStringLiteral("<table width=\"100%\" class=\"nav\"><tr>")
          << QStringLiteral(
                 "<td><a href=\"/jsp/index.jsp\"><img src=\"/images/logo.gif\" border=\"0\" "
                 "alt=\"Почта России\"></a></td>")
          << QStringLiteral("<td><a href=\"/jsp/index.jsp\">Главная</a> | <a "
                            "href=\"/servlet/track_post_item\">Отслеживание отправлений</a> | <a "
                            "href=\"/jsp/help.jsp\">Помощь</a></td>")
          << QStringLiteral("</tr></table>");
    // join puts CR LF only between lines, so the last one is added here; without it the next piece
    // would continue this line.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The number lands inside a quoted attribute as it is, so the caller escapes it first: a raw quote
// would end the value early. An empty number leaves the field empty.
QString searchForm(const QString& number) {
    QStringList lines;
    lines << QStringLiteral(
                 "<form name=\"searchForm\" action=\"/servlet/track_post_item\" method=\"post\" "
                 "onsubmit=\"return checkForm(this)\">")
          << QStringLiteral("<input type=\"hidden\" name=\"action\" value=\"search\">")
          << QStringLiteral("<input type=\"hidden\" name=\"searchType\" value=\"barCode\">")
          << QStringLiteral("<input type=\"hidden\" name=\"show_form\" value=\"yes\">")
          << QStringLiteral("<input type=\"text\" name=\"barCode\" value=\"%1\" maxlength=\"14\">")
                 .arg(number)
          << QStringLiteral("<input type=\"hidden\" name=\"page\" value=\"1\">")
          << QStringLiteral("<input type=\"submit\" name=\"barCodeSearchBtn\" value=\"Поиск\">")
          << QStringLiteral("</form>");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString pageEnd() {
    QStringList lines;
    lines << QStringLiteral("<table width=\"100%\" class=\"footer\"><tr><td>")
          << QStringLiteral("&copy; ФГУП \"Почта России\". <a href=\"/jsp/help.jsp\">Справка</a>")
          << QStringLiteral("</td></tr></table>")
          << QStringLiteral("<script type=\"text/javascript\">var pageLoaded = true;</script>")
          << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

struct Operation {
    const char* date;
    const char* name;
    const char* place;
    const char* index;
    const char* rates; // ShowRatesInfo arguments, or nullptr
};

// Writes a heading table with the number, then a table with one row per operation in the order
// given. The number is not escaped, which holds because resultBlock gets here only after it equals
// a sample item of digits and capital letters.
QString operationsTable(const QString& number, const QList<Operation>& operations) {
    QStringList lines;
    lines << QStringLiteral("<table class=\"result\" width=\"100%\">")
          << QStringLiteral("<tr><td class=\"page_TITLE\">РЕЗУЛЬТАТЫ ПОИСКА</td></tr>")
          << QStringLiteral("<tr><td>Почтовый идентификатор: <b>%1</b></td></tr>").arg(number)
          << QStringLiteral("</table>")
          << QStringLiteral("<table cellpadding=\"3\" class=\"pagetext\" width=\"100%\">")
          << QStringLiteral("<tr class=\"row_HEADER_dark\"><td>Операция</td><td>Дата</td><td>Место "
                            "проведения операции</td><td>Индекс</td><td>Тарифы</td></tr>");
    for (const Operation& operation : operations) {
        QString rates = QStringLiteral("&nbsp;");
        // The test is for a null pointer, not an empty string: an empty one would give a link that
        // calls ShowRatesInfo with no arguments.
        if (operation.rates)
            rates = QStringLiteral(
                        "<a href=\"javascript:ShowRatesInfo(%1);\"><img src=\"/images/rates.gif\" "
                        "border=\"0\" alt=\"Тарифы\"></a>")
                        .arg(QString::fromUtf8(operation.rates));
        // The columns start with the name while the struct starts with the date, hence the swapped
        // arguments. Passing all five to one arg call replaces the markers in one pass, so a
        // percent sign followed by a digit inside a value is not taken for a marker.
        lines << QStringLiteral(
                     "<tr class=\"row_1_light\"><td>%1</td><td>%2</td><td>%3</td><td>%4</td>"
                     "<td>%5</td></tr>")
                     .arg(QString::fromUtf8(operation.name), QString::fromUtf8(operation.date),
                          QString::fromUtf8(operation.place), QString::fromUtf8(operation.index),
                          rates);
    }
    lines << QStringLiteral("</table>");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString explanationsAndStop() {
    QStringList lines;
    lines << QStringLiteral("<p class=\"small\">Пояснения к таблице:</p>")
          << QStringLiteral("<p class=\"small\">Тарифы &mdash; сведения о плате за пересылку; "
                            "нажмите на значок, чтобы их увидеть.</p>")
          << QStringLiteral(
                 "<p class=\"small\"><img src=\"/images/info.gif\"> Информация предоставлена "
                 "ФГУП \"Почта России\" по данным на момент запроса.</p>");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Both lines go in as HTML, so the caller escapes anything that came from the request.
QString messageBlock(const QString& firstLine, const QString& secondLine) {
    QStringList lines;
    lines << QStringLiteral("<table class=\"message\" width=\"100%\">")
          << QStringLiteral("<tr><td class=\"page_TITLE\">%1</td></tr>").arg(firstLine)
          << QStringLiteral("<tr><td>%1</td></tr>").arg(secondLine) << QStringLiteral("</table>")
          << QStringLiteral(
                 "<p class=\"small\">Информация предоставлена ФГУП \"Почта России\".</p>");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Picks the middle of the result page by exact comparison with the sample items. The order of the
// tests does not matter, as the constants differ; whatever matches none of them, an empty number
// included, ends in the not-found block.
QString resultBlock(const QString& number) {
    const QString upper = number;
    if (upper == QLatin1String(ServiceDouble::kDomesticItem))
        return operationsTable(number,
                               {{"02.12.2026 10:15", "Приём", "Москва ПОЧТАМТ", "101000",
                                 "'12.50','0.00','3.10','0'"},
                                {"03.12.2026 06:40", "Обработка", "Москва АСЦ", "140961", nullptr},
                                {"05.12.2026 11:02", "Вручение", "Казань 420000", "420000",
                                 "'0.00','0.00','0.00','4.50'"}}) +
               explanationsAndStop();
    if (upper == QLatin1String(ServiceDouble::kInternationalItem))
        return operationsTable(number, {{"20.11.2026 08:00", "Приём", "CHINA", "", nullptr},
                                        {"01.12.2026 14:30", "Импорт", "Москва ММПО", "102000",
                                         "'250.00','120.00','15.00','0'"},
                                        {"02.12.2026 09:45", "Таможенное оформление", "Москва ММПО",
                                         "102000", nullptr}}) +
               explanationsAndStop();
    // The amount 1500.00 here and in CashOnDeliveryText is the same sum written twice; change them
    // together.
    if (upper == QLatin1String(ServiceDouble::kCashOnDeliveryItem))
        return operationsTable(number, {{"01.12.2026 12:00", "Приём", "Самара 443000", "443000",
                                         "'180.00','0.00','9.00','36.00'"},
                                        {"04.12.2026 16:20", "Прибыло в место вручения",
                                         "Тула 300000", "300000", nullptr}}) +
               QStringLiteral("<p>Отправление пересылается с суммой наложенного платежа 1500.00 "
                              "руб.</p>\r\n") +
               explanationsAndStop();
    if (upper == QLatin1String(ServiceDouble::kErrorItem))
        return messageBlock(
            QStringLiteral("ОШИБКА"),
            QStringLiteral("Почтовый идентификатор %1 указан неверно. Проверьте номер.")
                .arg(number));
    if (upper == QLatin1String(ServiceDouble::kWarningItem))
        return messageBlock(
            QStringLiteral("ВНИМАНИЕ! Сервис работает в ограниченном режиме."),
            QStringLiteral("Сведения об отправлении %1 могут быть неполными.").arg(number));
    // The one branch that a free-form number reaches, so it is escaped here: a less-than sign
    // arrives as an entity, not as the start of a tag. kNotFoundItem has no test of its own and
    // lands here too.
    return messageBlock(
        QStringLiteral("К сожалению, информация о почтовом отправлении с номером %1 не "
                       "найдена.")
            .arg(number.toHtmlEscaped()),
        QStringLiteral("Проверьте номер и повторите запрос позже."));
}

} // namespace

// The form gets the escaped number, the result block the raw one: it must compare the number as
// given and escapes it itself where needed. Escaping before that call would escape twice.
QString ResultPage(const QString& number, bool declareCharset) {
    return pageStart(QStringLiteral("Почта России: отслеживание почтовых отправлений"),
                     declareCharset) +
           searchForm(number.toHtmlEscaped()) + resultBlock(number) + pageEnd();
}

// The form posts action=login with the fields login and password to /servlet/user. The refusal
// line stands above the form and is the only difference a failed sign-in makes.
QString SignInPage(bool declareCharset, bool failedLogin) {
    QStringList lines;
    lines << QStringLiteral("<h2>Авторизация</h2>");
    if (failedLogin)
        lines << QStringLiteral("<p class=\"error\">Неверное имя пользователя или пароль.</p>");
    lines << QStringLiteral("<form name=\"loginForm\" action=\"/servlet/user\" method=\"post\">")
          << QStringLiteral("<input type=\"hidden\" name=\"action\" value=\"login\">")
          << QStringLiteral("Пользователь: <input type=\"text\" name=\"login\">")
          << QStringLiteral("Пароль: <input type=\"password\" name=\"password\">")
          << QStringLiteral("<input type=\"submit\" name=\"submit\" value=\"OK\">")
          << QStringLiteral("</form>");
    return pageStart(QStringLiteral("Авторизация пользователя"), declareCharset) +
           lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + pageEnd();
}

QString WelcomePage() {
    return pageStart(QStringLiteral("Почта России: вход выполнен"), true) + searchForm(QString()) +
           pageEnd();
}

// A fragment, not a page: it has no html frame and no meta element, so it carries no charset of
// its own. Only the number varies; sum and date are the same for any item.
QString CashOnDeliveryText(const QString& number) {
    return QStringLiteral(
               "<p><b>Наложенный платёж по отправлению %1</b></p>\r\n"
               "<p>Сумма наложенного платежа: 1500.00 руб.</p>\r\n"
               "<p>Перевод оплачен получателем 05.12.2026 и направлен отправителю.</p>\r\n")
        .arg(number.toHtmlEscaped());
}

QString ServerErrorPage() {
    return pageStart(QStringLiteral("Ошибка сервера"), true) +
           QStringLiteral("<h2>Внутренняя ошибка сервера</h2>\r\n") + pageEnd();
}

// Turns Cyrillic text into one byte per letter: the capital А, U+0410, becomes 0xC0. The encoding
// is not one of Qt's built-in ones, so the encoder works only where Qt has a converter such as
// ICU.
QByteArray Windows1251(const QString& text) {
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

} // namespace ServicePages
