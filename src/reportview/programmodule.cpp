#include "reportview/programmodule.h"

#include "common/modulefilename.h"
#include "module/moduleinterface.h"

#include <QCoreApplication>

ProgramModule::ProgramModule(QStringList directories)
    : LibraryLoader(ProgramModuleFileName(), std::move(directories), kProgramModule) {}

QStringList ProgramModuleDirectories() {
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir, dir + QStringLiteral("/lib")};
}
