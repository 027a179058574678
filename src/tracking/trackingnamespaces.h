#pragma once

#include <QStringView>

// The namespaces of the official tracking API.
namespace TrackingNs {
inline constexpr QStringView kSoapEnvelope = u"http://www.w3.org/2003/05/soap-envelope";
// SOAP 1.1's envelope namespace: the service wants mustUnderstand from it.
inline constexpr QStringView kSoap11Envelope = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr QStringView kOperations = u"http://russianpost.org/operationhistory";
inline constexpr QStringView kData = u"http://russianpost.org/operationhistory/data";
inline constexpr QStringView kCashOnDeliveryData =
    u"http://www.russianpost.org/RTM/DataExchangeESPP/Data";
} // namespace TrackingNs
