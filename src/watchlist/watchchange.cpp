#include "watchlist/watchchange.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QUuid>

namespace {

constexpr QChar kAll = QLatin1Char('*');
constexpr QChar kSeparator = QLatin1Char(' ');
constexpr QChar kLineEnd = QLatin1Char('\n');
// Each of the sender's two fields, encoded; a bus id and a UUID take 32
// and 36.
constexpr int kMaxSenderField = 80;
// A D-Bus call to the bus itself, made once per process.
constexpr int kBusIdTimeoutMs = 1000;

QString encoded(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// What encoded() can have made: printable ASCII without the separator.
bool isEncoded(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return !text.isEmpty();
}

QString decoded(QStringView text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

// The id the session bus gives itself: every program whose notices go to
// that bus answers the same, and no other does.
QString sessionBusId() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("GetId")),
                 QDBus::Block, kBusIdTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toString();
}

} // namespace

ChangeOrigin ChangeSender() {
    // Made at the first change: every later one, from whichever thread,
    // must carry the same, or this program would take its own for another's.
    static const ChangeOrigin origin{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                     sessionBusId()};
    return origin;
}

QString ChangePayload(const ChangeOrigin& sender, const QStringList& numbers) {
    QString payload = encoded(sender.program).left(kMaxSenderField);
    if (const QString desktop = encoded(sender.desktop).left(kMaxSenderField); !desktop.isEmpty())
        payload += kSeparator + desktop;
    payload += kLineEnd;
    const qsizetype head = payload.size();
    if (!numbers.isEmpty() && numbers.size() <= kMaxChangeNumbers) {
        for (const QString& number : numbers) {
            payload += encoded(number);
            payload += kSeparator;
        }
        payload.chop(1);
        // All ASCII: one byte a character.
        if (payload.size() < kMaxChangePayloadBytes)
            return payload;
    }
    payload.truncate(head);
    return payload + kAll;
}

std::optional<WatchChange> ParseChangePayload(const QString& payload) {
    if (payload.isEmpty())
        return std::nullopt;
    // Whatever else comes on the channel was sent by a program on the list,
    // never by this one (its own are always readable): something changed.
    WatchChange unreadable;
    unreadable.sender.program = payload.left(kMaxSenderField);
    unreadable.all = true;
    const qsizetype end = payload.indexOf(kLineEnd);
    if (end <= 0)
        return unreadable;
    const QStringList sender = payload.left(end).split(kSeparator);
    if (sender.size() > 2 || !isEncoded(sender.constFirst()) ||
        (sender.size() == 2 && !isEncoded(sender.at(1))))
        return unreadable;
    WatchChange change;
    change.sender.program = decoded(sender.constFirst());
    if (sender.size() == 2)
        change.sender.desktop = decoded(sender.at(1));
    const QStringView named = QStringView(payload).mid(end + 1);
    if (named.size() == 1 && named.front() == kAll) {
        change.all = true;
        return change;
    }
    const QList<QStringView> entries = named.split(kSeparator);
    // More than a sender names is no list of ours: one read of the whole
    // list instead of thousands of single rows on the window's store thread.
    if (entries.size() > kMaxChangeNumbers) {
        change.all = true;
        return change;
    }
    for (const QStringView entry : entries) {
        const QString number = isEncoded(entry) ? decoded(entry) : QString();
        if (number.isEmpty()) {
            change.numbers.clear();
            change.all = true;
            return change;
        }
        change.numbers.append(number);
    }
    return change;
}

QList<ItemRefreshResult> ChangesFound(const QList<WatchItem>& before,
                                      const QList<WatchItem>& after) {
    QHash<QString, const WatchItem*> known;
    for (const WatchItem& item : before)
        known.insert(item.number, &item);
    QList<ItemRefreshResult> changes;
    for (const WatchItem& item : after) {
        const WatchItem* was = known.value(item.number);
        if (!was || !was->lastEvent || !item.lastEvent || *was->lastEvent == *item.lastEvent)
            continue;
        CheckOutcome outcome;
        outcome.previousLast = was->lastEvent;
        outcome.last = item.lastEvent;
        outcome.lastChanged = true;
        // The last field is true only for an item that went from active to archived between the
        // two readings.
        changes.append(
            ItemRefreshResult{item.number, {}, outcome, !was->archived() && item.archived()});
    }
    return changes;
}
