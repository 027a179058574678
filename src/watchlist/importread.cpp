#include "watchlist/importread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringConverter>

#include <algorithm>

namespace {

QString megabytes(qint64 limit) {
    return QString::number(double(limit) / (1024.0 * 1024.0), 'g', 3);
}

QString unreadable(const QString& shown, const QString& why) {
    return QStringLiteral("Не удается прочитать файл \"%1\" (%2). Проверьте, что файл есть и "
                          "доступен для чтения.")
        .arg(shown, why);
}

enum class Read { Whole, TooLong, Failed };

// Reads until the end, or one byte past the limit: that one tells a long
// input from one that ends exactly at it.
Read readBounded(QIODevice& device, qint64 limit, QByteArray& bytes) {
    constexpr qint64 kChunk = 64 * 1024;
    while (bytes.size() <= limit) {
        const qsizetype had = bytes.size();
        const qint64 wanted = std::min(kChunk, limit + 1 - had);
        bytes.resize(had + qsizetype(wanted));
        const qint64 got = device.read(bytes.data() + had, wanted);
        bytes.resize(had + qsizetype(std::max<qint64>(got, 0)));
        if (got < 0)
            return Read::Failed;
        if (got == 0 && (device.atEnd() || !device.waitForReadyRead(-1)))
            return Read::Whole;
    }
    return Read::TooLong;
}

// The numbers "found" in a database, an archive or a picture would bring
// its bytes as their names.
QString notText(const QString& shown) {
    return QStringLiteral("Файл \"%1\" не похож на текстовый (в нем есть нулевые байты). "
                          "Номера импортируются из текстового файла или из CSV списка.")
        .arg(shown);
}

// A text file holds no NUL byte unless it is UTF-16 or UTF-32 with its
// byte order mark.
bool holdsNoText(const QByteArray& bytes) {
    const std::optional<QStringConverter::Encoding> marked =
        QStringConverter::encodingForData(bytes);
    return (!marked || *marked == QStringConverter::Utf8) && bytes.contains('\0');
}

} // namespace

Result<QByteArray> ReadImportInput(QIODevice& input, qint64 limit) {
    QByteArray bytes;
    switch (readBounded(input, limit, bytes)) {
    case Read::Whole:
        if (holdsNoText(bytes))
            return Failure{QStringLiteral("Входные данные не похожи на текст (в них есть нулевые "
                                          "байты). Номера берутся из текста или из CSV списка.")};
        return bytes;
    case Read::TooLong:
        return Failure{QStringLiteral("Входные данные слишком велики для импорта: больше %1 МБ. "
                                      "Передайте номера частями.")
                           .arg(megabytes(limit))};
    case Read::Failed:
        break;
    }
    return Failure{
        QStringLiteral("Не удается прочитать стандартный ввод (%1).").arg(input.errorString())};
}

Result<QByteArray> ReadImportFile(const QString& path, qint64 limit) {
    const QString shown = QDir::toNativeSeparators(path);
    const QString tooBig = QStringLiteral("Файл \"%1\" слишком велик для импорта: больше %2 МБ. "
                                          "Разделите его на части или выберите другой файл.")
                               .arg(shown, megabytes(limit));
    // A pipe, a device or a socket may never end, and opening a pipe already
    // waits for its writer: only a regular file (or a link to one) is read.
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return Failure{QStringLiteral("\"%1\" не является обычным файлом: импортировать номера "
                                      "можно только из файла. Выберите другой файл.")
                           .arg(shown)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{unreadable(shown, file.errorString())};
    // A regular file says its size before anything is read.
    if (!file.isSequential() && file.size() > limit)
        return Failure{tooBig};
    QByteArray bytes;
    switch (readBounded(file, limit, bytes)) {
    case Read::Whole:
        if (holdsNoText(bytes))
            return Failure{notText(shown)};
        return bytes;
    case Read::TooLong:
        return Failure{tooBig};
    case Read::Failed:
        break;
    }
    return Failure{unreadable(shown, file.errorString())};
}
