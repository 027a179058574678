#pragma once

#include <QString>

// Removes every leading and trailing character up to U+0020 (blanks, tabs,
// line breaks and other control characters); inner characters stay.
QString Trim(const QString& text);
