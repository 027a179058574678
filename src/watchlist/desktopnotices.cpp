#include "watchlist/desktopnotices.h"

#include "watchlist/watchtexts.h"

#include <QStringList>

namespace {

// Also guarantees that outcome and its last operation are set, which RefreshNotices relies on when
// it dereferences them.
bool HadAndChanged(const ItemRefreshResult& result) {
    return result.error.isEmpty() && result.outcome && result.outcome->lastChanged &&
           result.outcome->previousLast && result.outcome->last;
}

} // namespace

QString NoticeBody(const WatchEvent& event) {
    QStringList when;
    // Empty parts are skipped, so a missing date or place leaves no stray comma, and no blank
    // second line when both are missing.
    for (const QString& part : {WatchEventDateText(event), WatchPlaceText(event)}) {
        if (!part.isEmpty())
            when << part;
    }
    QStringList lines;
    for (const QString& line : {WatchOperationText(event), when.join(QStringLiteral(", "))}) {
        if (!line.isEmpty())
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QList<DesktopNotice> RefreshNotices(const QList<ItemRefreshResult>& changed,
                                    const QHash<QString, QString>& names) {
    QList<DesktopNotice> notices;
    for (const ItemRefreshResult& result : changed) {
        if (!HadAndChanged(result))
            continue;
        // A number missing from names yields an empty text, handled like a blank name.
        const QString name = names.value(result.number).trimmed();
        notices.append({name.isEmpty() ? result.number : name, NoticeBody(*result.outcome->last)});
    }
    // Three notices stay separate; four become one that says 4, with filtered results not counted.
    if (notices.size() > kMaxItemNotices)
        return {{QStringLiteral("Изменился статус %1 отправлений").arg(notices.size()), {}}};
    return notices;
}

QHash<QString, QString> NamesByNumber(const QList<WatchItem>& items) {
    QHash<QString, QString> names;
    // For a repeated number the later item's name wins.
    for (const WatchItem& item : items)
        names.insert(item.number, item.name);
    return names;
}

QList<DesktopNotice> RefreshAnnouncer::noticesFor(const QList<ItemRefreshResult>& changed,
                                                  const QHash<QString, QString>& names) {
    QList<ItemRefreshResult> news;
    for (const ItemRefreshResult& change : changed) {
        const std::optional<WatchEvent>& last =
            change.outcome ? change.outcome->last : std::optional<WatchEvent>();
        if (last) {
            const auto told = m_told.constFind(change.number);
            if (told != m_told.constEnd() && *told == *last)
                continue;
            m_told.insert(change.number, *last);
        }
        news.append(change);
    }
    return news.isEmpty() ? QList<DesktopNotice>() : RefreshNotices(news, names);
}
