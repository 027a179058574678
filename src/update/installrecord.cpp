/*
 * Turns the outcome of the last install into a small line-based text file and back. The reader
 * takes the first four lines by position and the later ones by keyword, so the writer has to keep
 * the order of the first four.
 */
#include "update/installrecord.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

constexpr qint64 kMaxRecordBytes = 4096;

} // namespace

std::optional<InstallRecord> ReadInstallRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A failed or empty read still splits into one empty line, which the size check below rejects.
    const QStringList lines =
        QString::fromUtf8(file.read(kMaxRecordBytes)).split(QLatin1Char('\n'));
    if (lines.size() < 2 || lines.at(0).trimmed().isEmpty())
        return std::nullopt;
    InstallRecord record;
    record.version = lines.at(0).trimmed();
    record.installed = lines.at(1).trimmed() == QLatin1String("installed");
    record.reported = lines.size() > 2 && lines.at(2).trimmed() == QLatin1String("reported");
    record.folderRefused = lines.size() > 3 && lines.at(3).trimmed() == QLatin1String("folder");
    // Stands unless a "since" line below replaces it.
    record.since = QFileInfo(file).lastModified().toSecsSinceEpoch();
    // Starts at index 2 because "attempts" sits there when neither flag line was written, and at 3
    // or 4 otherwise.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList words = lines.at(i).simplified().split(QLatin1Char(' '));
        bool ok = false;
        const qint64 value = words.size() == 2 ? words.at(1).toLongLong(&ok) : 0;
        if (!ok)
            continue;
        // Capped before narrowing to int: "attempts 5000" gives 1000, while "attempts 0" is
        // ignored and leaves the default 1.
        if (words.at(0) == QLatin1String("attempts") && value > 0)
            record.attempts = int(std::min<qint64>(value, 1000));
        else if (words.at(0) == QLatin1String("since"))
            record.since = value;
    }
    return record;
}

bool WriteInstallRecord(const QString& path, const InstallRecord& record) {
    QByteArray text = record.version.toUtf8() + '\n' +
                      (record.installed ? QByteArray("installed") : QByteArray("failed")) + '\n';
    if (record.reported || record.folderRefused)
        text += "reported\n";
    if (record.folderRefused)
        text += "folder\n";
    text += "attempts " + QByteArray::number(record.attempts) + '\n';
    if (record.since > 0)
        text += "since " + QByteArray::number(record.since) + '\n';
    // QSaveFile replaces the old record only at commit, so a failure in any earlier step leaves it
    // intact.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush() &&
           file.commit();
}
