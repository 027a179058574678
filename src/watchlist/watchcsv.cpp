#include "watchlist/watchcsv.h"

#include "common/samefile.h"
#include "tracking/checkdigit.h"
#include "watchlist/watchtexts.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

namespace {

constexpr QChar kSeparator = u';';
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr QChar kTextMark = u'\'';

// A spreadsheet runs a cell that starts with one of these as a formula.
bool startsFormula(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// Quotes, then a formula's first character: a text a spreadsheet would run
// (a name "=HYPERLINK(...)" from the user or a place from the service).
bool readsAsFormula(QStringView text) {
    qsizetype first = 0;
    while (first < text.size() && text[first] == kTextMark)
        ++first;
    return first < text.size() && startsFormula(text[first]);
}

QString quoted(QString text) {
    // The mark the spreadsheets themselves take for "text, not a formula".
    // Quotes already in front get one more, so reading it back takes exactly
    // one off any such text and a name "'=x" comes back as it went.
    if (readsAsFormula(text))
        text.prepend(kTextMark);
    const bool needsQuotes = text.contains(kSeparator) || text.contains(u'"') ||
                             text.contains(u'\r') || text.contains(u'\n');
    if (!needsQuotes)
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

void appendRecord(QString& out, const QStringList& fields) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += kSeparator;
        out += quoted(fields[i]);
    }
    out += QStringLiteral("\r\n");
}

QStringList fieldsOf(const WatchItem& item) {
    const WatchEvent event = item.lastEvent.value_or(WatchEvent{});
    return {item.number,
            item.name,
            WatchOperationText(event),
            WatchEventDateText(event),
            event.placeName,
            event.placeIndex,
            WatchDateText(item.addedAt.toLocalTime()),
            item.archived() ? WatchDateText(item.archivedAt.toLocalTime()) : QString()};
}

// A field as it was before quoted() marked it.
QString unmarked(const QString& field) {
    if (field.startsWith(kTextMark) && readsAsFormula(QStringView(field).sliced(1)))
        return field.sliced(1);
    return field;
}

bool namesTheList(const QString& path, const QString& listFile) {
    if (listFile.isEmpty() || !QFileInfo(listFile).isFile())
        return false;
    for (const char* companion : {"", "-wal", "-shm", "-journal"})
        if (SameFile(path, listFile + QLatin1String(companion)))
            return true;
    return false;
}

} // namespace

QStringList WatchCsvHeader() {
    return {QStringLiteral("Номер"),
            QStringLiteral("Название"),
            QStringLiteral("Последняя операция"),
            QStringLiteral("Дата"),
            QStringLiteral("Место"),
            QStringLiteral("Индекс"),
            QStringLiteral("Добавлено"),
            QStringLiteral("Архив")};
}

QByteArray WatchCsv(const QList<WatchItem>& items) {
    QString text;
    appendRecord(text, WatchCsvHeader());
    for (const WatchItem& item : items)
        appendRecord(text, fieldsOf(item));
    return QByteArray(kByteOrderMark) + text.toUtf8();
}

Result<void> WriteWatchCsv(const QString& path, const QByteArray& csv, const QString& listFile) {
    if (namesTheList(path, listFile))
        return Failure{QStringLiteral("Файл \"%1\" — это сам список отслеживания; выгрузка "
                                      "заменила бы его. Выберите для CSV другое имя файла.")
                           .arg(QDir::toNativeSeparators(path))};
    // A pipe or a device is written into, as a shell's redirection would; a
    // file put in its place would replace the node itself.
    if (const QFileInfo target(path); target.exists() && !target.isFile() && !target.isDir()) {
        QFile node(path);
        if (node.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
            node.write(csv) == csv.size())
            return {};
        return Failure{QStringLiteral("Не удается записать в \"%1\" (%2).")
                           .arg(QDir::toNativeSeparators(path), node.errorString())};
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit())
        return {};
    return Failure{QStringLiteral("Не удается записать файл \"%1\" (%2). Проверьте, что папка "
                                  "есть и доступна для записи и что на диске есть место.")
                       .arg(QDir::toNativeSeparators(path), file.errorString())};
}

QList<QStringList> ParseCsvRecords(QStringView text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool inQuotes = false;
    bool recordOpen = false; // something of the current record has been read
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < size && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else {
                inQuotes = false;
            }
            continue;
        }
        // A quote opens a quoted field only at the field's start; inside an
        // unquoted field (a hand-edited 5" monitor) it is text, so one stray
        // quote cannot swallow the rows after it.
        if (c == u'"' && field.isEmpty()) {
            inQuotes = true;
            recordOpen = true;
        } else if (c == kSeparator) {
            record.append(std::exchange(field, QString()));
            recordOpen = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
                ++i;
            if (recordOpen || !field.isEmpty()) {
                record.append(std::exchange(field, QString()));
                records.append(std::exchange(record, QStringList()));
            }
            recordOpen = false;
        } else {
            field += c;
            recordOpen = true;
        }
    }
    if (recordOpen || !field.isEmpty()) {
        record.append(field);
        records.append(record);
    }
    return records;
}

std::optional<QList<ScannedNumber>> ReadWatchCsv(QStringView text) {
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);
    const QStringList header = WatchCsvHeader();
    // The header alone tells an exported list from any other text; checked
    // before the whole text is parsed, which a stray quote could swallow.
    const QString headerLine = header.join(kSeparator);
    if (!text.startsWith(headerLine))
        return std::nullopt;
    QList<QStringList> records = ParseCsvRecords(text);
    if (records.isEmpty() || records.first() != header)
        return std::nullopt;
    records.removeFirst();

    QList<ScannedNumber> numbers;
    QSet<QString> seen;
    for (const QStringList& record : std::as_const(records)) {
        QString number = WatchNumber(unmarked(record.value(0)));
        if (number.isEmpty() || seen.contains(number))
            continue;
        seen.insert(number);
        const bool holds = CheckDigitHolds(number).value_or(false);
        numbers.append({std::move(number), unmarked(record.value(1)), holds});
    }
    return numbers;
}

QList<ScannedNumber> ImportedNumbers(QStringView text) {
    if (std::optional<QList<ScannedNumber>> list = ReadWatchCsv(text))
        return *std::move(list);
    return ScanNumbers(text);
}

QList<ScannedNumber> ImportedNumbers(const QByteArray& bytes) {
    // A byte order mark names its encoding: UTF-16 is what Notepad's
    // "Юникод" and a spreadsheet's "Unicode text" write.
    if (const std::optional<QStringConverter::Encoding> marked =
            QStringConverter::encodingForData(bytes);
        marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decoder(*marked);
        const QString text = decoder.decode(bytes);
        return ImportedNumbers(QStringView(text));
    }
    QByteArrayView view(bytes);
    if (view.startsWith(kByteOrderMark))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(view);
    if (utf8.hasError()) {
        QStringDecoder cyrillic("windows-1251");
        if (cyrillic.isValid())
            text = cyrillic.decode(view);
    }
    return ImportedNumbers(QStringView(text));
}
