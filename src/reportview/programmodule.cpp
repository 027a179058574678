#include "reportview/programmodule.h"

#include "common/apppaths.h"
#include "common/modulefilename.h"
#include "module/moduleinterface.h"

ProgramModule::ProgramModule(QStringList directories)
    : LibraryLoader(ProgramModuleFileName(), std::move(directories), kProgramModule) {}

QStringList ProgramModuleDirectories() {
    // The folder the program was started from, taken once at start.
    QString dir = ApplicationDirectory();
    dir.chop(1);
    return {dir, dir + QStringLiteral("/lib")};
}
