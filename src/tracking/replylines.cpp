#include "tracking/replylines.h"

#include "common/error.h"
#include "tracking/ratescall.h"

#include <algorithm>

namespace {

// Line breaks as TextList counts them: CR LF, lone CR, lone LF.
qsizetype lineBreaks(const QString& text) {
    qsizetype count = 0;
    const QChar* const data = text.constData();
    for (qsizetype i = 0, size = text.size(); i < size; ++i) {
        if (data[i] == u'\n')
            ++count;
        else if (data[i] == u'\r' && (i + 1 == size || data[i + 1] != u'\n'))
            ++count;
    }
    return count;
}

QString TooBig(const QString& what) {
    return QStringLiteral("Ответ службы отслеживания слишком велик: %1. Поиск прерван.").arg(what);
}

} // namespace

void CheckReplyLines(const QString& text) {
    // Counted before any split: the breaks alone cost nothing to count.
    if (lineBreaks(text) > kMaxReplyLines)
        throw Error(TooBig(QStringLiteral("в нём больше %1 строк").arg(kMaxReplyLines)));
}

QStringList ReplyPageLines(QString page) {
    CheckReplyLines(page);
    // Split from the end, and the page gives its tail back as its lines are
    // made, so the page and all its lines never stand in memory together.
    constexpr qsizetype kReleaseStep = 1024 * 1024;
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    // The length of the break that ends just before position at.
    const auto breakBefore = [&page](qsizetype at) {
        return at >= 2 && page.at(at - 1) == u'\n' && page.at(at - 2) == u'\r' ? 2 : 1;
    };
    QStringList lines;
    if (page.isEmpty())
        return lines;
    qsizetype end = page.size();
    // A break at the very end closes the last line and adds none.
    if (isBreak(page.at(end - 1)))
        end -= breakBefore(end);
    qsizetype released = page.size();
    for (;;) {
        qsizetype start = end;
        while (start > 0 && !isBreak(page.at(start - 1)))
            --start;
        if (start == 0) {
            // The first line takes the page's own buffer: one long line is
            // never held twice.
            page.truncate(end);
            lines.append(std::move(page));
            break;
        }
        if (end - start > start) {
            // A line longer than what stands before it keeps the page's own
            // buffer, and the shorter head is what gets copied.
            QString head = page.first(start);
            page.truncate(end);
            // No squeeze: with the head cut off, Qt would copy the whole line
            // to drop a few bytes of slack.
            page.remove(0, start);
            lines.append(std::move(page));
            page = std::move(head);
            released = end = start;
        } else {
            lines.append(page.sliced(start, end - start));
        }
        end = start - breakBefore(start);
        if (released - end >= kReleaseStep) {
            page.truncate(end);
            page.squeeze();
            released = end;
        }
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

void CheckRatesCalls(const QStringList& block) {
    qsizetype text = 0;
    for (const QString& entry : block) {
        text += RatesCallArguments(entry).size();
        if (text > kMaxRatesCallText)
            throw Error(TooBig(
                QStringLiteral("в вызовах тарифов больше %1 знаков").arg(kMaxRatesCallText)));
    }
}
