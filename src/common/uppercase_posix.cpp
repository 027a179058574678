#include "common/uppercase.h"

#include <QChar>

// One UTF-16 unit to one, as the Windows call does: a letter whose capital
// is longer ("ß", "ﬀ") stays as it is, so the number keeps the length it was
// checked with.
std::u16string ToUpperCase(std::u16string_view text) {
    std::u16string upper(text);
    for (char16_t& unit : upper)
        unit = QChar::toUpper(unit);
    return upper;
}
