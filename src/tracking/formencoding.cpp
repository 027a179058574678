/*
 * Encodes form lines into one request body. EncodeFormFields() splits and joins, and
 * EncodeFormComponent() escapes each part, so an "&" or "=" inside a name or value cannot be taken
 * for a separator.
 */
#include "tracking/formencoding.h"

namespace {

bool keptAsIs(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

} // namespace

QByteArray EncodeFormComponent(const QString& text) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray encoded;
    // Three bytes for each input byte is the worst case, so appending never has to grow the
    // buffer.
    encoded.reserve(utf8.size() * 3);
    for (const char byte : utf8) {
        if (byte == ' ') {
            encoded.append('+');
        } else if (keptAsIs(byte)) {
            encoded.append(byte);
        } else {
            // char may be signed; without the conversion a byte above 0x7F could give a negative
            // table index. Byte 0xD0 gives "%D0".
            const auto code = static_cast<unsigned char>(byte);
            encoded.append('%');
            encoded.append(kHexDigits[code >> 4]);
            encoded.append(kHexDigits[code & 0x0F]);
        }
    }
    return encoded;
}

QByteArray EncodeFormFields(const QStringList& fields) {
    QByteArray body;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            body.append('&');
        const QString& line = fields.at(i);
        // Only the first "=" separates: "a=b=c" becomes "a=b%3Dc", and "a=" keeps its "=" with an
        // empty value.
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        if (separator < 0) {
            body.append(EncodeFormComponent(line));
            continue;
        }
        body.append(EncodeFormComponent(line.left(separator)));
        body.append('=');
        body.append(EncodeFormComponent(line.mid(separator + 1)));
    }
    return body;
}
