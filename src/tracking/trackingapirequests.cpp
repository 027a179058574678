/*
 * Builds the two SOAP request bodies of the tracking API as UTF-8 bytes, joined by hand from fixed
 * markup. The account and the barcode enter the markup through xmlText, which escapes them or
 * throws Error, so a value XML cannot carry yields no request at all. Both builders start from
 * envelopeStart, put authorizationHeader inside the operation element and then close the tags
 * envelopeStart left open.
 */
#include "common/error.h"
#include "tracking/trackingapi.h"
#include "tracking/trackingnamespaces.h"

namespace {

// The character range of XML 1.0. Most control characters, the surrogates, U+FFFE and U+FFFF fall
// outside it, and escaping cannot help, as a character reference to them is not well-formed
// either.
bool isXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The value as XML character data (also fit for a double-quoted attribute).
QByteArray xmlText(const QString& value, const char* what) {
    // Must come before toUcs4, which turns a lone surrogate into U+FFFD. That character passes
    // isXmlCharacter, so a changed login or number would be sent without an error.
    if (!value.isValidUtf16())
        throw Error(
            QStringLiteral("The %1 holds a broken UTF-16 sequence").arg(QLatin1String(what)));
    QString escaped;
    escaped.reserve(value.size());
    const QList<uint> codePoints = value.toUcs4();
    for (const uint codePoint : codePoints) {
        const char32_t c = codePoint;
        // The message names the field and the code point but not the value, which may be the
        // password. The code is padded to four hex digits, so 0x1 reads U+0001.
        if (!isXmlCharacter(c))
            throw Error(QStringLiteral("The %1 holds a character that cannot be sent (U+%2)")
                            .arg(QLatin1String(what))
                            .arg(uint(c), 4, 16, QLatin1Char('0')));
        switch (c) {
        case U'&':
            escaped += QLatin1String("&amp;");
            break;
        case U'<':
            escaped += QLatin1String("&lt;");
            break;
        case U'>':
            escaped += QLatin1String("&gt;");
            break;
        case U'"':
            escaped += QLatin1String("&quot;");
            break;
        case U'\'':
            escaped += QLatin1String("&apos;");
            break;
        default:
            escaped += QString::fromUcs4(&c, 1);
        }
    }
    return escaped.toUtf8();
}

QByteArray authorizationHeader(const TrackingApiAccount& account) {
    return "<data:AuthorizationHeader soapenv:mustUnderstand=\"1\"><data:login>" +
           xmlText(account.login, "login") + "</data:login><data:password>" +
           xmlText(account.password, "password") + "</data:password></data:AuthorizationHeader>";
}

// Leaves Envelope and Body open for the caller to close. Every prefix used in the later markup has
// to be declared here; soapenv serves the mustUnderstand attribute in authorizationHeader.
QByteArray envelopeStart(bool withCashOnDeliveryData) {
    QByteArray start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"" +
                       TrackingNs::kSoapEnvelope.toUtf8() + "\" xmlns:oper=\"" +
                       TrackingNs::kOperations.toUtf8() + "\" xmlns:data=\"" +
                       TrackingNs::kData.toUtf8() + "\"";
    // Only PostalOrderEventsForMailRequest writes data1 elements, so only it asks for this prefix.
    if (withCashOnDeliveryData)
        start += " xmlns:data1=\"" + TrackingNs::kCashOnDeliveryData.toUtf8() + "\"";
    start +=
        " xmlns:soapenv=\"" + TrackingNs::kSoap11Envelope.toUtf8() + "\"><soap:Header/><soap:Body>";
    return start;
}

} // namespace

QByteArray OperationHistoryRequest(const QString& barcode, const TrackingApiAccount& account) {
    return envelopeStart(false) +
           "<oper:getOperationHistory><data:OperationHistoryRequest><data:Barcode>" +
           xmlText(barcode, "number") +
           "</data:Barcode><data:MessageType>0</data:MessageType><data:Language>RUS</"
           "data:Language></data:OperationHistoryRequest>" +
           authorizationHeader(account) + "</oper:getOperationHistory></soap:Body></soap:Envelope>";
}

// Here the barcode is an attribute value, so it relies on xmlText escaping double quotes. The
// authorization header precedes the input element, the reverse of OperationHistoryRequest.
QByteArray PostalOrderEventsForMailRequest(const QString& barcode,
                                           const TrackingApiAccount& account) {
    return envelopeStart(true) + "<oper:PostalOrderEventsForMail>" + authorizationHeader(account) +
           "<data1:PostalOrderEventsForMailInput Barcode=\"" + xmlText(barcode, "number") +
           "\" Language=\"RUS\"/></oper:PostalOrderEventsForMail></soap:Body></soap:Envelope>";
}
