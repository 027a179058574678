/*
 * Shows one shelf of the watch table, narrowed by a typed text: setText stores the text and
 * invalidates the filter, and Qt then asks filterAcceptsRow about the source rows again.
 */
#include "gui/watch/watchlistfilter.h"

#include "gui/watch/watchtablemodel.h"

WatchListFilter::WatchListFilter(WatchShelf shelf, QObject* parent)
    : QSortFilterProxyModel(parent), m_shelf(shelf) {
    setSortRole(WatchTableModel::SortRole);
    setSortLocaleAware(true);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

void WatchListFilter::setText(const QString& text) {
    // Trimmed before the comparison, so a space typed after "RA" changes nothing and the rows are
    // not filtered again.
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    invalidateFilter();
}

bool WatchListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* model = sourceModel();
    const QModelIndex number = model->index(sourceRow, WatchTableModel::Number, sourceParent);
    const bool archived = number.data(WatchTableModel::ArchivedRole).toBool();
    // The shelf is settled before the text, so an empty text still lets in no row of the other
    // shelf.
    if (archived != (m_shelf == WatchShelf::Archive))
        return false;
    if (m_text.isEmpty())
        return true;
    return number.data().toString().contains(m_text, Qt::CaseInsensitive) ||
           model->index(sourceRow, WatchTableModel::Name, sourceParent)
               .data()
               .toString()
               .contains(m_text, Qt::CaseInsensitive);
}
