#include "gui/search/historyfile.h"

#include "common/error.h"

#include <QDir>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

qsizetype FindHistoryEntry(const QStringList& entries, const QString& text) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i) == text)
            return i;
    }
    return -1;
}

QStringList HistoryFile::load(const QString& path) {
    TextList list;
    list.loadFromFile(path);
    m_encoding = list.encoding();
    return list.entries();
}

void HistoryFile::save(const QString& path, const QStringList& entries) const {
    TextList list(entries);
    list.setEncoding(m_encoding);
    const QByteArray bytes = list.toBytes();

    const QString shownPath = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Не удается создать файл \"%1\": %2")
                        .arg(shownPath, file.errorString()));
    // Qt 6.4 commits even when the last flush failed, which would put a cut
    // file in place, so the data is flushed and checked before the commit.
    // A QSaveFile left uncommitted drops its temporary copy: the old file stays.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const int code = errno;
        throw Error(QStringLiteral("Не удается записать файл \"%1\": %2")
                        .arg(shownPath, code != 0 ? QString::fromLocal8Bit(std::strerror(code))
                                                  : file.errorString()));
    }
    if (!file.commit())
        throw Error(QStringLiteral("Не удается записать файл \"%1\": %2")
                        .arg(shownPath, file.errorString()));
}
