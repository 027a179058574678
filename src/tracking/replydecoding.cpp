/*
 * Turns a reply's raw bytes into text by finding a charset name and decoding with it. DecodeReply
 * collects the names in order of preference: for HTML media types the one in the page's meta
 * element, then the charset parameter of the Content-Type header. Both go through
 * CharsetOfContentType, since the meta's content attribute has the same form as the header. The
 * first name that gives a usable decoder wins, and Latin-1 is the fallback, so a bad charset name
 * raises no error.
 */
#include "tracking/replydecoding.h"

#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace {

// The meta element sits in the head; a page that hides it further down is
// decoded by its header instead, which keeps big replies linear.
constexpr qsizetype kHeadScanLimit = 64 * 1024;

QByteArray unquoted(QByteArray value) {
    value = value.trimmed();
    // The length test keeps a lone quote from counting as both opening and closing quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2).trimmed();
    return value;
}

bool isHtmlMediaType(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    // Parameters are dropped first, so "Text/HTML; charset=x" compares as "text/html". An empty
    // header matches nothing, and its page is not scanned for a meta element.
    const QByteArray mediaType =
        (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    return mediaType == "text/html" || mediaType == "text/html-sandboxed" ||
           mediaType == "application/xhtml+xml";
}

// The single-byte charsets a Russian page comes in. Their pages are decoded
// through a 256-entry table taken from Qt's own decoder: the same result,
// several times faster than the converter on multi-megabyte replies.
bool isSingleByteCharset(const QByteArray& charset) {
    static const QRegularExpression singleByte(
        QStringLiteral(
            "^(windows-125[0-8]|cp125[0-8]|koi8-[ru]|iso-?8859-([1-9]|1[0-6])|cp866|ibm866)$"),
        QRegularExpression::CaseInsensitiveOption);
    return singleByte.match(QString::fromLatin1(charset)).hasMatch();
}

std::optional<std::array<char16_t, 256>> singleByteTable(const QByteArray& charset) {
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        // Each byte gets a fresh stateless decoder, so no byte can affect the next one's result.
        QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
        const char in = char(byte);
        const QString decoded = decoder.decode(QByteArrayView(&in, 1));
        // A table needs exactly one UTF-16 unit per byte. An unknown charset or any other length
        // gives no table, and DecodeReply goes on to the general decoder.
        if (!decoder.isValid() || decoded.size() != 1)
            return std::nullopt;
        table[size_t(byte)] = decoded.at(0).unicode();
    }
    return table;
}

QString decodeWithTable(const QByteArray& body, const std::array<char16_t, 256>& table) {
    // One byte becomes one unit, so the final size is known and the loop fills all of it.
    QString text(body.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // Unsigned, because a signed char from 0x80 up would be a negative index.
    const auto* in = reinterpret_cast<const unsigned char*>(body.constData());
    for (qsizetype i = 0, size = body.size(); i < size; ++i)
        out[i] = table[in[i]];
    return text;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Value of one attribute of a tag's text (lower-cased names), or null.
QByteArray attributeValue(const QByteArray& tag, const QByteArray& lowerTag,
                          const QByteArray& name) {
    // One index walks both arrays, so lowerTag must match tag in length: names are compared in
    // lower case, values are returned in their own case.
    qsizetype i = 0;
    const qsizetype size = tag.size();
    while (i < size) {
        while (i < size && (isSpace(tag[i]) || tag[i] == '/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < size && !isSpace(tag[i]) && tag[i] != '=' && tag[i] != '/')
            ++i;
        const QByteArray attribute = lowerTag.mid(nameStart, i - nameStart);
        while (i < size && isSpace(tag[i]))
            ++i;
        QByteArray value;
        if (i < size && tag[i] == '=') {
            ++i;
            while (i < size && isSpace(tag[i]))
                ++i;
            if (i < size && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const qsizetype valueStart = i;
                // Without a closing quote the value runs to the end of the tag.
                while (i < size && tag[i] != quote)
                    ++i;
                value = tag.mid(valueStart, i - valueStart);
                if (i < size)
                    ++i;
            } else {
                const qsizetype valueStart = i;
                // Only white space ends an unquoted value, so the slash in text/html stays in it.
                while (i < size && !isSpace(tag[i]))
                    ++i;
                value = tag.mid(valueStart, i - valueStart);
            }
        }
        // The first attribute of that name wins. One without a value gives an empty array, not a
        // null one.
        if (attribute == name)
            return value.isNull() ? QByteArray("") : value;
        if (i == nameStart)
            ++i;
    }
    return {};
}

} // namespace

QByteArray CharsetOfContentType(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type. For text/html; charset="koi8-r" part 1 gives koi8-r.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0)
            continue;
        if (parameter.left(equals).trimmed().toLower() == "charset")
            return unquoted(parameter.mid(equals + 1));
    }
    return {};
}

QByteArray MetaCharsetOfPage(const QByteArray& body) {
    QByteArray head = body.left(kHeadScanLimit);
    QByteArray lowerHead = head.toLower();
    const qsizetype headEnd = lowerHead.indexOf("</head");
    if (headEnd >= 0) {
        // Both copies are cut at the same place, so offsets found in one hold in the other.
        head.truncate(headEnd);
        lowerHead.truncate(headEnd);
    }
    qsizetype position = 0;
    while ((position = lowerHead.indexOf("<meta", position)) >= 0) {
        const qsizetype attributesStart = position + 5;
        qsizetype end = lowerHead.indexOf('>', attributesStart);
        // A tag left open, perhaps cut by the scan limit, is read to the end of the head.
        if (end < 0)
            end = lowerHead.size();
        const QByteArray tag = head.mid(attributesStart, end - attributesStart);
        const QByteArray lowerTag = lowerHead.mid(attributesStart, end - attributesStart);
        if (attributeValue(tag, lowerTag, "http-equiv").trimmed().toLower() == "content-type") {
            const QByteArray charset =
                CharsetOfContentType(attributeValue(tag, lowerTag, "content"));
            if (!charset.isEmpty())
                return charset;
        }
        // The end lies past this "<meta", so each round moves forward and the loop finishes.
        position = end;
    }
    return {};
}

QString DecodeReply(const QByteArray& body, const QByteArray& contentTypeHeader) {
    QList<QByteArray> candidates;
    if (isHtmlMediaType(contentTypeHeader))
        candidates.append(MetaCharsetOfPage(body));
    candidates.append(CharsetOfContentType(contentTypeHeader));
    for (const QByteArray& charset : candidates) {
        if (charset.isEmpty())
            continue;
        if (isSingleByteCharset(charset))
            if (const auto table = singleByteTable(charset))
                return decodeWithTable(body, *table);
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // Latin-1 maps every byte to a character, so no byte is rejected.
    return QString::fromLatin1(body);
}
