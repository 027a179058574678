#pragma once

#include <QString>

#include <optional>

// The two shapes of tracking number that carry a check digit.
enum class TrackingNumberShape {
    Other,         // neither shape: nothing to check
    International, // S10: two letters, eight digits, the check digit, two letters
    Domestic,      // fourteen digits, the last one the check digit
};

// Letters are Latin letters of either case, digits are 0 to 9; nothing else
// (blanks included) fits either shape.
TrackingNumberShape NumberShape(const QString& number);

// The check digit the other digits of the number call for; nullopt for a
// number of neither shape.
std::optional<int> ExpectedCheckDigit(const QString& number);

// Whether the number's own check digit is the expected one; nullopt for a
// number of neither shape.
std::optional<bool> CheckDigitHolds(const QString& number);
