#include "watchlist/numberscan.h"

#include "tracking/checkdigit.h"

#include <QSet>

namespace {

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isAsciiAlnum(QChar c) {
    return isAsciiDigit(c) || isAsciiLetter(c);
}

bool isLineEnd(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Two letters, nine digits, two letters; or fourteen digits.
bool isNumberShape(QStringView run) {
    if (run.size() == 14) {
        for (const QChar c : run)
            if (!isAsciiDigit(c))
                return false;
        return true;
    }
    if (run.size() != 13)
        return false;
    for (qsizetype i = 0; i < 13; ++i) {
        const bool letter = i < 2 || i >= 11;
        if (letter ? !isAsciiLetter(run[i]) : !isAsciiDigit(run[i]))
            return false;
    }
    return true;
}

// What stands between a number and its name in lists people write:
// "RA644000001RU - Иванов", "1. RA644000001RU; заказ 17", "Иванов: RA…".
bool isLeadingSeparator(QChar c) {
    return c.isSpace() || QStringView(u",;:|-=/\\\"'.#\u2116)]>\u2013\u2014").contains(c);
}

bool isTrailingSeparator(QChar c) {
    return c.isSpace() || QStringView(u",;:|-=/\\\"'#\u2116([<\u2013\u2014").contains(c);
}

QString nameFrom(QStringView piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isLeadingSeparator(piece[begin]))
        ++begin;
    while (end > begin && isTrailingSeparator(piece[end - 1]))
        --end;
    return piece.sliced(begin, end - begin).toString();
}

struct Found {
    qsizetype begin;
    qsizetype end;
};

} // namespace

QList<ScannedNumber> ScanNumbers(QStringView text) {
    QList<ScannedNumber> numbers;
    QSet<QString> seen;
    QList<Found> onLine;
    qsizetype lineStart = 0;
    const qsizetype size = text.size();

    // Names are given once the line's numbers are all known: a number's
    // name ends where the next one begins. A line that ends with its last
    // number and begins with text ("Иванов RA…, Петров RA…") names each
    // number by the text before it.
    const auto finishLine = [&](qsizetype lineEnd) {
        if (onLine.isEmpty())
            return;
        const bool namesBefore =
            nameFrom(text.sliced(onLine.last().end, lineEnd - onLine.last().end)).isEmpty() &&
            !nameFrom(text.sliced(lineStart, onLine.first().begin - lineStart)).isEmpty();
        for (qsizetype k = 0; k < onLine.size(); ++k) {
            const Found& found = onLine[k];
            QString number = text.sliced(found.begin, found.end - found.begin).toString().toUpper();
            if (seen.contains(number))
                continue;
            seen.insert(number);
            const qsizetype after = k + 1 < onLine.size() ? onLine[k + 1].begin : lineEnd;
            const qsizetype before = k > 0 ? onLine[k - 1].end : lineStart;
            QString name =
                namesBefore ? QString() : nameFrom(text.sliced(found.end, after - found.end));
            if (name.isEmpty())
                name = nameFrom(text.sliced(before, found.begin - before));
            const bool holds = CheckDigitHolds(number).value_or(false);
            numbers.append({std::move(number), std::move(name), holds});
        }
        onLine.clear();
    };

    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (isLineEnd(c)) {
            finishLine(i);
            lineStart = ++i;
            continue;
        }
        if (!isAsciiAlnum(c)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && isAsciiAlnum(text[end]))
            ++end;
        if (isNumberShape(text.sliced(i, end - i)))
            onLine.append({i, end});
        i = end;
    }
    finishLine(size);
    return numbers;
}
