#pragma once

#include "watchlist/watchrefresh.h"

#include <QHash>
#include <QList>
#include <QString>

// One desktop notice: a title line and the text under it.
struct DesktopNotice {
    QString summary;
    QString body;

    bool operator==(const DesktopNotice&) const = default;
};

// Above this many changes in one refresh the user gets one notice with the
// count instead of a notice per item, so a full list does not bury the desktop.
inline constexpr int kMaxItemNotices = 3;

// The notices for one refresh's changes (WatchRefreshSummary::changed): one
// per item whose last operation changed and that had one before, titled with
// the item's name from names (keyed by number), or its number when it has
// none, and telling the new operation, its date (dd.MM.yyyy HH:mm in the
// operation's own offset) and place. More than kMaxItemNotices such items
// give the single notice "Изменился статус N отправлений" instead. An item's
// first fill, a failed check and an unchanged item give none, should the list
// hold them.
QList<DesktopNotice> RefreshNotices(const QList<ItemRefreshResult>& changed,
                                    const QHash<QString, QString>& names = {});

// The notices a program gives over its run, each operation of an item told
// once: a change this program's refresh found and the same change read back
// from another desk's message give one notice, not two.
class RefreshAnnouncer {
public:
    // RefreshNotices for the changes not told before.
    QList<DesktopNotice> noticesFor(const QList<ItemRefreshResult>& changed,
                                    const QHash<QString, QString>& names);

private:
    QHash<QString, WatchEvent> m_told;
};

// The names of items by number, for RefreshNotices. An item the refresh
// moved to the archive is still named, so give both shelves.
QHash<QString, QString> NamesByNumber(const QList<WatchItem>& items);

// The body of an item's notice: the operation (the attribute's name where the
// service gave one, else the type's) on the first line, date and place on
// the second.
QString NoticeBody(const WatchEvent& event);
