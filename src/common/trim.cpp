/*
 * Narrows a range from both ends and copies what is left; for blanks alone the ends meet, giving
 * an empty text.
 */
#include "common/trim.h"

namespace {
bool isTrimmed(QChar c) {
    return c.unicode() <= 0x20;
}
} // namespace

QString Trim(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isTrimmed(text.at(first)))
        ++first;
    while (last > first && isTrimmed(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}
