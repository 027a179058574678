/*
 * Keeps the rows in m_rows and, in m_rowOf, the place of each number, and serves them to the views
 * by role. setRows takes a whole list and either resets the model or works out which numbers are
 * gone and hands over to updateRows, which removes, replaces and appends in that order. The two
 * containers have to change together, before the matching end call, because updateRows,
 * removeNumbers and markSeen find their rows through m_rowOf. A name edited by the user goes the
 * other way, out through renameRequested.
 */
#include "gui/watch/watchtablemodel.h"

#include "gui/watch/watchstate.h"
#include "watchlist/watchtexts.h"

#include <QBrush>
#include <QFont>
#include <QPalette>
#include <QSet>

#include <algorithm>
#include <vector>

WatchTableModel::WatchTableModel(const Clock& clock, QObject* parent)
    : QAbstractTableModel(parent), m_clock(clock) {}

int WatchTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no rows below them.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int WatchTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Number:
        return QStringLiteral("Номер");
    case Name:
        return QStringLiteral("Название");
    case Operation:
        return QStringLiteral("Последняя операция");
    case Date:
        return QStringLiteral("Дата");
    case Place:
        return QStringLiteral("Место");
    case Days:
        return QStringLiteral("Дней с приёма");
    default:
        return {};
    }
}

Qt::ItemFlags WatchTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Name)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Counts whole days from the first event, or from the time of adding while no event time is known,
// to now or, for a delivered item, to its last event, so that its count stops growing. The rest of
// a day is dropped: 36 hours are 129600 seconds, which gives 1. No valid start gives 0, and so
// does a start later than the end.
int WatchTableModel::daysSinceAccepted(const WatchRow& row) const {
    const QDateTime from = row.firstEventAt.isValid() ? row.firstEventAt : row.item.addedAt;
    if (!from.isValid())
        return 0;
    QDateTime to = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallTime().time_since_epoch())
            .count(),
        Qt::UTC);
    const std::optional<WatchEvent>& last = row.item.lastEvent;
    // Delivered implies that last holds a value, because WatchRowState gives Unknown for an empty
    // one.
    if (WatchRowState(last) == WatchState::Delivered && last->time.isValid())
        to = last->time;
    return std::max<qint64>(0, from.secsTo(to) / (24 * 60 * 60));
}

QVariant WatchTableModel::display(const WatchRow& row, int column) const {
    const WatchItem& item = row.item;
    switch (column) {
    case Number:
        return item.number;
    case Name:
        return item.name;
    case Operation:
        // An error of the last check takes the operation's place, while the date and the place
        // still come from the last known event; the tooltip gives both the error and that event.
        if (!item.checkError.isEmpty())
            return item.checkError;
        return item.lastEvent ? WatchOperationText(*item.lastEvent) : QString();
    case Date:
        return item.lastEvent ? WatchEventDateText(*item.lastEvent) : QString();
    case Place:
        return item.lastEvent ? WatchPlaceText(*item.lastEvent) : QString();
    case Days:
        return daysSinceAccepted(row);
    default:
        return {};
    }
}

// Dates and days sort by value, not by the text shown: as text, 10 days would come before 9.
QVariant WatchTableModel::sortValue(const WatchRow& row, int column) const {
    switch (column) {
    case Date:
        // Items with no operation sort before every dated one.
        return row.item.lastEvent && row.item.lastEvent->time.isValid()
                   ? row.item.lastEvent->time.toMSecsSinceEpoch()
                   : std::numeric_limits<qint64>::min();
    case Days:
        return daysSinceAccepted(row);
    default:
        return display(row, column).toString();
    }
}

