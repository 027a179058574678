#pragma once

// Checks of a refresh as the notice tests feed them to the notices' rule.

#include "watchevents.h"
#include "watchlist/watchrefresh.h"

#include <QString>

#include <optional>

// An operation at an ISO 8601 time with its offset.
inline WatchEvent NoticeEvent(const QString& time, const QString& typeName,
                              const QString& attrName = {}, const QString& placeName = {},
                              const QString& placeIndex = {}) {
    return WatchEventAt(time, {}, typeName, {}, attrName, placeIndex, placeName);
}

// An item whose last operation moved from previous to last; without
// previous, its first fill.
inline ItemRefreshResult Moved(const QString& number, const std::optional<WatchEvent>& previous,
                               const WatchEvent& last) {
    CheckOutcome outcome;
    outcome.newEvents = 1;
    outcome.previousLast = previous;
    outcome.last = last;
    outcome.lastChanged = true;
    return {number, {}, outcome, false};
}

inline const WatchEvent& AcceptedInMoscow() {
    static const WatchEvent event = NoticeEvent(
        QStringLiteral("2026-12-10T09:00:00+03:00"), QStringLiteral("Приём"),
        QStringLiteral("Единичный"), QStringLiteral("Москва"), QStringLiteral("101000"));
    return event;
}

inline const WatchEvent& ArrivedInNovosibirsk() {
    static const WatchEvent event =
        NoticeEvent(QStringLiteral("2026-12-14T21:40:00+07:00"), QStringLiteral("Обработка"),
                    QStringLiteral("Прибыло в место вручения"), QStringLiteral("Новосибирск"),
                    QStringLiteral("630000"));
    return event;
}

// The body of ArrivedInNovosibirsk's notice: its time on Novosibirsk's clock.
inline QString ArrivedInNovosibirskBody() {
    return QStringLiteral("Прибыло в место вручения\n14.12.2026 21:40, Новосибирск");
}

// An item that moved from AcceptedInMoscow to ArrivedInNovosibirsk.
inline ItemRefreshResult Arrived(const QString& number) {
    return Moved(number, AcceptedInMoscow(), ArrivedInNovosibirsk());
}
