/*
 * Supplies the cash-on-delivery phrase and builds the address of an item's payment text.
 */
#include "tracking/cashondelivery.h"

#include <QUrl>

QStringView CashOnDeliveryMarker() {
    return u"наложенного платежа";
}

QString CashOnDeliveryAddress(const QString& number, const QString& serviceHost) {
    QString address = QStringLiteral("http://");
    address += serviceHost;
    address += u"/servlet/ESPPTrackingServlet?barcode=";
    // The encoded form is plain ASCII, so fromLatin1 loses nothing: "AB 1" becomes "AB%201".
    address += QString::fromLatin1(QUrl::toPercentEncoding(number));
    return address;
}
