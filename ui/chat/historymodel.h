#pragma once

#include "chat/chatcore.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSize>

// The rows of the open conversation's history as a list model: a row's
// description and its measured size, nothing built. A new list of rows
// changes only the rows that differ (ChatCore::rowChange), so the view keeps
// the rows around a change, and with them the reader's place.
class HistoryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // What a row waits with until it is measured.
    static constexpr int kProvisionalHeight = 60;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: a message's or notice's text, a separator's date. Accessible
    // text: the row as a screen reader says it. Size hint: the measured size,
    // or the provisional one.
    QVariant data(const QModelIndex& index, int role) const override;
    // Rows are neither selected nor edited: the view selects inside texts.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const ChatCore::HistoryRow& rowAt(int row) const { return rows_.at(row); }
    const QList<ChatCore::HistoryRow>& rows() const { return rows_; }

    // The model shows `rows` from now on, changed from its rows as `change`
    // says (ChatCore::rowChange); the rows that come have `sizes`, one each,
    // where an invalid size waits to be measured.
    void replace(const QList<ChatCore::HistoryRow>& rows, const ChatCore::RowChange& change, const QList<QSize>& sizes);
    void clear();

    bool isMeasured(int row) const { return sizes_.at(row).isValid(); }
    // The size the view gives `row`: measured, or the old or provisional one meanwhile.
    QSize shownSize(int row) const { return shownSizes_.at(row); }
    // The rows still without their size.
    int unmeasuredCount() const { return unmeasured_; }
    // Gives `row` its size; the view lays out again once told (sizesChanged).
    void setSize(int row, const QSize& size);
    // Every row waits to be measured again (another width or density), keeping its old size meanwhile.
    void forgetSizes();

    // The find bar's matches in a row's text (start, length) and the one gone to.
    struct Marks
    {
        QList<std::pair<int, int>> ranges;
        int current = -1;
    };
    void setMarks(const QHash<int, Marks>& marks);
    Marks marksOf(int row) const { return marks_.value(row); }

private:
    QList<ChatCore::HistoryRow> rows_;
    // Measured sizes; a row not measured yet has an invalid one, and its
    // old (or the provisional) size in shownSizes_.
    QList<QSize> sizes_;
    QList<QSize> shownSizes_;
    int unmeasured_ = 0;
    QHash<int, Marks> marks_;
};
