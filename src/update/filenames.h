#pragma once

#include <QString>

// True for a name that stays inside the directory it is joined to: not empty,
// not "." or "..", no "/" or "\", no drive letter ("C:"). Names from the
// update site are checked with this before they become local paths.
bool IsPlainFileName(const QString& name);
