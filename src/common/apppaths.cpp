/*
 * Keeps the running executable's path in one process-wide string and answers questions from it.
 * PinApplicationPath fills that string, so it has to run before the others are asked; while it is
 * empty, the directory and full path come from QCoreApplication instead. The title is cut from the
 * same path.
 */
#include "common/apppaths.h"

#include "common/ownexecutable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// The executable's path, taken once per process: it is a fact about the
// process, like its id, not a setting.
QString& pinnedExecutable() {
    static QString path;
    return path;
}

QString fromNative(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdU16String(path.u16string());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

} // namespace

bool PinApplicationPath(std::string_view commandName) {
    const std::filesystem::path path = RunningExecutablePath(commandName);
    if (path.empty())
        return false;
    pinnedExecutable() = QFileInfo(fromNative(path)).absoluteFilePath();
    return true;
}

QString ApplicationDirectory() {
    QString dir = pinnedExecutable().isEmpty() ? QCoreApplication::applicationDirPath()
                                               : QFileInfo(pinnedExecutable()).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ExeName() {
    return pinnedExecutable().isEmpty() ? QCoreApplication::applicationFilePath()
                                        : pinnedExecutable();
}

// Compares the file now at the pinned path with the running one; with nothing pinned there is no
// path to compare, so the answer is false.
bool ExecutableReplaced() {
    if (pinnedExecutable().isEmpty())
        return false;
#ifdef _WIN32
    const std::filesystem::path path(pinnedExecutable().toStdU16String());
#else
    const std::filesystem::path path(QFile::encodeName(pinnedExecutable()).toStdString());
#endif
    return IsOtherThanRunningExecutable(path);
}

QString ApplicationTitleFromFileName(const QString& fileName) {
    // Cutting at the first dot turns "ZELMORA.old.exe" into "ZELMORA", then "Zelmora"; a name
    // starting with a dot gives an empty title.
    const QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}

QString ApplicationTitle() {
    return ApplicationTitleFromFileName(QFileInfo(ExeName()).fileName());
}
