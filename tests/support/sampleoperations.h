#pragma once

#include <QList>
#include <QString>

#include <functional>

// The operations of the sample items, as the doubles of both tracking
// services write them: one table, so the SOAP and the token double tell the
// same story of each item.
namespace TrackingApiSamples {

// One operation. nullptr leaves a field out; "" writes it empty.
struct SampleOperation {
    const char* date;
    const char* typeId;
    const char* typeName;
    const char* attrId;
    const char* attrName;
    const char* index; // OperationAddress; both nullptr: none
    const char* description;
    const char* country;     // CountryOper/NameRU
    const char* destination; // DestinationAddress: "index|description"
    const char* finance;     // FinanceParameters: "Name=value;..." in the order written
    const char* itemName;    // ItemParameters beside Barcode; both nullptr: Barcode only
    const char* mass;
    const char* sender; // UserParameters; both nullptr: none
    const char* recipient;
};

// The operations of a sample item in the order the SOAP service sends them;
// nullptr for a number without a history.
const QList<SampleOperation>* SampleOperationsOf(const QString& number);

// The first `operations` operations of a growing item, one by one (the
// operation lives only during the call).
void ForEachGrowingOperation(int operations,
                             const std::function<void(const SampleOperation&)>& visit);

} // namespace TrackingApiSamples
