#include "tracking/replylines.h"

#include "common/error.h"
#include "common/textlist.h"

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

} // namespace

QStringList ReplyPageLines(const QString& page) {
    // Counted before the split: the breaks alone cost nothing to count.
    if (lineBreaks(page) > kMaxReplyLines)
        throw Error(QStringLiteral("Ответ службы отслеживания слишком велик: в нём больше %1 "
                                   "строк. Поиск прерван.")
                        .arg(kMaxReplyLines));
    return TextList::splitLines(page);
}
