/*
 * Builds the module's file name from a prefix, the version and the platform's suffix, and takes
 * the version back out.
 */
#include "common/modulefilename.h"

#include "common/buildversion.h"

namespace {
const QLatin1String kModulePrefix("zelmora-report-");
#ifdef Q_OS_WIN
const QLatin1String kModuleSuffix(".dll");
#else
const QLatin1String kModuleSuffix(".so");
#endif
} // namespace

QString ProgramModuleFileName(const QString& version) {
    return kModulePrefix + version + kModuleSuffix;
}

QString ProgramModuleFileName() {
    return ProgramModuleFileName(QString::fromStdString(BuildVersionText()));
}

QString ProgramModuleVersion(const QString& fileName) {
    if (!fileName.startsWith(kModulePrefix) || !fileName.endsWith(kModuleSuffix))
        return {};
    return fileName.mid(kModulePrefix.size(),
                        fileName.size() - kModulePrefix.size() - kModuleSuffix.size());
}
