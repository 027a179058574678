#include "common/samefile.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

QString fileKey(const QString& path) {
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

} // namespace

bool SameFile(const QString& a, const QString& b) {
    if (fileKey(a) == fileKey(b))
        return true;
    std::error_code failed;
    return std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                       std::filesystem::path(b.toStdU16String()), failed) &&
           !failed;
}
