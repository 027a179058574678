/*
 * Converts between UTF-16 and the locale's encoding with Qt's System converters, one whole text
 * per call.
 */
#include "common/codepage.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

std::string ToSystemCodePage(std::u16string_view text) {
    // Stateless: each text is complete in itself, so nothing is held back for a following call.
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(QStringView(text.data(), qsizetype(text.size())));
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

std::u16string FromSystemCodePage(std::string_view bytes) {
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text.toStdU16String();
}
