/*
 * Turns version texts into single integers and compares those to decide whether the site offers
 * something newer. Unreadable text counts as 0, so it never beats a positive own number.
 */
#include "update/versionnumber.h"

#include "common/ownversion.h"
#include "common/trim.h"

#include <limits>

std::int32_t VersionToNumber(const QString& versionText) {
    QString digits = versionText;
    digits.remove(QLatin1Char('.'));

    qsizetype i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == QLatin1Char('+') || digits[i] == QLatin1Char('-'))) {
        negative = digits[i] == QLatin1Char('-');
        ++i;
    }
    // Catches empty text, dots alone and a lone sign.
    if (i == digits.size())
        return 0;

    // Accumulated as a negative value so that the lowest 32-bit value fits.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; i < digits.size(); ++i) {
        const char16_t c = digits[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 - (c - u'0');
        // Tested after each digit, so a long text is refused well before the 64-bit value could
        // overflow.
        if (value < lowest)
            return 0;
    }
    if (!negative) {
        value = -value;
        // The positive range is one shorter: "-2147483648" is accepted, while "2147483648" passes
        // the loop and is refused here.
        if (value > std::numeric_limits<std::int32_t>::max())
            return 0;
    }
    return static_cast<std::int32_t>(value);
}

QString GetOwnFileVersion() {
    return QString::fromStdString(OwnFileVersion().value_or(std::string()));
}

bool IsSiteNewer(const QString& siteText, const QString& ownText) {
    // Trimmed before parsing, because a stray space or line end is no digit and would turn the
    // number into 0.
    const QString site = Trim(siteText);
    if (ownText.isEmpty() || site.isEmpty())
        return false;
    return VersionToNumber(site) > VersionToNumber(Trim(ownText));
}
