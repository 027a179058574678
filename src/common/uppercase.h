#pragma once

#include <string>
#include <string_view>

// The system's locale-aware upper-casing: every letter that has a capital,
// Cyrillic as well as Latin, over the whole text, one UTF-16 unit to one. A
// character whose capital takes more units ("ß" → "SS") stays as it is, so
// the length never changes.
std::u16string ToUpperCase(std::u16string_view text);
