/*
 * Builds the token service's JSON answers from the sample operations shared with the other
 * tracking samples. The item answers go through one builder, which takes a list of operations,
 * oldest first, fills the item's summary from them and sorts them into three delivery stages. An
 * empty list yields a null history, which is how both an unknown number and the null-history
 * answer are made. The validation error is built separately. Operations hold plain text pointers,
 * so the texts must outlive the list during a call.
 */
#include "tokenapisamples.h"

#include "sampleoperations.h"
#include "trackingapisamples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace TokenApiSamples {
namespace {

using TrackingApiSamples::SampleOperation;

QJsonValue text(const char* value) {
    // Only a null pointer becomes JSON null; an empty text stays an empty string.
    return value ? QJsonValue(QString::fromUtf8(value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue number(const char* value) {
    // Without this check an empty text would be converted to 0 instead of null.
    if (!value || !*value)
        return QJsonValue::Null;
    return QJsonValue(QString::fromLatin1(value).toLongLong());
}

// The value of one "Name=value" of a finance field; null when it is absent.
QJsonValue finance(const SampleOperation& operation, const char* name) {
    if (!operation.finance)
        return QJsonValue::Null;
    // For "Rate=100;Value=" the name Rate gives 100, while Value, being empty, gives null just as
    // a missing name does.
    for (const QString& field : QString::fromUtf8(operation.finance).split(u';')) {
        const QStringList pair = field.split(u'=');
        if (pair.value(0) == QLatin1String(name))
            return pair.value(1).isEmpty() ? QJsonValue(QJsonValue::Null)
                                           : QJsonValue(pair.value(1).toLongLong());
    }
    return QJsonValue::Null;
}

struct Stage {
    const char* code;
    const char* title;
};

constexpr Stage kInWay{"IN_WAY", "В пути"};
constexpr Stage kReady{"READY_FOR_DELIVERY", "Готово к вручению"};
constexpr Stage kGiving{"GIVING", "Вручено"};

// The result indexes both the stage lists and the stage names in answer(), so the three must keep
// the same order. Types are compared as QByteArray to compare text, not pointers; a null type
// counts as empty and falls into stage 0.
int stageOf(const SampleOperation& operation) {
    const QByteArray type(operation.typeId);
    if (type == "2")
        return 2;
    if (type == "8" && QByteArray(operation.attrId) == "8")
        return 1;
    return 0;
}

// Values the operation lacks are written as null keys rather than left out, so the items share one
// set of keys.
QJsonObject historyItem(const SampleOperation& operation) {
    QJsonObject item;
    item[QLatin1String("kind")] = QStringLiteral("OPERATION");
    item[QLatin1String("date")] = text(operation.date);
    item[QLatin1String("humanStatus")] = text(operation.typeName);
    item[QLatin1String("humanOperationStatus")] = text(operation.attrName);
    item[QLatin1String("operationType")] = number(operation.typeId);
    item[QLatin1String("operationAttr")] = number(operation.attrId);
    item[QLatin1String("countryId")] = 643;
    item[QLatin1String("index")] = text(operation.index);
    item[QLatin1String("indexTo")] = QJsonValue::Null;
    item[QLatin1String("cityName")] = QJsonValue::Null;
    item[QLatin1String("countryName")] = text(operation.country);
    item[QLatin1String("isInInternationalTracking")] = false;
    item[QLatin1String("description")] = text(operation.description);
    item[QLatin1String("weight")] = number(operation.mass);
    item[QLatin1String("rate")] = finance(operation, "Rate");
    item[QLatin1String("ukd")] = QJsonValue::Null;
    item[QLatin1String("mozgr")] = QJsonValue::Null;
    return item;
}

QJsonObject group(const Stage& stage, const QJsonArray& items, bool future) {
    QJsonObject made;
    made[QLatin1String("title")] = QString::fromUtf8(stage.title);
    made[QLatin1String("code")] = QString::fromLatin1(stage.code);
    // Items come newest first, so the group's date is that of its latest event; a stage not yet
    // reached has no items and a null date.
    made[QLatin1String("date")] =
        items.isEmpty() ? QJsonValue(QJsonValue::Null) : items.first()[QLatin1String("date")];
    made[QLatin1String("direction")] = QStringLiteral("TO_RECIPIENT");
    made[QLatin1String("future")] = future;
    made[QLatin1String("originTrackingHistoryItems")] = items;
    return made;
}

QByteArray answer(const QString& barcode, const QList<SampleOperation>& operations) {
    QJsonObject root;
    root[QLatin1String("barcode")] = barcode;
    root[QLatin1String("mailTypeCode")] = 4;
    root[QLatin1String("mailCtgText")] = QStringLiteral("Заказное");
    root[QLatin1String("mailRankText")] = QStringLiteral("Без разряда");
    root[QLatin1String("length")] = QJsonValue::Null;
    root[QLatin1String("width")] = QJsonValue::Null;
    root[QLatin1String("height")] = QJsonValue::Null;
    // Each summary value comes from the first operation that supplies it; the contains() checks
    // keep later ones from overwriting it.
    for (const SampleOperation& operation : operations) {
        if (operation.itemName && !root.contains(QLatin1String("mailTypeText"))) {
            root[QLatin1String("mailType")] = QStringLiteral("PARCEL");
            root[QLatin1String("mailTypeText")] = text(operation.itemName);
            // The weight is taken from the operation that names the item, even when its mass is
            // null, and is not looked for in later ones.
            root[QLatin1String("weight")] = number(operation.mass);
        }
        if (operation.sender && !root.contains(QLatin1String("sender")))
            root[QLatin1String("sender")] = text(operation.sender);
        // An empty recipient is passed over so that a later operation can supply it, whereas an
        // empty sender is taken as it is.
        if (operation.recipient && *operation.recipient &&
            !root.contains(QLatin1String("recipient")))
            root[QLatin1String("recipient")] = text(operation.recipient);
        if (operation.destination && !root.contains(QLatin1String("indexTo"))) {
            // The text has the form "index|address"; without the bar the address comes out empty.
            const QStringList parts = QString::fromUtf8(operation.destination).split(u'|');
            root[QLatin1String("indexTo")] = parts.value(0);
            root[QLatin1String("recipientAddress")] = parts.value(1);
        }
        if (operation.finance && !root.contains(QLatin1String("insuranceMoney"))) {
            root[QLatin1String("insuranceMoney")] = finance(operation, "Value");
            root[QLatin1String("cashOnDelivery")] = finance(operation, "Payment");
        }
    }
    // This early return also leaves out originCityName, which is added only when there is a
    // history.
    if (operations.isEmpty()) {
        root[QLatin1String("trackingItemOperationGroupStatuses")] = QJsonValue::Null;
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }

    // Each stage's items newest first; a stage after the first repeats the
    // last event of the one before, as the service does.
    QList<QJsonArray> stages(3);
    for (const SampleOperation& operation : operations)
        stages[stageOf(operation)].prepend(historyItem(operation));
    const Stage* const named[] = {&kInWay, &kReady, &kGiving};
    QJsonArray groups;
    int reached = -1;
    std::optional<QJsonValue> previousLast;
    for (int i = 0; i < 3; ++i) {
        if (stages.at(i).isEmpty())
            continue;
        QJsonArray items = stages.at(i);
        // The repeated event is older than this stage's own, so it goes last. With A and B in way,
        // C ready and D given, the groups are [B, A], [C, B] and [D, C].
        if (previousLast)
            items.append(*previousLast);
        previousLast = stages.at(i).first();
        groups.append(group(*named[i], items, false));
        reached = i;
    }
    // Only stages after the last one reached are shown as future. When an item is given without a
    // ready event, the middle stage gets no group at all.
    for (int i = reached + 1; i < 3; ++i)
        groups.append(group(*named[i], {}, true));
    root[QLatin1String("trackingItemOperationGroupStatuses")] = groups;
    root[QLatin1String("originCityName")] = QStringLiteral("Москва");
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

const QByteArray& SampleToken() {
    static const QByteArray token = [] {
        QByteArray claims = "{\"sub\":\"zelmora-demo\",\"org\":\"";
        // The claims grow to 711 bytes, which encode to 948 characters; filler then stands in for
        // a signature and the whole is cut to exactly 1050 characters. The token is built once, on
        // first use, and is the same for the rest of the run.
        while (claims.size() < 700)
            claims += "demo-shop-";
        claims += "\"}";
        QByteArray made =
            "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9." +
            claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + '.';
        while (made.size() < 1050)
            made += "s1gN4tUr3_";
        return made.left(1050);
    }();
    return token;
}

QByteArray ItemAnswer(const QString& number) {
    // The lookup gives a null pointer for a number without samples, which becomes an empty list
    // and so a null history.
    const QList<SampleOperation>* const operations = TrackingApiSamples::SampleOperationsOf(number);
    return answer(number, operations ? *operations : QList<SampleOperation>{});
}

QByteArray GrowingItemAnswer(const QString& number, int operations) {
    // The dates of the growing operations live only during the visit: the
    // answer is written from copies of the texts.
    QList<QList<QByteArray>> texts;
    TrackingApiSamples::ForEachGrowingOperation(operations, [&](const SampleOperation& operation) {
        // Building a QByteArray from a char pointer copies the text. A null among the first eight
        // fields would come back as an empty text.
        texts.append({operation.date, operation.typeId, operation.typeName, operation.attrId,
                      operation.attrName, operation.index, operation.description, operation.country,
                      operation.itemName ? operation.itemName : "",
                      operation.mass ? operation.mass : ""});
    });
    QList<SampleOperation> list;
    for (const QList<QByteArray>& t : texts) {
        const auto field = [](const QByteArray& value) {
            return value.isEmpty() ? nullptr : value.constData();
        };
        // These pointers refer into texts, which is complete by now and must stay unchanged until
        // answer() returns.
        list.append({t[0].constData(), t[1].constData(), t[2].constData(), t[3].constData(),
                     t[4].constData(), t[5].constData(), t[6].constData(), t[7].constData(),
                     nullptr, nullptr, field(t[8]), field(t[9]), nullptr, nullptr});
    }
    return answer(number, list);
}

QByteArray NullHistoryAnswer(const QString& number) {
    return answer(number, {});
}

QByteArray ValidationErrorAnswer(const QString& barcodeList) {
    QJsonObject body;
    body[QLatin1String("code")] = QStringLiteral("1003");
    // The list is echoed as given, without trimming or changing case.
    body[QLatin1String("desc")] =
        QStringLiteral("Validation error: [barcodeList: неверный формат ШПИ %1]").arg(barcodeList);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace TokenApiSamples
