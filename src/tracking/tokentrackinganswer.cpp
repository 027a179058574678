/*
 * Turns the token service's JSON answer into history records and expected steps, or into NotFound.
 * ParseTokenTrackingAnswer checks size, syntax and item number first, then walks the groups: a
 * future group becomes one ExpectedStep, the events of the others become HistoryRecords built on a
 * copy of the item's details. Every value is read through Fields, which throws on a wrong type and
 * names the object at fault, so a partly read answer is never returned. Repeated events are
 * dropped during the walk and the history is sorted once at the end.
 */
#include "common/error.h"
#include "tracking/tokentracking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {

// Never returns, so callers can go on to use a value right after their check without an else
// branch.
[[noreturn]] void unreadable(const QString& detail) {
    throw Error(UnreadableTokenAnswerText() + QStringLiteral(": ") + detail);
}

// The fields of one object of the answer, each read as the type the program
// expects; null or absent is an empty value. `where` names the object in a
// failure ("группа 2").
class Fields {
public:
    // The object is held by reference and must outlive the Fields; callers therefore keep the
    // QJsonObject in a named local. Only the name used in failures is owned.
    Fields(const QJsonObject& object, QString where)
        : m_object(object), m_where(std::move(where)) {}

    QString text(const char* name) const {
        const QJsonValue value = field(name);
        if (isEmpty(value))
            return {};
        if (!value.isString())
            wrong(name, "строка");
        return value.toString().trimmed();
    }

    // A code or an index: the service writes some as numbers, some as text.
    QString code(const char* name) const {
        const QJsonValue value = field(name);
        if (isEmpty(value))
            return {};
        if (value.isString())
            return value.toString().trimmed();
        // toInteger gives the default -1 for anything that is no whole number, so 2.5, a bool and
        // a negative number are all refused here, while 103000 becomes "103000".
        const qint64 whole = value.toInteger(-1);
        if (!value.isDouble() || whole < 0)
            wrong(name, "код (строка или целое число)");
        return QString::number(whole);
    }

    // Kopecks or grams: a whole number. A fraction would mean another unit,
    // which is refused rather than shown wrong by a hundredfold.
    std::optional<qint64> amount(const char* name) const {
        const QJsonValue value = field(name);
        if (isEmpty(value))
            return std::nullopt;
        // The lowest qint64 marks "not whole", so unlike in code() negative amounts pass: 12300
        // and -5 are returned, 1.5 throws.
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (!value.isDouble() || whole == std::numeric_limits<qint64>::min())
            wrong(name, "целое число");
        return whole;
    }

    bool flag(const char* name) const {
        const QJsonValue value = field(name);
        if (isEmpty(value))
            return false;
        if (!value.isBool())
            wrong(name, "true или false");
        return value.toBool();
    }

    QJsonArray list(const char* name) const {
        const QJsonValue value = field(name);
        if (isEmpty(value))
            return {};
        if (!value.isArray())
            wrong(name, "список");
        return value.toArray();
    }

private:
    // value() of an absent key is Undefined, not Null; both are tested so that a field left out
    // and a field sent as null read the same.
    static bool isEmpty(const QJsonValue& value) { return value.isNull() || value.isUndefined(); }

    QJsonValue field(const char* name) const { return m_object.value(QLatin1String(name)); }

    [[noreturn]] void wrong(const char* name, const char* expected) const {
        unreadable(QStringLiteral("%1: поле %2 не %3")
                       .arg(m_where, QLatin1String(name), QString::fromUtf8(expected)));
    }

    const QJsonObject& m_object;
    QString m_where;
};

QJsonObject objectAt(const QJsonArray& list, qsizetype index, const QString& where) {
    const QJsonValue value = list.at(index);
    if (!value.isObject())
        unreadable(QStringLiteral("%1 не объект").arg(where));
    return value.toObject();
}

