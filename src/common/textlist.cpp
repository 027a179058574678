/*
 * Converts between a file's bytes, one joined text and a list of entries. Loading runs through
 * setBytes() and splitLines(); saving runs through text() and toBytes(). m_encoding ties the two
 * directions together: setBytes() records which mark it found, and toBytes() picks the converter
 * and the mark from it. Bytes without a mark, UTF-8 included, go through the system code page.
 */
#include "common/textlist.h"

#include "common/codepage.h"
#include "common/error.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LEMark("\xFF\xFE", 2);
const QByteArray kUtf16BEMark("\xFE\xFF", 2);

QStringConverter::Encoding converterFor(TextList::Encoding encoding) {
    switch (encoding) {
    case TextList::Encoding::Utf8:
        return QStringConverter::Utf8;
    case TextList::Encoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TextList::Encoding::Utf16BE:
        return QStringConverter::Utf16BE;
    case TextList::Encoding::System:
        break;
    }
    // setBytes() and toBytes() handle System before they get here, through the code page
    // functions.
    return QStringConverter::System;
}

QByteArray markFor(TextList::Encoding encoding) {
    switch (encoding) {
    case TextList::Encoding::Utf8:
        return kUtf8Mark;
    case TextList::Encoding::Utf16LE:
        return kUtf16LEMark;
    case TextList::Encoding::Utf16BE:
        return kUtf16BEMark;
    case TextList::Encoding::System:
        break;
    }
    return {};
}

} // namespace

QStringList TextList::splitLines(const QString& text) {
    QStringList lines;
    const qsizetype size = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        // "a\r\n\nb\r" gives "a", "" and "b": CR LF counts as one break, the second LF closes an
        // empty line, and the final CR leaves start at the end, so nothing follows "b".
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

void TextList::setText(const QString& text) {
    m_entries = splitLines(text);
}

QString TextList::text() const {
    // Two more characters per entry for its CR LF, so the text is built in one allocation.
    qsizetype total = 0;
    for (const QString& entry : m_entries)
        total += entry.size() + 2;
    QString joined;
    joined.reserve(total);
    for (const QString& entry : m_entries) {
        joined += entry;
        joined += QLatin1String("\r\n");
    }
    return joined;
}

void TextList::setBytes(const QByteArray& bytes) {
    Encoding found = Encoding::System;
    qsizetype skip = 0;
    if (bytes.startsWith(kUtf8Mark)) {
        found = Encoding::Utf8;
        skip = kUtf8Mark.size();
    } else if (bytes.startsWith(kUtf16LEMark)) {
        found = Encoding::Utf16LE;
        skip = kUtf16LEMark.size();
    } else if (bytes.startsWith(kUtf16BEMark)) {
        found = Encoding::Utf16BE;
        skip = kUtf16BEMark.size();
    }
    // The mark is cut off here; otherwise it could end up as a character of the first entry.
    const QByteArrayView body = QByteArrayView(bytes).sliced(skip);
    QString decoded;
    if (found == Encoding::System) {
        decoded = QString::fromStdU16String(
            FromSystemCodePage(std::string_view(body.data(), std::size_t(body.size()))));
    } else {
        // The whole body is decoded in one call, so a sequence cut off at its end is an error, not
        // a state to carry over.
        QStringDecoder decoder(converterFor(found), QStringConverter::Flag::Stateless);
        decoded = decoder.decode(body);
    }
    // Entries and encoding change only after decoding, so an exception before this leaves the list
    // as it was.
    m_entries = splitLines(decoded);
    m_encoding = found;
}

QByteArray TextList::toBytes() const {
    const QString joined = text();
    if (m_encoding == Encoding::System) {
        const std::string bytes = ToSystemCodePage(joined.toStdU16String());
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    QStringEncoder encoder(converterFor(m_encoding), QStringConverter::Flag::Stateless);
    // The encoder writes no mark of its own without the WriteBom flag, so it is put in front by
    // hand.
    QByteArray bytes = markFor(m_encoding);
    bytes += QByteArray(encoder.encode(joined));
    return bytes;
}

void TextList::loadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Не удается открыть файл \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() also returns an empty array on failure; the error state tells that from an empty
    // file, and checking it first keeps the old entries.
    if (file.error() != QFileDevice::NoError)
        throw Error(
            QStringLiteral("Не удается прочитать файл \"%1\": %2").arg(path, file.errorString()));
    setBytes(bytes);
}

void TextList::saveToFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(
            QStringLiteral("Не удается создать файл \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = toBytes();
    // QFile buffers writes, so a full disk may show up only at the flush; left to the destructor,
    // that failure would go unreported.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Error(
            QStringLiteral("Не удается записать файл \"%1\": %2").arg(path, file.errorString()));
}
