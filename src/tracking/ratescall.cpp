/*
 * The result is a view into the entry, not a copy, so it is valid only while the entry's text
 * lives.
 */
#include "tracking/ratescall.h"

#include "common/textmarker.h"

QStringView RatesCallMarker() {
    return u":ShowRatesInfo";
}

QStringView RatesCallArguments(QStringView entry) {
    static const TextMarker marker(RatesCallMarker());
    const qsizetype call = marker.indexIn(entry);
    // The marker has 14 characters, so a call at 0 has arguments from 15.
    const qsizetype start = call + RatesCallMarker().size() + 1;
    if (call < 0 || start >= entry.size())
        return {};
    const QStringView arguments = entry.sliced(start);
    const qsizetype close = arguments.indexOf(u')');
    return close < 0 ? QStringView() : arguments.first(close);
}
