/*
 * Recognises the two number shapes by length and by the kind of character at each place, then
 * computes the check digit with that shape's weights. NumberShape() is the gate: the arithmetic
 * indexes the string and subtracts '0' unchecked, so it runs only on numbers that have passed it.
 */
#include "tracking/checkdigit.h"

#include <array>

namespace {

bool isDigit(QChar c) {
    // QChar::isDigit() would also accept digits of other scripts, for which digitAt() would give
    // values outside 0 to 9.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

int digitAt(const QString& number, qsizetype index) {
    return number.at(index).unicode() - u'0';
}

// S10: weights 8, 6, 4, 2, 3, 5, 9, 7 over the eight serial digits;
// C = 11 - (S mod 11), where 10 gives 0 and 11 gives 5.
int internationalCheckDigit(const QString& number) {
    // Serial 12345678 gives 8+12+12+8+15+30+63+56 = 204; 204 mod 11 is 6, so the check digit is 5.
    // The digits start at index 2, after the two letters.
    constexpr std::array<int, 8> weights{8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    for (std::size_t i = 0; i < weights.size(); ++i)
        sum += weights[i] * digitAt(number, 2 + static_cast<qsizetype>(i));
    const int check = 11 - sum % 11;
    if (check == 10)
        return 0;
    if (check == 11)
        return 5;
    return check;
}

// Domestic: weight 3 on the odd positions 1 to 13, 1 on the even positions 2
// to 12; C = (10 - S mod 10) mod 10.
int domesticCheckDigit(const QString& number) {
    // Index 0 is position 1, so even indexes carry weight 3. For 1234567890123 the sum is 3*29 +
    // 22 = 109, and the check digit is 1. The outer mod turns 10 into 0 when the sum ends in 0.
    int sum = 0;
    for (qsizetype i = 0; i < 13; ++i)
        sum += (i % 2 == 0 ? 3 : 1) * digitAt(number, i);
    return (10 - sum % 10) % 10;
}

} // namespace

TrackingNumberShape NumberShape(const QString& number) {
    if (number.size() == 13) {
        for (qsizetype i = 0; i < 13; ++i) {
            // Indexes 0, 1, 11 and 12 hold letters; 2 to 10 hold the serial and its check digit.
            const bool letterPlace = i < 2 || i > 10;
            if (letterPlace ? !isLetter(number.at(i)) : !isDigit(number.at(i)))
                return TrackingNumberShape::Other;
        }
        return TrackingNumberShape::International;
    }
    if (number.size() == 14) {
        for (const QChar c : number)
            if (!isDigit(c))
                return TrackingNumberShape::Other;
        return TrackingNumberShape::Domestic;
    }
    return TrackingNumberShape::Other;
}

std::optional<int> ExpectedCheckDigit(const QString& number) {
    switch (NumberShape(number)) {
    case TrackingNumberShape::International:
        return internationalCheckDigit(number);
    case TrackingNumberShape::Domestic:
        return domesticCheckDigit(number);
    case TrackingNumberShape::Other:
        break;
    }
    return std::nullopt;
}

std::optional<bool> CheckDigitHolds(const QString& number) {
    const std::optional<int> expected = ExpectedCheckDigit(number);
    if (!expected)
        return std::nullopt;
    // A value in expected means the shape is one of the two, so whatever is not international is
    // domestic, with its check digit last.
    const qsizetype checkPlace =
        NumberShape(number) == TrackingNumberShape::International ? 10 : 13;
    return digitAt(number, checkPlace) == *expected;
}
