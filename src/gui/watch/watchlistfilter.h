#pragma once

#include "watchlist/watchrecords.h"

#include <QSortFilterProxyModel>

// One shelf of the list's table (the active items or the archive), sorted by
// value and narrowed to the rows whose number or name holds the filter text,
// in any letter case.
class WatchListFilter final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit WatchListFilter(WatchShelf shelf, QObject* parent = nullptr);

    WatchShelf shelf() const { return m_shelf; }
    void setText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    WatchShelf m_shelf;
    QString m_text;
};
