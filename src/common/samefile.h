#pragma once

#include <QString>

// One file by any name: the same path once made absolute (its links
// resolved where it is there), or, both being there, one file through a
// link or a hard link. A file that is not there yet is no other one.
bool SameFile(const QString& a, const QString& b);
