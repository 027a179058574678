#pragma once

#include "common/libraryloader.h"

#include <QStringList>

// The program module as the window loads it: the file of this build's
// version (common/modulefilename.h), of the interface module/moduleinterface.h
// names, looked for in directories in order.
class ProgramModule final : public LibraryLoader {
public:
    explicit ProgramModule(QStringList directories);
};

// Where the program looks for the module: beside the executable, then in lib/ beside it.
QStringList ProgramModuleDirectories();
