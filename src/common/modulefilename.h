#pragma once

#include <QString>

// The file name of the program module, the library beside the executable
// that holds what the window does not need before the first search (the
// report view's engine, printing, the keyring). The window loads it; the
// update puts a release's module in place and deletes those of older ones.
//
// It carries the program's version ("zelmora-report-1.0.0.14.so"): the
// update puts in place only additional files it does not have yet, so a
// release's module reaches every install under a name of its own, and a
// program whose own replacement failed keeps the module it was built with.
QString ProgramModuleFileName();
QString ProgramModuleFileName(const QString& version);
// The version in a module's file name; empty when name is no module's.
QString ProgramModuleVersion(const QString& fileName);
