#pragma once

// Operations as the tracking API reports them and the watch list keeps them.

#include "watchlist/watchrecords.h"

#include <QDateTime>
#include <QString>

// An operation at an ISO 8601 time with its offset, the time read as the
// store reads it.
inline WatchEvent WatchEventAt(const QString& time, const QString& typeId, const QString& typeName,
                               const QString& attrId, const QString& attrName,
                               const QString& placeIndex, const QString& placeName) {
    return WatchEvent{time,       QDateTime::fromString(time, Qt::ISODateWithMs),
                      typeId,     typeName,
                      attrId,     attrName,
                      placeIndex, placeName};
}