QVariant WatchTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const WatchRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return display(row, index.column());
    case Qt::EditRole:
        return index.column() == Name ? QVariant(row.item.name) : display(row, index.column());
    case SortRole:
        return sortValue(row, index.column());
    case ArchivedRole:
        return row.item.archived();
    case NumberRole:
        return row.item.number;
    case Qt::FontRole:
        // The window also reads this role to find rows not seen yet, so a font given for another
        // reason would make it report them as seen.
        if (row.item.changedSinceSeen) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        if (!row.item.checkError.isEmpty() && index.column() == Operation)
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        return {};
    case Qt::ToolTipRole:
        if (!row.item.checkError.isEmpty()) {
            QString tip = QStringLiteral("Ошибка последней проверки: ") + row.item.checkError;
            if (row.item.lastEvent)
                tip += QStringLiteral("\nПоследняя известная операция: ") +
                       WatchOperationText(*row.item.lastEvent) + QStringLiteral(", ") +
                       WatchEventDateText(*row.item.lastEvent);
            return tip;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Days)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

// Accepts only a new name. A name that is the same after trimming returns false and sends no
// signal, so opening and leaving the editor requests no rename.
bool WatchTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != Name || role != Qt::EditRole)
        return false;
    WatchRow& row = m_rows[index.row()];
    const QString name = value.toString().trimmed();
    if (name == row.item.name)
        return false;
    row.item.name = name;
    emit dataChanged(index, index);
    emit renameRequested(row.item.number, name);
    return true;
}

// Resets only when the old or the new list is empty. Otherwise the rows are changed in place,
// because a reset would cost the views their selection and any open editor.
void WatchTableModel::setRows(QList<WatchRow> rows) {
    if (m_rows.isEmpty() || rows.isEmpty()) {
        beginResetModel();
        m_rows = std::move(rows);
        m_rowOf.clear();
        m_rowOf.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            m_rowOf.insert(m_rows.at(i).item.number, i);
        endResetModel();
        return;
    }
    QSet<QString> kept;
    kept.reserve(rows.size());
    for (const WatchRow& row : std::as_const(rows))
        kept.insert(row.item.number);
    QStringList gone;
    for (const WatchRow& row : std::as_const(m_rows))
        if (!kept.contains(row.item.number))
            gone.append(row.item.number);
    updateRows(rows, gone);
}

void WatchTableModel::updateRows(const QList<WatchRow>& rows, const QStringList& gone) {
    // Removal comes first: changes is indexed by row, so the rows must have their final places
    // before it is sized.
    removeNumbers(gone);
    QList<WatchRow> added;
    QSet<QString> adding;
    // What each row's change touches, told in runs of neighbouring rows: a
    // refresh that moved every item on is two signals, not thousands, each
    // of which a sorting view would sort anew.
    std::vector<RowChange> changes(std::size_t(m_rows.size()), RowChange::None);
    for (const WatchRow& row : rows) {
        // A number given twice keeps the stronger of its two changes: WholeRow followed by ButName
        // stays WholeRow. This needs RowChange ordered as None, ButName, WholeRow. Of a new number
        // given twice, the first row is added and the later one dropped.
        if (const int at = rowOf(row.item.number); at >= 0)
            changes[std::size_t(at)] = std::max(changes[std::size_t(at)], replaceRow(at, row));
        else if (!adding.contains(row.item.number)) {
            adding.insert(row.item.number);
            added.append(row);
        }
    }
    tellChanged(changes);
    if (added.isEmpty())
        return;
    const int first = int(m_rows.size());
    // The last row is inclusive: 3 rows added to 10 are announced as 10 to 12. Each number's place
    // is the size of m_rows just before its row is appended.
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (WatchRow& row : added) {
        m_rowOf.insert(row.item.number, int(m_rows.size()));
        m_rows.append(std::move(row));
    }
    endInsertRows();
}

WatchTableModel::RowChange WatchTableModel::replaceRow(int at, const WatchRow& row) {
    WatchRow& current = m_rows[at];
    if (current == row)
        return RowChange::None;
    // A view writes the model's value into an editor open on a changed cell:
    // the name's cell is told only when the name or the row's boldness
    // changed, so a name being typed there survives another change of its
    // item.
    const bool wholeRow = current.item.name != row.item.name ||
                          current.item.changedSinceSeen != row.item.changedSinceSeen;
    current = row;
    return wholeRow ? RowChange::WholeRow : RowChange::ButName;
}

