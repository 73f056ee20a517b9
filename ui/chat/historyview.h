#pragma once

#include "ui/chat/chatlayout.h"
#include "ui/chat/historymodel.h"
#include "ui/chat/rowpainter.h"
#include "ui/texts.h"

#include <QListView>
#include <QPersistentModelIndex>

class QTimer;

// The message list: a list view over the open conversation's rows
// (HistoryModel) whose delegate paints each row (RowPainter); no row has a
// widget. The reader selects in a message's text as in a label: a press and
// a drag, a double click for a word, Shift+click to extend, the keyboard's
// Copy and Select all, and a menu with both. The selection lives in one
// row's text at a time and stays with that row while others come and go.
//
// The view places its rows itself: the rows near it are measured at once,
// the others a few per turn of the event loop; it follows its own width and
// the density, and the rows read keep their place on screen while rows come
// and go above or between them (an older page, a late message, a row
// measured, the loading row above the list).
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

    // Where the view goes when rows are set: to the newest (a conversation
    // opening, a message just sent), or the rows read stay where they are on
    // screen (unless the view showed the newest, which it then still shows).
    enum class Placement {
        Newest,
        KeepPlace,
    };
    // The list shows `rows`: it changes only where they differ from those shown.
    void setRows(const QList<ChatCore::HistoryRow>& rows, Placement placement);
    // No rows any more, none waiting to be measured.
    void clearRows();
    // No row waits for its size.
    bool rowsAreSettled() const { return model_->unmeasuredCount() == 0; }
    // Rows are being set: the scroll bar moves, but not by the reader.
    bool changingRows() const { return changingRows_; }
    // Whether the view shows its end (the newest row).
    bool showsNewest() const;
    // The rows are laid out again as tightly set as `density` says, those
    // near the view at once, the others a few at a time.
    void setDensity(ChatLayout::Density density);
    // The row shown above the list while an older page is on its way (a
    // widget beside the view, in its parent's layout).
    void setLoadingRow(QWidget* row) { loadingRow_ = row; }
    // Shows or hides the loading row, the rows read kept in place.
    void showLoadingRow(bool shown);

    // Where the reader is: at the newest, or a row and where its top is.
    struct Place
    {
        bool atNewest = true;
        int topRow = -1;
        int topOffset = 0;
    };
    Place place() const;
    // Back to `place` (its row counted as it was then).
    void goBackTo(const Place& place);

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

signals:
    // The rows that waited for their sizes have them now (rowsAreSettled() turned true).
    void rowsSettled();

protected:
    void resizeEvent(QResizeEvent* event) override;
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

    // A row and where its top is in the view, to keep it there while rows change.
    struct Anchor
    {
        QPersistentModelIndex row;
        int top = 0;
    };
    Anchor anchorAt(const QModelIndex& row) const;
    // The row at the top of the view.
    QModelIndex topRow() const { return indexAt(QPoint(0, 0)); }
    void keepInPlace(const Anchor& anchor);
    // The sizes of `count` rows from `first` known in this turn; invalid ones wait to be measured.
    QList<QSize> sizesNow(const QList<ChatCore::HistoryRow>& rows, int first, int count, bool follow);
    // The rows near the view, then the others from the newest: measured a
    // few at a time, one turn of the event loop after another.
    void measureSomeRows();
    // The view has another width: rows are laid out again for it, those near
    // the view at once, the others a few at a time.
    void followWidth();
    // Every row is measured again (another width or density).
    void measureAllAgain();
    // Lays the rows out now, so that their places can be read.
    void layOutRows();
    // The rows measured lately get their sizes in the view.
    void showMeasuredSizes();
    // The first and last row near the view (within a few view heights).
    std::pair<int, int> rowsNearTheView() const;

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
    bool changingRows_ = false;
    QTimer* measureTimer_ = nullptr;
    // Runs followWidth once the resizing events of a turn are through.
    QTimer* widthTimer_ = nullptr;
    QWidget* loadingRow_ = nullptr;
};
