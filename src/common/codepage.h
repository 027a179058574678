#pragma once

#include <string>
#include <string_view>

// The system's 8-bit code page, in which the program's own text files are
// written when no byte-order mark says otherwise: the ANSI code page on
// Windows, the locale's encoding elsewhere.

// A character the code page lacks becomes "?"; no look-alike is chosen for it.
std::string ToSystemCodePage(std::u16string_view text);

std::u16string FromSystemCodePage(std::string_view bytes);
