#pragma once

#include <QString>
#include <QStringView>

// The site's phrase for an item sent with cash on delivery. A result block
// that holds it gets the item's cash-on-delivery text, and the report puts
// that text in place of the entry holding the phrase.
QStringView CashOnDeliveryMarker(); // "наложенного платежа"

// The address of the item's cash-on-delivery text. The number is
// percent-encoded (everything but A-Z, a-z, 0-9, "-", ".", "_" and "~"), so
// no character of it can break the request or change its query.
QString CashOnDeliveryAddress(const QString& number, const QString& serviceHost);
