/*
 * Builds the HTML lines of a report from tracking records, payment events and an expected path.
 * BuildRecordsBlock sorts copies of the records and events by time, then writes the item's
 * details, the operations table, the cash-on-delivery part and the expected path, in that order.
 * Service texts pass through escaped on their way in, while the markup built here stays raw. That
 * difference lets the composition recognise the rates calls and the table explanation written here
 * and nothing in the service's texts.
 */
#include "report/recordsblock.h"

#include <algorithm>

namespace {

// HTML-escaped, and with ":" and "/" written as character references: the
// composition looks for ":ShowRatesInfo", "Пояснения к таблице:" and
// "/images" in the page, and the service's texts must not pass for them.
QString escaped(const QString& text) {
    // Each source character is handled once and only the result grows, so the "&" of a reference
    // just written is not escaped again: "a/b:" becomes "a&#47;b&#58;".
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            result += QLatin1String("&amp;");
            break;
        case u'<':
            result += QLatin1String("&lt;");
            break;
        case u'>':
            result += QLatin1String("&gt;");
            break;
        case u'"':
            result += QLatin1String("&quot;");
            break;
        case u'\'':
            result += QLatin1String("&#39;");
            break;
        case u':':
            result += QLatin1String("&#58;");
            break;
        case u'/':
            result += QLatin1String("&#47;");
            break;
        default:
            result += c;
        }
    }
    return result;
}

// "dd.MM.yyyy HH:mm" in the time's own offset; the text as sent when it is no date.
QString dateText(const QDateTime& time, const QString& sent) {
    // The colon of a formatted time stays raw, which is harmless because digits follow it and no
    // marker of the composition can arise. Only the text as sent needs escaping.
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : escaped(sent);
}

// Records in time order; those without a readable date keep their place
// after the dated ones, in the order sent.
template <typename T, typename Time> QList<T> inTimeOrder(QList<T> items, Time time) {
    // The list came in by value, so the caller's order is untouched. Two undated items compare as
    // equal, which keeps the comparison a valid ordering and leaves them to the stable sort.
    std::stable_sort(items.begin(), items.end(), [&time](const T& a, const T& b) {
        const QDateTime& left = time(a);
        const QDateTime& right = time(b);
        if (!left.isValid() || !right.isValid())
            return left.isValid() && !right.isValid();
        // Instants are compared, not the clock times shown: 12:00 at +03:00 comes before 10:00 at
        // UTC, although the report prints the larger hour first.
        return left.toMSecsSinceEpoch() < right.toMSecsSinceEpoch();
    });
    return items;
}

// "Type (attribute)", or the attribute alone without brackets when the type is empty. Both isEmpty
// checks run before the append changes text, so the brackets come as a pair or not at all.
QString operationText(const HistoryRecord& record) {
    QString text = escaped(record.operTypeName);
    if (!record.operAttrName.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" (")) + escaped(record.operAttrName) +
                (text.isEmpty() ? QString() : QStringLiteral(")"));
    return text;
}

// Index and place are joined as "index, place", or the one that is present stands alone. The
// country is used only when both are empty.
QString placeText(const HistoryRecord& record) {
    if (!record.operationPlace.isEmpty() || !record.operationIndex.isEmpty()) {
        if (record.operationIndex.isEmpty())
            return escaped(record.operationPlace);
        if (record.operationPlace.isEmpty())
            return escaped(record.operationIndex);
        return escaped(record.operationIndex) + QStringLiteral(", ") +
               escaped(record.operationPlace);
    }
    return escaped(record.operationCountryName);
}

// One amount above zero is enough; absent and zero amounts count alike.
bool hasRates(const HistoryRecord& record) {
    const auto above = [](const std::optional<qint64>& amount) { return amount.value_or(0) > 0; };
    return above(record.massRate) || above(record.airRate) || above(record.insrRate) ||
           above(record.rate);
}

