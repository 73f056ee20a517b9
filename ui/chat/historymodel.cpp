/*
 * Holds the rows with two parallel size lists, one for what is measured and one for what the view
 * is told, and keeps the count of unmeasured rows in step. replace applies a computed difference
 * as a removal followed by an insertion; setSize then fills in sizes as they are measured. Neither
 * sizes nor marks send a signal, so the caller lays out or repaints.
 */
#include "ui/chat/historymodel.h"

#include "chat/chataccess.h"

int HistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ChatCore::HistoryRow& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.kind == ChatCore::HistoryRow::Kind::Message ? row.message.entry.text : row.separatorText;
    case Qt::AccessibleTextRole:
        return ChatAccess::historyText(row);
    case Qt::ToolTipRole:
        // A mark beside the time says on hover what it means.
        if (row.kind == ChatCore::HistoryRow::Kind::Message && !row.message.entry.markExplained.isEmpty())
            return row.message.entry.markExplained;
        return {};
    case Qt::SizeHintRole:
        return shownSizes_.at(index.row());
    default:
        return {};
    }
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex&) const { return Qt::NoItemFlags; }

// `change` must lead from the present rows to `rows`: with 5 rows, first 1, removed 2 and inserted
// 3, rows 1 to 2 go, then 1 to 3 come, giving 6.
void HistoryModel::replace(const QList<ChatCore::HistoryRow>& rows, const ChatCore::RowChange& change,
                           const QList<QSize>& sizes)
{
    const int first = int(change.first);
    // Marks are keyed by row number, which this change may shift; they must be set again
    // afterwards.
    marks_.clear();
    if (change.removed > 0) {
        beginRemoveRows(QModelIndex(), first, first + int(change.removed) - 1);
        for (qsizetype i = 0; i < change.removed; ++i) {
            if (!sizes_.at(first + i).isValid())
                --unmeasured_;
        }
        rows_.remove(first, change.removed);
        sizes_.remove(first, change.removed);
        shownSizes_.remove(first, change.removed);
        endRemoveRows();
    }
    if (change.inserted > 0) {
        beginInsertRows(QModelIndex(), first, first + int(change.inserted) - 1);
        QList<QSize> come(change.inserted);
        QList<QSize> shown(change.inserted);
        for (qsizetype i = 0; i < change.inserted; ++i) {
            come[i] = sizes.value(i);
            // The provisional size (0, 60) counts as valid to QSize, so only sizes_ can tell
            // whether a row is measured.
            shown[i] = come.at(i).isValid() ? come.at(i) : QSize(0, kProvisionalHeight);
            if (!come.at(i).isValid())
                ++unmeasured_;
        }
        // In one step each, not row by row: a page comes in above thousands of rows.
        sizes_ = sizes_.mid(0, first) + come + sizes_.mid(first);
        shownSizes_ = shownSizes_.mid(0, first) + shown + shownSizes_.mid(first);
        rows_ = rows;
        endInsertRows();
    }
}

void HistoryModel::clear()
{
    if (rows_.isEmpty())
        return;
    beginResetModel();
    rows_.clear();
    sizes_.clear();
    shownSizes_.clear();
    marks_.clear();
    unmeasured_ = 0;
    endResetModel();
}

void HistoryModel::setSize(int row, const QSize& size)
{
    if (!size.isValid() || row < 0 || row >= rows_.size())
        return;
    // Only a row's first size lowers the count; measuring it again must not.
    if (!sizes_.at(row).isValid())
        --unmeasured_;
    sizes_[row] = size;
    shownSizes_[row] = size;
}

void HistoryModel::forgetSizes()
{
    // shownSizes_ is left alone, so the layout holds until new sizes come.
    for (QSize& size : sizes_)
        size = QSize();
    unmeasured_ = int(sizes_.size());
}

void HistoryModel::setMarks(const QHash<int, Marks>& marks) { marks_ = marks; }
