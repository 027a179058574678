#include "common/uppercase.h"

#include <QString>

// Unicode case mapping, as the locale-aware upper-casing of the desktop.
std::u16string ToUpperCase(std::u16string_view text) {
    return QStringView(text.data(), qsizetype(text.size())).toString().toUpper().toStdU16String();
}
