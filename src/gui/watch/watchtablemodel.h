#pragma once

#include "common/clock.h"
#include "watchlist/watchrecords.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>

#include <vector>

// One row of the list: the stored item and the time of its first operation
// (invalid until known, or when it has none).
struct WatchRow {
    WatchItem item;
    QDateTime firstEventAt;

    bool operator==(const WatchRow&) const = default;
};

// The watch list's items, both shelves, as a table: number, name (editable),
// last operation, its date, place and the days since the item was accepted.
// A row whose last operation changed since the user looked is bold; a row
// whose last check failed shows the failure in place of the operation.
class WatchTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Number, Name, Operation, Date, Place, Days, ColumnCount };
    // What the list sorts by: times and day counts as numbers, texts as texts.
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int ArchivedRole = Qt::UserRole + 1;
    static constexpr int NumberRole = Qt::UserRole + 2;

    explicit WatchTableModel(const Clock& clock = SystemClock::instance(),
                             QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A new name for the row's item; renameRequested asks the store for it.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The rows as the store has them now. The first fill resets the table;
    // a later one changes it row by row (changed rows in place, new ones at
    // the end, gone ones out), so a view keeps its open editor, its
    // selection and its scroll position.
    void setRows(QList<WatchRow> rows);
    // Rows read again: each replaces the row of its number, or is added at
    // the end; the rows of the numbers gone are taken out.
    void updateRows(const QList<WatchRow>& rows, const QStringList& gone);
    // The first operations' times, read after the rows.
    void setFirstEventTimes(const QHash<QString, QDateTime>& times);
    // The user has seen the item's last operation.
    void markSeen(const QString& number);

    const QList<WatchRow>& rows() const { return m_rows; }
    // The row of number, or -1.
    int rowOf(const QString& number) const;

    // The whole days from acceptance (the first operation, else the day the
    // item was added) to now, or to the final operation of a delivered item.
    int daysSinceAccepted(const WatchRow& row) const;

signals:
    void renameRequested(const QString& number, const QString& name);

private:
    // What a row's new value changes, least first.
    enum class RowChange { None, ButName, WholeRow };
    RowChange replaceRow(int at, const WatchRow& row);
    void tellChanged(const std::vector<RowChange>& changes);
    void removeNumbers(const QStringList& numbers);
    QVariant display(const WatchRow& row, int column) const;
    QVariant sortValue(const WatchRow& row, int column) const;

    const Clock& m_clock;
    QList<WatchRow> m_rows;
    QHash<QString, int> m_rowOf;
};
