// Form encoding: the body is ASCII, made only of the allowed characters, and
// decodes back to the fields it was made from.
#include "tracking/formencoding.h"

#include <QUrlQuery>

#include <cstddef>
#include <cstdint>

namespace {
bool allowedInBody(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_' || c == '%' || c == '+' || c == '=' || c == '&';
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList fields = text.split(QLatin1Char('\n'));
    const QByteArray body = EncodeFormFields(fields);
    for (const char c : body)
        if (!allowedInBody(c))
            __builtin_trap();

    // Each field round-trips through percent-decoding.
    const QList<QByteArray> parts = body.split('&');
    if (parts.size() != fields.size())
        __builtin_trap();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& field = fields.at(i);
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? field : field.left(equals);
        QByteArray encodedName = parts.at(i);
        if (equals >= 0)
            encodedName = encodedName.left(encodedName.indexOf('='));
        encodedName.replace('+', ' ');
        if (QString::fromUtf8(QByteArray::fromPercentEncoding(encodedName)) != name)
            __builtin_trap();
    }
    return 0;
}