// Sends one dataChanged for each run of neighbouring rows whose change is at least least. For
// ButName, WholeRow, None, ButName the calls with ButName tell rows 0 to 1 and row 3, and the call
// with WholeRow tells row 1 alone.
void WatchTableModel::tellChanged(const std::vector<RowChange>& changes) {
    const auto tellRuns = [&](RowChange least, int firstColumn, int lastColumn) {
        const int count = int(changes.size());
        for (int first = 0; first < count;) {
            if (changes[std::size_t(first)] < least) {
                ++first;
                continue;
            }
            int last = first;
            while (last + 1 < count && changes[std::size_t(last + 1)] >= least)
                ++last;
            emit dataChanged(index(first, firstColumn), index(last, lastColumn));
            first = last + 1;
        }
    };
    // The name's column is told apart from the others, so a ButName row leaves it out. The three
    // ranges cover the whole row only while Number, Name and Operation are neighbours in that
    // order.
    tellRuns(RowChange::ButName, Number, Number);
    tellRuns(RowChange::WholeRow, Name, Name);
    tellRuns(RowChange::ButName, Operation, ColumnCount - 1);
}

// Numbers not in the model are ignored. The rows are sorted and made unique, because the search
// for runs below compares neighbours: rows 2, 3, 4 and 7 go as 7 first and then 2 to 4.
void WatchTableModel::removeNumbers(const QStringList& numbers) {
    QList<int> doomed;
    for (const QString& number : numbers)
        if (const int at = rowOf(number); at >= 0)
            doomed.append(at);
    if (doomed.isEmpty())
        return;
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    // Each run of neighbouring rows at once, the last first: the earlier
    // ones keep their places meanwhile.
    qsizetype end = doomed.size();
    while (end > 0) {
        qsizetype begin = end - 1;
        while (begin > 0 && doomed.at(begin - 1) == doomed.at(begin) - 1)
            --begin;
        const int first = doomed.at(begin);
        const int last = doomed.at(end - 1);
        beginRemoveRows({}, first, last);
        // The numbers are read from the rows, so their entries go before the rows do.
        for (int i = first; i <= last; ++i)
            m_rowOf.remove(m_rows.at(i).item.number);
        m_rows.remove(first, last - first + 1);
        // The rows after the run have moved up. Their places are corrected before endRemoveRows,
        // so a handler of rowsRemoved already gets the right answer from rowOf.
        for (int i = first; i < m_rows.size(); ++i)
            m_rowOf.insert(m_rows.at(i).item.number, i);
        endRemoveRows();
        end = begin;
    }
}

// Rows whose number is missing from times keep the time they had. One signal covers the whole Days
// column; the early return is needed because an empty model has no last row to name in it.
void WatchTableModel::setFirstEventTimes(const QHash<QString, QDateTime>& times) {
    if (m_rows.isEmpty())
        return;
    for (WatchRow& row : m_rows) {
        const auto found = times.constFind(row.item.number);
        if (found != times.constEnd())
            row.firstEventAt = *found;
    }
    emit dataChanged(index(0, Days), index(int(m_rows.size()) - 1, Days));
}

void WatchTableModel::markSeen(const QString& number) {
    const int row = rowOf(number);
    if (row < 0 || !m_rows.at(row).item.changedSinceSeen)
        return;
    m_rows[row].item.changedSinceSeen = false;
    // Only the font depends on the flag, so the signal names that role alone and covers the whole
    // row, which was bold in each column.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::FontRole});
}

// Gives -1 for an unknown number; callers test for a negative row before they use it.
int WatchTableModel::rowOf(const QString& number) const {
    return m_rowOf.value(number, -1);
}
