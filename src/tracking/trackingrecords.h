#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The official tracking API's answers as plain records. A field the answer
// left out, or wrote empty, is empty (texts) or absent (numbers); nothing
// here is guaranteed by the service.

// One operation of an item's history (historyRecord).
struct HistoryRecord {
    // AddressParameters
    QString operationIndex;       // OperationAddress/Index
    QString operationPlace;       // OperationAddress/Description
    QString destinationIndex;     // DestinationAddress/Index
    QString destinationPlace;     // DestinationAddress/Description
    QString operationCountryName; // CountryOper/NameRU

    // FinanceParameters, in kopecks
    std::optional<qint64> payment; // cash on delivery when above 0
    std::optional<qint64> value;
    std::optional<qint64> massRate;
    std::optional<qint64> insrRate;
    std::optional<qint64> airRate;
    std::optional<qint64> rate;
    std::optional<qint64> customDuty;

    // ItemParameters
    QString barcode;
    QString complexItemName;
    std::optional<qint64> mass; // grams

    // OperationParameters
    QString operTypeId;
    QString operTypeName;
    QString operAttrId;
    QString operAttrName;
    QString operDateText; // as sent
    QDateTime operDate;   // in the operation's own offset; invalid when the text is not ISO 8601

    // UserParameters
    QString sender;    // Sndr
    QString recipient; // Rcpn

    // The token service's group of the operation: its direction ("TO_RECIPIENT",
    // or "TO_SENDER" for the way back to the sender) and code ("IN_WAY"). Empty
    // from the SOAP service, which names no groups.
    QString direction{};
    QString stageCode{};
};

// The direction of the token service's groups on the item's way back.
inline constexpr char kReturnDirection[] = "TO_SENDER";

// Whether the record belongs to the item's way back to its sender.
bool IsReturnRecord(const HistoryRecord& record);

// One stage of the path the token service predicts for an item (a group
// marked future): no event, only what is expected next.
struct ExpectedStep {
    QString title;    // "Вручено"
    QString code;     // "GIVING"
    QString dateText; // as sent; often empty
    QDateTime date;   // in its own offset; invalid when absent or not ISO 8601
    QString direction;
};

// One cash-on-delivery event (PostalOrderEvent), from its attributes.
struct PostalOrderEvent {
    QString number;
    QString eventDateTimeText; // as sent
    QDateTime eventDateTime;   // in its own offset; invalid when not ISO 8601
    QString eventType;
    QString eventName;
    QString indexTo;
    QString indexEvent;
    std::optional<qint64> sumPaymentForward; // kopecks
    QString countryEventCode;
    QString countryToCode;
};

// Whether the item was sent with cash on delivery: some record carries a
// Payment above 0.
bool HasCashOnDelivery(const QList<HistoryRecord>& history);
