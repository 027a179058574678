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
