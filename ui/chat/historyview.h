#pragma once

#include "ui/chat/historymodel.h"
#include "ui/chat/rowpainter.h"
#include "ui/texts.h"

#include <QListView>
#include <QPersistentModelIndex>

// The message list: a list view over the open conversation's rows
// (HistoryModel) whose delegate paints each row (RowPainter); no row has a
// widget. The reader selects in a message's text as in a label: a press and
// a drag, a double click for a word, Shift+click to extend, the keyboard's
// Copy and Select all, and a menu with both. The selection lives in one
// row's text at a time and stays with that row while others come and go.
class HistoryView : public QListView
{
    Q_OBJECT

public:
    explicit HistoryView(QWidget* parent = nullptr);
    ~HistoryView() override;

    HistoryModel& rows() { return *model_; }
    const HistoryModel& rows() const { return *model_; }
    RowPainter& painter() { return painter_; }
    int count() const { return model_->rowCount(); }

    // The selected part of a row's text; empty when none.
    QString selectedText() const;
    // The row whose text holds the selection; -1 when none.
    int selectedRow() const { return selection_.row.isValid() ? selection_.row.row() : -1; }
    // Selects all of `row`'s text (a message or a notice).
    void selectAllOf(int row);
    // What Copy in `row`'s menu copies: the selection when it lies in `row`,
    // else all of the row's text.
    QString copyTextOf(int row) const;
    void clearSelection();
    // Where `row`'s parts are painted now, in viewport coordinates.
    RowPainter::Geometry geometryOf(int row);

    // The language of the texts' menu (Copy, Select all).
    void setMenuLanguage(Language language) { language_ = language; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Delegate;
    // The row and the position in its text under `point` (viewport coordinates); row -1 when on no text.
    struct TextHit
    {
        int row = -1;
        int position = 0;
    };
    TextHit textAt(const QPoint& point, bool nearest = false);
    void copySelection(bool toSelectionClipboard) const;
    void updateRow(int row);

    struct Selection
    {
        QPersistentModelIndex row;
        int anchor = 0;
        int position = 0;
    };

    HistoryModel* model_;
    // Lays texts out on demand, also to read a selection.
    mutable RowPainter painter_;
    Selection selection_;
    bool selecting_ = false;
    Language language_ = Language::Swedish;
};