// The service's dates carry their offset; one without it is the service's
// own zone, Moscow time, never the zone of the computer reading it.
QDateTime serviceDate(const QString& text) {
    // Text with "Z" or an offset gets its own time spec; only text without one comes out as
    // LocalTime. setTimeZone then keeps the clock reading and changes the zone: 10:00 becomes
    // 10:00+03:00, which is 07:00 UTC. Unreadable text stays an invalid date, which sortByTime
    // expects.
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (date.isValid() && date.timeSpec() == Qt::LocalTime)
        date.setTimeZone(QTimeZone(3 * 60 * 60));
    return date;
}

// Only b is trimmed, since a comes from Fields::text, which has trimmed it already.
bool sameNumber(const QString& a, const QString& b) {
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

[[noreturn]] void otherItem(const QString& named, const QString& asked) {
    throw Error(QStringLiteral("Служба отслеживания (API Трекинга) прислала сведения о другом "
                               "отправлении (%1 вместо %2); они не показаны.")
                    .arg(named, asked));
}

// What every record of the item carries: the item's details, as the SOAP
// service gives them with its records.
HistoryRecord itemRecord(const Fields& item, const QString& barcode) {
    // Amounts that are absent stay unset rather than zero, so "not given" and 0 remain different.
    HistoryRecord record;
    record.barcode = barcode;
    record.complexItemName = item.text("mailTypeText");
    if (record.complexItemName.isEmpty())
        record.complexItemName = item.text("mailType");
    record.mass = item.amount("weight");
    record.value = item.amount("insuranceMoney");
    record.payment = item.amount("cashOnDelivery");
    record.sender = item.text("sender");
    record.recipient = item.text("recipient");
    record.destinationIndex = item.code("indexTo");
    record.destinationPlace = item.text("recipientAddress");
    return record;
}

// The record comes in by value as a copy of the item's details, so what one event overrides does
// not leak into the next.
HistoryRecord historyRecord(HistoryRecord record, const Fields& event, const QString& asked) {
    // An event without a number is taken as the item's own; only a differing number rejects the
    // whole answer.
    if (const QString named = event.text("barcode"); !named.isEmpty() && !sameNumber(named, asked))
        otherItem(named, asked);
    record.operDateText = event.text("date");
    record.operDate = serviceDate(record.operDateText);
    record.operTypeId = event.code("operationType");
    record.operTypeName = event.text("humanStatus");
    record.operAttrId = event.code("operationAttr");
    record.operAttrName = event.text("humanOperationStatus");
    record.operationIndex = event.code("index");
    record.operationPlace = event.text("cityName");
    if (record.operationPlace.isEmpty())
        record.operationPlace = event.text("description");
    record.operationCountryName = event.text("countryName");
    // The event's index and weight replace the item's only when given; otherwise the copied
    // details stand. The rate has no value at item level and is simply assigned.
    if (const QString indexTo = event.code("indexTo"); !indexTo.isEmpty())
        record.destinationIndex = indexTo;
    if (const std::optional<qint64> weight = event.amount("weight"))
        record.mass = weight;
    record.rate = event.amount("rate");
    return record;
}

// The service repeats events across its groups; one of each is kept.
QString eventKey(const HistoryRecord& record) {
    // The separator keeps neighbouring fields apart: "1" and "23" must not give the same key as
    // "12" and "3". Direction and stage are not in the key, so an event repeated in two groups
    // keeps those of the group that came first.
    return QStringList{record.operDateText, record.operTypeId, record.operAttrId,
                       record.operationIndex, record.operationPlace}
        .join(QChar(0x1F));
}

// In time order; events without a readable date after the dated ones, in
// the order sent.
void sortByTime(QList<HistoryRecord>& history) {
    std::stable_sort(history.begin(), history.end(),
                     [](const HistoryRecord& a, const HistoryRecord& b) {
                         // With at least one date unreadable, the dated event goes first; two
                         // undated ones compare as equal, and the stable sort then leaves them in
                         // the order sent.
                         if (!a.operDate.isValid() || !b.operDate.isValid())
                             return a.operDate.isValid() && !b.operDate.isValid();
                         // Moments are compared, not clock readings: 12:00+05:00 (07:00 UTC) sorts
                         // before 11:00+03:00 (08:00 UTC).
                         return a.operDate.toMSecsSinceEpoch() < b.operDate.toMSecsSinceEpoch();
                     });
}

} // namespace

