#pragma once

#include <string>
#include <string_view>

// The system's locale-aware upper-casing: every letter that has a capital,
// Cyrillic as well as Latin, over the whole text.
std::u16string ToUpperCase(std::u16string_view text);
