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

// Bytes of the page as they are encoded, written through a raw pointer
// because the loop below runs once per character of pages up to tens of
// megabytes. The buffer is grown only when references make the bytes
// outrun the characters.
class PageBytes {
public:
    explicit PageBytes(qsizetype capacity) : m_bytes(capacity, Qt::Uninitialized) {}

    qsizetype size() const { return m_size; }

    // Makes room for `count` more bytes and returns where they go. Every
    // character gives at least one byte, so a page that asks for room past
    // the bound would end past it.
    char* room(qsizetype count) {
        if (m_flushed + m_size + count > kMaxReportPageBytes)
            throw Error(QStringLiteral("Ответ службы отслеживания слишком велик: страница отчета "
                                       "по нему больше %1 байт. Поиск прерван.")
                            .arg(kMaxReportPageBytes));
        if (m_size + count > m_bytes.size())
            m_bytes.resize(std::max(m_size + count, m_bytes.size() + m_bytes.size() / 2));
        return m_bytes.data() + m_size;
    }
    void commit(qsizetype count) { m_size += count; }

    void append(const QByteArray& bytes) {
        std::copy(bytes.begin(), bytes.end(), room(bytes.size()));
        commit(bytes.size());
    }

    QByteArrayView view() const { return QByteArrayView(m_bytes.constData(), m_size); }
    // The bytes so far were written out; they still count towards the bound.
    void clear() {
        m_flushed += m_size;
        m_size = 0;
    }

    QByteArray take() {
        m_bytes.truncate(m_size);
        m_size = 0;
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_size = 0;
    qsizetype m_flushed = 0;
};

// Appends text in windows-1251, with references for what it lacks.
void Encode(QStringView text, PageBytes& page) {
    const ByteTable& table = RoundTripBytes();
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // The common case: a run of characters that map, one byte each.
        char* const start = page.room(size - i);
        char* out = start;
        while (i < size && table[units[i]] != kNoByte)
            *out++ = char(table[units[i++]]);
        page.commit(out - start);
        if (i == size)
            break;

        const qsizetype length =
            QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])
                ? 2
                : 1;
        page.append(EncodeSingleCharacter(text.sliced(i, length)));
        i += length;
    }
}

void EndEntry(PageBytes& page) {
    char* const out = page.room(2);
    out[0] = '\r';
    out[1] = '\n';
    page.commit(2);
}

constexpr qsizetype kWriteChunk = 1 << 20;

// The piece of text from `from` on that fits one write chunk, not ending
// between the two halves of a surrogate pair.
QStringView ChunkOf(QStringView text, qsizetype from) {
    qsizetype length = std::min(kWriteChunk, text.size() - from);
    if (from + length < text.size() && text.at(from + length - 1).isHighSurrogate() &&
        text.at(from + length).isLowSurrogate())
        --length;
    return text.sliced(from, length);
}

} // namespace

QByteArray EncodeReportPage(const QStringList& lines) {
    // Every character that maps takes one byte, so this is the size unless
    // the page needs references.
    qsizetype expected = 0;
    for (const QString& line : lines)
        expected += line.size() + 2;
    PageBytes page(std::min(expected, kMaxReportPageBytes));
    for (const QString& line : lines) {
        Encode(line, page);
        EndEntry(page);
    }
    return page.take();
}

void WriteReportPage(const QString& path, const QStringList& lines) {
    QFile file(path);
    const auto failure = [&file, &path] {
        return Error(QStringLiteral("Не удается записать файл \"%1\": %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw failure();

    // The page goes out in chunks through one buffer, so a page of tens of
    // megabytes never stands in memory twice.
    PageBytes chunk(kWriteChunk + 2);
    const auto flush = [&] {
        const QByteArrayView bytes = chunk.view();
        if (file.write(bytes.data(), bytes.size()) != bytes.size())
            throw failure();
        chunk.clear();
    };
    for (const QString& line : lines) {
        for (qsizetype from = 0; from < line.size();) {
            const QStringView piece = ChunkOf(line, from);
            if (chunk.size() + piece.size() > kWriteChunk)
                flush();
            Encode(piece, chunk);
            from += piece.size();
        }
        EndEntry(chunk);
    }
    flush();
    if (!file.flush())
        throw failure();
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw failure();
}