std::variant<TokenRecords, NotFound> ParseTokenTrackingAnswer(const QByteArray& answer,
                                                              const QString& barcode) {
    if (answer.size() > kMaxTokenAnswerBytes)
        unreadable(QStringLiteral("ответ больше %1 байт").arg(kMaxTokenAnswerBytes));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError)
        unreadable(QStringLiteral("это не JSON (%1, позиция %2)")
                       .arg(error.errorString())
                       .arg(error.offset));
    if (!document.isObject())
        unreadable(QStringLiteral("ответ не объект JSON"));
    const QJsonObject root = document.object();
    const Fields item(root, QStringLiteral("отправление"));

    TokenRecords records;
    // Checked before the groups, so an answer about another item fails instead of passing for
    // NotFound.
    records.barcode = item.text("barcode");
    if (!records.barcode.isEmpty() && !sameNumber(records.barcode, barcode))
        otherItem(records.barcode, barcode);
    // Only the service's own null or empty list says it knows nothing of the
    // item; an answer without the field is not one it sends.
    if (!root.contains(QLatin1String("trackingItemOperationGroupStatuses")))
        unreadable(QStringLiteral("в ответе нет поля trackingItemOperationGroupStatuses"));
    // A null field reads as an empty list and leads to NotFound; a value of another type throws.
    const QJsonArray groups = item.list("trackingItemOperationGroupStatuses");
    if (groups.isEmpty())
        return NotFound{};
    // Without the number nothing tells whose events these are.
    if (records.barcode.isEmpty())
        unreadable(QStringLiteral("в ответе нет номера отправления (barcode)"));

    const HistoryRecord details = itemRecord(item, records.barcode);
    // Shared by all groups, because the repeats to be dropped occur across them.
    QSet<QString> seen;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QString groupName = QStringLiteral("группа %1").arg(g + 1);
        const QJsonObject groupObject = objectAt(groups, g, groupName);
        const Fields group(groupObject, groupName);
        const QString direction = group.text("direction");
        const QString code = group.text("code");
        const QJsonArray events = group.list("originTrackingHistoryItems");
        // An absent flag reads as false, so the group counts as history. The events of a future
        // group are not used, though a list of the wrong type has already thrown above.
        if (group.flag("future")) {
            ExpectedStep step;
            step.title = group.text("title");
            step.code = code;
            step.dateText = group.text("date");
            step.date = serviceDate(step.dateText);
            step.direction = direction;
            records.expectedPath.append(step);
            continue;
        }
        for (qsizetype e = 0; e < events.size(); ++e) {
            const QString eventName = QStringLiteral("%1, операция %2").arg(groupName).arg(e + 1);
            const QJsonObject eventObject = objectAt(events, e, eventName);
            // The number asked for is what the event is checked against; the record itself carries
            // the number as the service wrote it, from the details.
            HistoryRecord record = historyRecord(details, Fields(eventObject, eventName), barcode);
            record.direction = direction;
            record.stageCode = code;
            const QString key = eventKey(record);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            records.history.append(std::move(record));
        }
    }
    // Groups were sent but held neither an event nor a predicted step, which is treated like no
    // groups at all.
    if (records.history.isEmpty() && records.expectedPath.isEmpty())
        return NotFound{};
    // Only the history is sorted; the expected path keeps the order in which the service sent it.
    sortByTime(records.history);
    return records;
}
