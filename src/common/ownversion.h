#pragma once

#include <optional>
#include <string>

// The running program's own file version (UTF-8): nothing when the program
// carries no version information at all, an empty text when it carries some
// but no version can be read from it. The caption and the update check both
// read it here.
std::optional<std::string> OwnFileVersion();

// The caption followed by " " and the own version; the caption alone when the
// program carries no version information.
std::string CaptionWithVersion(const std::string& caption);
