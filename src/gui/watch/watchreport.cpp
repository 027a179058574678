/*
 * Copies stored events field by field into the records SearchReport reads, one for each event and
 * in the same order, so a watched item gets its report without a request.
 */
#include "gui/watch/watchreport.h"

#include "report/searchreport.h"
#include "tracking/trackingrecords.h"
#include "tracking/trackingservice.h"

#include <QUrl>

QList<HistoryRecord> HistoryRecordsOf(const QList<WatchEvent>& events) {
    QList<HistoryRecord> records;
    records.reserve(events.size());
    for (const WatchEvent& event : events) {
        HistoryRecord record;
        record.operationIndex = event.placeIndex;
        record.operationPlace = event.placeName;
        record.operTypeId = event.typeId;
        record.operTypeName = event.typeName;
        record.operAttrId = event.attrId;
        record.operAttrName = event.attrName;
        record.operDateText = event.timeText;
        record.operDate = event.time;
        records.append(record);
    }
    return records;
}

QStringList WatchItemReport(const QString& number, const QList<WatchEvent>& events,
                            const QString& apiUrl) {
    // authority() keeps the host, with a port if the address names one, and drops the scheme and
    // the path.
    const ApiRecords records{QUrl(apiUrl).authority(), HistoryRecordsOf(events), {}, std::nullopt};
    return SearchReport(number, records);
}
