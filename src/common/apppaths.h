#pragma once

#include <QString>

#include <string_view>

// Takes the running executable's path once, as the first thing the program
// does: a copy whose file another copy's update replaces later keeps the
// folder it was started from. False when the path no longer resolves (the
// file was replaced or deleted before the program got here); nothing is
// taken then, and the program cannot tell where its files are. commandName
// is argv[0], for a system that cannot tell the path itself.
bool PinApplicationPath(std::string_view commandName = {});

// Directory of the running executable, ending in the separator: the one taken
// by PinApplicationPath, or, in a process that takes none (a test), where
// the executable is now.
QString ApplicationDirectory();

// Full path of the running executable, taken as above.
QString ExeName();

// True when the file at ExeName() is no longer the one this process runs:
// another copy's update has put a new program in its place.
bool ExecutableReplaced();

// The title message boxes carry: the executable's file name up to its first
// dot, the first character as it is and every later one in lower case.
QString ApplicationTitle();
QString ApplicationTitleFromFileName(const QString& fileName);
