#include "report/reportpage.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>

namespace {

constexpr char kCharsetName[] = "windows-1251";

using ByteTable = std::array<qint16, 0x10000>;
constexpr qint16 kNoByte = -1;

// The byte of every UTF-16 unit that windows-1251 maps both ways, taken from
// Qt's own decoder, so the bulk of a page is encoded by one look-up per
// character. Everything else is left to the encoder, one character at a time.
const ByteTable& RoundTripBytes() {
    static const ByteTable table = [] {
        ByteTable bytes;
        bytes.fill(kNoByte);
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        QStringDecoder decoder(kCharsetName, QStringConverter::Flag::Stateless);
        const QString decoded = decoder.decode(all);
        if (!decoder.isValid() || decoder.hasError() || decoded.size() != all.size())
            return bytes;
        for (int b = 0; b < 256; ++b) {
            const char16_t unit = decoded.at(b).unicode();
            if (unit != QChar::ReplacementCharacter && !QChar::isSurrogate(unit) &&
                bytes[unit] == kNoByte)
                bytes[unit] = qint16(b);
        }
        return bytes;
    }();
    return table;
}

// One character (a UTF-16 unit or a surrogate pair) through the encoder; a
// character it cannot map becomes a numeric reference.
QByteArray EncodeSingleCharacter(QStringView character) {
    QStringEncoder encoder(kCharsetName, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(character);
    if (encoder.isValid() && !encoder.hasError())
        return bytes;
    const char32_t codePoint = character.size() == 2
                                   ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                                   : character.at(0).unicode();
    return "&#" + QByteArray::number(quint32(codePoint)) + ';';
}

// Appends bytes to a pre-sized buffer, written through a raw pointer because
// this loop runs once per character of pages up to tens of megabytes.
class PageBuffer {
public:
    explicit PageBuffer(qsizetype expectedSize) : m_bytes(expectedSize, Qt::Uninitialized) {}

    void put(char byte, qsizetype stillToCome) {
        reserve(1 + stillToCome);
        m_bytes.data()[m_size++] = byte;
    }
    void put(const QByteArray& bytes, qsizetype stillToCome) {
        reserve(bytes.size() + stillToCome);
        std::copy(bytes.begin(), bytes.end(), m_bytes.data() + m_size);
        m_size += bytes.size();
    }
    char* cursor() { return m_bytes.data() + m_size; }
    void advance(qsizetype count) { m_size += count; }

    QByteArray take() {
        m_bytes.truncate(m_size);
        return std::move(m_bytes);
    }

private:
    void reserve(qsizetype needed) {
        if (m_size + needed > m_bytes.size())
            m_bytes.resize(std::max(m_size + needed, m_bytes.size() + m_bytes.size() / 2));
    }

    QByteArray m_bytes;
    qsizetype m_size = 0;
};

} // namespace

QByteArray EncodeReportPage(const QStringList& lines) {
    const ByteTable& table = RoundTripBytes();

    // Every character that maps takes one byte: that is the size to expect,
    // and what is still to come after any position.
    qsizetype remaining = 0;
    for (const QString& line : lines)
        remaining += line.size() + 2;
    PageBuffer page(remaining);

    for (const QString& line : lines) {
        const char16_t* const units = reinterpret_cast<const char16_t*>(line.constData());
        const qsizetype size = line.size();
        qsizetype i = 0;
        while (i < size) {
            // The common case: a run of characters that map, copied straight.
            char* out = page.cursor();
            const qsizetype runStart = i;
            while (i < size && table[units[i]] != kNoByte)
                *out++ = char(table[units[i++]]);
            page.advance(i - runStart);
            remaining -= i - runStart;
            if (i == size)
                break;

            const qsizetype length = QChar::isHighSurrogate(units[i]) && i + 1 < size &&
                                             QChar::isLowSurrogate(units[i + 1])
                                         ? 2
                                         : 1;
            remaining -= length;
            page.put(EncodeSingleCharacter(QStringView(line).sliced(i, length)), remaining);
            i += length;
        }
        remaining -= 2;
        page.put('\r', remaining + 1);
        page.put('\n', remaining);
    }
    return page.take();
}

void WriteReportPage(const QString& path, const QStringList& lines) {
    const QByteArray bytes = EncodeReportPage(lines);
    QFile file(path);
    const auto fail = [&file, &path] {
        return Error(QStringLiteral("Не удается записать файл \"%1\": %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fail();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw fail();
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw fail();
}
