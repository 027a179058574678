/*
 * Sorts an item by its last event; the checks run in order and the first match wins.
 */
#include "gui/watch/watchstate.h"

#include "watchlist/watchrefresh.h"

namespace {

bool waitsAtOffice(const WatchEvent& event) {
    if (event.typeId == QLatin1String("6") || event.typeId == QLatin1String("12"))
        return true;
    // Type 8 waits only with attribute 8; with another attribute it falls through to InTransit.
    return event.typeId == QLatin1String("8") && event.attrId == QLatin1String("8");
}

} // namespace

WatchState WatchRowState(const std::optional<WatchEvent>& last) {
    if (!last)
        return WatchState::Unknown;
    if (IsFinalOperationType(last->typeId))
        return WatchState::Delivered;
    if (waitsAtOffice(*last))
        return WatchState::AtOffice;
    return WatchState::InTransit;
}
