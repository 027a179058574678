#pragma once

#include <QString>

#include <cstdint>

// A version text ("1.0.0.13") read as one number: every "." removed and the
// rest read as a signed decimal integer, so 1.0.0.13 gives 10013 and 1.0.1.0
// gives 1010. An optional leading "+" or "-" is accepted as a sign; anything
// else that is not an ASCII digit, an empty rest, or a value outside the
// signed 32-bit range gives 0. Never throws.
std::int32_t VersionToNumber(const QString& versionText);

// The running program's own version text; empty when it has none.
QString GetOwnFileVersion();

// True when the site's version text counts as newer than the own one: both
// texts present and the site's number (after Trim) greater than the own
// number (after Trim). Fields are not compared one by one.
bool IsSiteNewer(const QString& siteText, const QString& ownText);
