#include "tracking/extraction.h"

#include "common/textmarker.h"
#include "tracking/cashondelivery.h"

#include <algorithm>
#include <array>

namespace {

// The service marks its result, error, warning and not-found blocks only by
// these texts; they are matched exactly as written, case included.
const std::array<TextMarker, 4>& StartMarkers() {
    static const std::array<TextMarker, 4> markers = {
        TextMarker(u"ОШИБКА"),
        TextMarker(u"ВНИМАНИЕ!"),
        TextMarker(u"К сожалению, информация о почтовом отправлении с номером"),
        TextMarker(u"РЕЗУЛЬТАТЫ ПОИСКА"),
    };
    return markers;
}

const TextMarker& StopMarker() {
    static const TextMarker marker(u"Информация предоставлена");
    return marker;
}

const TextMarker& CashOnDeliveryPhrase() {
    static const TextMarker marker(CashOnDeliveryMarker());
    return marker;
}

} // namespace

bool ExtractResultBlock(const QStringList& responseLines, QStringList& block) {
    const auto& startMarkers = StartMarkers();
    const TextMarker& stopMarker = StopMarker();
    const TextMarker& cashOnDeliveryPhrase = CashOnDeliveryPhrase();
    // The block is found first and copied in one go, so a long block costs
    // one allocation of the list, not one growth step after another.
    qsizetype first = -1;
    qsizetype last = responseLines.size() - 1;
    bool cashOnDelivery = false;
    for (qsizetype i = 0; i < responseLines.size(); ++i) {
        const QString& line = responseLines.at(i);
        // Once the block is open further start markers change nothing.
        if (first < 0 &&
            std::any_of(startMarkers.begin(), startMarkers.end(),
                        [&line](const TextMarker& marker) { return marker.isIn(line); }))
            first = i;
        // The scan ends at the stop line, so a cash-on-delivery phrase in that
        // line or after it does not count.
        if (first >= 0 && stopMarker.isIn(line)) {
            last = i;
            break;
        }
        if (!cashOnDelivery)
            cashOnDelivery = cashOnDeliveryPhrase.isIn(line);
    }
    if (first >= 0) {
        block.reserve(block.size() + last - first + 1);
        for (qsizetype i = first; i <= last; ++i)
            block.append(responseLines.at(i));
    }
    return cashOnDelivery;
}
