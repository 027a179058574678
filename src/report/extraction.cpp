#include "report/extraction.h"

#include "report/reporttexts.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace {

// The service marks its result, error, warning and not-found blocks only by
// these texts; they are matched exactly as written, case included.
constexpr std::array<QStringView, 4> kStartMarkers = {
    QStringView(u"ОШИБКА"),
    QStringView(u"ВНИМАНИЕ!"),
    QStringView(u"К сожалению, информация о почтовом отправлении с номером"),
    QStringView(u"РЕЗУЛЬТАТЫ ПОИСКА"),
};
constexpr QStringView kStopMarker = u"Информация предоставлена";

bool HoldsStartMarker(QStringView line) {
    return std::any_of(kStartMarkers.begin(), kStartMarkers.end(),
                       [line](QStringView marker) { return line.contains(marker); });
}

} // namespace

bool ExtractResultBlock(const QStringList& responseLines, QStringList& reportLines) {
    bool inResultBlock = false;
    bool cashOnDelivery = false;
    for (const QString& line : responseLines) {
        // Once the block is open further start markers change nothing.
        if (!inResultBlock)
            inResultBlock = HoldsStartMarker(line);
        if (inResultBlock) {
            reportLines.append(line);
            // The scan ends at the stop line, so a cash-on-delivery phrase in
            // that line or after it does not count.
            if (line.contains(kStopMarker))
                break;
        }
        if (!cashOnDelivery)
            cashOnDelivery = line.contains(CashOnDeliveryMarker());
    }
    return cashOnDelivery;
}
