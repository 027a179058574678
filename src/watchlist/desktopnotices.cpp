#include "watchlist/desktopnotices.h"

#include <QStringList>

namespace {

bool HadAndChanged(const ItemRefreshResult& result) {
    return result.error.isEmpty() && result.outcome && result.outcome->lastChanged &&
           result.outcome->previousLast && result.outcome->last;
}

QString OperationText(const WatchEvent& event) {
    return event.attrName.isEmpty() ? event.typeName : event.attrName;
}

QString DateText(const WatchEvent& event) {
    // The operation's own clock, as the list shows it, not the computer's.
    if (event.time.isValid())
        return event.time.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return event.timeText;
}

QString PlaceText(const WatchEvent& event) {
    return event.placeName.isEmpty() ? event.placeIndex : event.placeName;
}

} // namespace

QString NoticeBody(const WatchEvent& event) {
    QStringList when;
    for (const QString& part : {DateText(event), PlaceText(event)}) {
        if (!part.isEmpty())
            when << part;
    }
    QStringList lines;
    for (const QString& line : {OperationText(event), when.join(QStringLiteral(", "))}) {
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
        const QString name = names.value(result.number).trimmed();
        notices.append({name.isEmpty() ? result.number : name, NoticeBody(*result.outcome->last)});
    }
    if (notices.size() > kMaxItemNotices)
        return {{QStringLiteral("Изменился статус %1 отправлений").arg(notices.size()), {}}};
    return notices;
}

QHash<QString, QString> NamesByNumber(const QList<WatchItem>& items) {
    QHash<QString, QString> names;
    for (const WatchItem& item : items)
        names.insert(item.number, item.name);
    return names;
}
