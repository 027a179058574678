#pragma once

#include <QString>

// Directory of the running executable, ending in the separator. Computed
// afresh on every call, so a path is always built from where the program runs.
QString ApplicationDirectory();

// Full path of the running executable.
QString ExeName();

// The title message boxes carry: the executable's file name up to its first
// dot, the first character as it is and every later one in lower case.
QString ApplicationTitle();
QString ApplicationTitleFromFileName(const QString& fileName);
