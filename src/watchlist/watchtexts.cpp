/*
 * Turns a watch event's fields into the strings a list shows, each function falling back to a
 * second field, or to an empty string, when the preferred one is unusable.
 */
#include "watchlist/watchtexts.h"

#include "watchlist/watchrecords.h"

QString WatchOperationText(const WatchEvent& event) {
    return event.attrName.isEmpty() ? event.typeName : event.attrName;
}

QString WatchDateText(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

QString WatchEventDateText(const WatchEvent& event) {
    return event.time.isValid() ? WatchDateText(event.time) : event.timeText;
}

QString WatchPlaceText(const WatchEvent& event) {
    return event.placeName.isEmpty() ? event.placeIndex : event.placeName;
}
