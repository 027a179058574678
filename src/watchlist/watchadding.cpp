/*
 * Judges tracking numbers before they are added and builds the Russian texts about them.
 * CheckWatchNumber computes the verdict for a single number, while SortImport relies on the check
 * digit result that came with each scanned number. Neither keeps state or adds anything: the
 * caller acts on what they return.
 */
#include "watchlist/watchadding.h"

#include "tracking/checkdigit.h"
#include "watchlist/numberscan.h"
#include "watchlist/watchrecords.h"

WatchNumberVerdict CheckWatchNumber(const QString& number) {
    if (number.isEmpty())
        return WatchNumberVerdict::Empty;
    if (number.size() < 13 || number.size() > 14)
        return WatchNumberVerdict::WrongLength;
    // No value means the text has neither shape, although its length fits; false means a proper
    // shape whose digit does not match.
    const std::optional<bool> holds = CheckDigitHolds(number);
    if (!holds)
        return WatchNumberVerdict::NotANumber;
    return *holds ? WatchNumberVerdict::Valid : WatchNumberVerdict::WrongCheckDigit;
}

SortedImport SortImport(const QList<ScannedNumber>& found) {
    SortedImport sorted;
    for (const ScannedNumber& number : found) {
        // A name of exactly the maximum length is not counted.
        if (number.name.size() > kMaxWatchNameLength)
            ++sorted.namesCut;
        // Shape is tested first, so text of neither shape cannot land among the doubtful numbers.
        // Each list keeps the order of found.
        if (NumberShape(number.number) == TrackingNumberShape::Other)
            sorted.shapeless.append(number.number);
        else
            (number.checkDigitHolds ? sorted.valid : sorted.doubtful)
                .append(NewWatchItem{number.number, number.name});
    }
    return sorted;
}

QString NotANumberSentence(const QString& number) {
    return QStringLiteral("«%1» не похоже на номер почтового отправления: номер состоит из 13 "
                          "знаков вида RA123456789RU (латинские буквы и цифры) или из 14 цифр.")
        .arg(number);
}

QString NotANumberLine(const QString& number) {
    return QStringLiteral("%1 не похож на номер отправления (13 знаков вида RA123456789RU или "
                          "14 цифр)")
        .arg(number);
}

QString WrongCheckDigitQuestion(const QString& number) {
    return QStringLiteral("Контрольная цифра номера %1 не сходится: возможно, номер набран с "
                          "ошибкой.\nВсё равно добавить его в список отслеживания?")
        .arg(number);
}

QString NamesCutNote(int count) {
    if (count == 0)
        return {};
    // The first arg() fills both places of %1 with the limit, the second puts the count into %2.
    return QStringLiteral("Названий длиннее %1 знаков: %2; они сокращены до %1 знаков.")
        .arg(kMaxWatchNameLength)
        .arg(count);
}

QString WrongCheckDigitLine(const QString& number) {
    return QStringLiteral("В номере %1 неверная контрольная цифра").arg(number);
}
