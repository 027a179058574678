#include "update/installrecord.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

constexpr qint64 kMaxRecordBytes = 4096;

} // namespace

std::optional<InstallRecord> ReadInstallRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines =
        QString::fromUtf8(file.read(kMaxRecordBytes)).split(QLatin1Char('\n'));
    if (lines.size() < 2 || lines.at(0).trimmed().isEmpty())
        return std::nullopt;
    InstallRecord record;
    record.version = lines.at(0).trimmed();
    record.installed = lines.at(1).trimmed() == QLatin1String("installed");
    record.reported = lines.size() > 2 && lines.at(2).trimmed() == QLatin1String("reported");
    record.folderRefused = lines.size() > 3 && lines.at(3).trimmed() == QLatin1String("folder");
    return record;
}

bool WriteInstallRecord(const QString& path, const InstallRecord& record) {
    QByteArray text = record.version.toUtf8() + '\n' +
                      (record.installed ? QByteArray("installed") : QByteArray("failed")) + '\n';
    if (record.reported || record.folderRefused)
        text += "reported\n";
    if (record.folderRefused)
        text += "folder\n";
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush() &&
           file.commit();
}