// The call the composition turns into a row of the rates table: tariff, air,
// insurance and additional fee, the order of ShowRatesInfo's arguments.
QString ratesLink(const HistoryRecord& record) {
    // Absent amounts become "0.00", so the call keeps four arguments. The decimal sign has to be a
    // point: BuildRateRow starts a new cell at every comma, so 12550 must arrive as 125.50 to stay
    // in one cell.
    const auto roubles = [](const std::optional<qint64>& amount) {
        return RoublesText(amount.value_or(0));
    };
    return QStringLiteral("<A HREF=\"javascript:ShowRatesInfo('%1','%2','%3','%4');\">Тарифы</A>")
        .arg(roubles(record.massRate), roubles(record.airRate), roubles(record.insrRate),
             roubles(record.rate));
}

// The first non-empty value of a field in time order.
template <typename Field> auto firstOf(const QList<HistoryRecord>& records, Field field) {
    // Empty means equal to a default-constructed value: an empty string or an absent optional. A
    // mass of 0 that is present therefore counts as found.
    for (const HistoryRecord& record : records) {
        const auto value = field(record);
        if (value != decltype(value){})
            return value;
    }
    return decltype(field(HistoryRecord{})){};
}

// The value goes in as it is, so callers escape service texts first. Both arguments are filled in
// one pass, which leaves a "%1" inside a value alone.
QString textRow(const QString& label, const QString& value) {
    return QStringLiteral("<TR><TD CLASS=\"page_TEXT\">%1: <B>%2</B></TD></TR>").arg(label, value);
}

constexpr char kTableStart[] =
    "<TABLE WIDTH=\"910\" CELLSPACING=\"1\" CELLPADDING=\"2\" BORDER=\"0\" ALIGN=\"center\">";

} // namespace

// The sign is written separately, so -5 gives "-0.05". Negating in unsigned arithmetic keeps the
// smallest qint64 from overflowing.
QString RoublesText(qint64 kopecks) {
    const bool negative = kopecks < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(kopecks) : quint64(kopecks);
    // The remainder is padded to two digits: 1205 gives "12.05", not "12.5".
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) +
           QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

// Built at the first call and kept until the program ends, so the returned reference stays valid.
const QString& CashOnDeliveryEventsFailedText() {
    static const QString text = QStringLiteral("Не удалось получить сведения о наложенном платеже");
    return text;
}

const QString& ExpectedPathHeading() {
    static const QString text = QStringLiteral("Ожидаемый путь");
    return text;
}

