#pragma once

#include "watchlist/watchrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

struct HistoryRecord;

// The records the tracking API's search would have made of the stored
// operations. What the list does not keep (sender, recipient, rates) stays empty.
QList<HistoryRecord> HistoryRecordsOf(const QList<WatchEvent>& events);

// The report page's lines for a watched item from its stored operations, as
// the tracking API's search composes its report; apiUrl gives the service
// host of the page's links. Asks no service.
QStringList WatchItemReport(const QString& number, const QList<WatchEvent>& events,
                            const QString& apiUrl);