QStringList BuildRecordsBlock(const QString& number, const QList<HistoryRecord>& history,
                              const QList<PostalOrderEvent>& cashOnDeliveryEvents,
                              const std::optional<QString>& eventsFailure,
                              const QList<ExpectedStep>& expectedPath) {
    const QList<HistoryRecord> records = inTimeOrder(
        history, [](const HistoryRecord& record) -> const QDateTime& { return record.operDate; });
    const QString tableStart = QLatin1String(kTableStart);

    QStringList block;
    block << tableStart
          << QStringLiteral("<TR><TD CLASS=\"page_TITLE\">РЕЗУЛЬТАТЫ ПОИСКА</TD></TR>")
          << textRow(QStringLiteral("Почтовый идентификатор"), escaped(number));
    const QString sender = firstOf(records, [](const HistoryRecord& r) { return r.sender; });
    const QString recipient = firstOf(records, [](const HistoryRecord& r) { return r.recipient; });
    const QString item = firstOf(records, [](const HistoryRecord& r) { return r.complexItemName; });
    const std::optional<qint64> mass =
        firstOf(records, [](const HistoryRecord& r) { return r.mass; });
    if (!sender.isEmpty())
        block << textRow(QStringLiteral("Отправитель"), escaped(sender));
    if (!recipient.isEmpty())
        block << textRow(QStringLiteral("Получатель"), escaped(recipient));
    if (!item.isEmpty())
        block << textRow(QStringLiteral("Отправление"), escaped(item));
    if (mass)
        block << textRow(QStringLiteral("Вес"), QStringLiteral("%1 г").arg(*mass));
    block << QStringLiteral("</TABLE>");

    block << tableStart
          << QStringLiteral("<TR CLASS=\"row_HEADER_dark\" ALIGN=\"center\"><TD>Операция</TD>"
                            "<TD>Дата</TD><TD>Место проведения операции</TD><TD>Тарифы</TD></TR>");
    bool anyRates = false;
    // Each record is an entry of its own, since BuildRateRow reads one call per entry; two records
    // sharing an entry would lose a rates row.
    for (const HistoryRecord& record : records) {
        const bool rates = hasRates(record);
        anyRates = anyRates || rates;
        block << QStringLiteral("<TR VALIGN=\"top\" CLASS=\"row_1_light\"><TD>%1</TD><TD>%2</TD>"
                                "<TD>%3</TD><TD>%4</TD></TR>")
                     .arg(operationText(record), dateText(record.operDate, record.operDateText),
                          placeText(record), rates ? ratesLink(record) : QStringLiteral("&nbsp;"));
    }
    block << QStringLiteral("</TABLE>");
    // The composition puts the rates table right after this line.
    if (anyRates)
        block << QStringLiteral("<P CLASS=\"page_TEXT\">Пояснения к таблице:</P>")
              << QStringLiteral("<P CLASS=\"page_TEXT\">Тарифы указаны в рублях.</P>");

    if (HasCashOnDelivery(records) || !cashOnDeliveryEvents.isEmpty() || eventsFailure) {
        // The largest payment is taken, not the sum, so an amount repeated in several records is
        // shown once. If none is above zero, the heading stands without an amount.
        qint64 payment = 0;
        for (const HistoryRecord& record : records)
            payment = std::max(payment, record.payment.value_or(0));
        block << QStringLiteral("<P CLASS=\"page_TEXT_bold\">Наложенный платёж%1</P>")
                     .arg(payment > 0 ? QStringLiteral(": ") + RoublesText(payment) +
                                            QStringLiteral(" руб.")
                                      : QString());
        const QList<PostalOrderEvent> events = inTimeOrder(
            cashOnDeliveryEvents,
            [](const PostalOrderEvent& event) -> const QDateTime& { return event.eventDateTime; });
        for (const PostalOrderEvent& event : events) {
            QStringList parts{dateText(event.eventDateTime, event.eventDateTimeText)};
            if (!event.eventName.isEmpty())
                parts << escaped(event.eventName);
            if (!event.indexEvent.isEmpty())
                parts << escaped(event.indexEvent);
            // Presence decides here, not size: a sum of 0 is printed as "0.00".
            if (event.sumPaymentForward)
                parts << RoublesText(*event.sumPaymentForward) + QStringLiteral(" руб.");
            block << QStringLiteral("<P CLASS=\"page_TEXT\">%1</P>").arg(parts.join(u", "));
        }
        // Events already listed stay, and the line appears even when the reason is an empty
        // string.
        if (eventsFailure)
            block << QStringLiteral("<P CLASS=\"page_TEXT\">%1: %2</P>")
                         .arg(CashOnDeliveryEventsFailedText(), escaped(*eventsFailure));
    }

    // In the order the service gave it: a prediction has no times to sort by.
    if (!expectedPath.isEmpty()) {
        block << QStringLiteral("<P CLASS=\"page_TEXT_bold\">%1</P>").arg(ExpectedPathHeading());
        for (const ExpectedStep& step : expectedPath) {
            // A step without a title is shown by its code. The date follows if it is readable or
            // was at least sent as text; otherwise the comma is left out too.
            QString text = escaped(step.title.isEmpty() ? step.code : step.title);
            if (step.date.isValid() || !step.dateText.isEmpty())
                text += QStringLiteral(", ") + dateText(step.date, step.dateText);
            block << QStringLiteral("<P CLASS=\"page_TEXT\">%1</P>").arg(text);
        }
    }
    return block;
}
