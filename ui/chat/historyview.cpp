#include "ui/chat/historyview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {
// Rows are measured first for this many view heights above and below the
// view, so a page of scrolling finds its rows in place.
constexpr int kNearViewHeights = 3;
// A list this short is measured whole at once: it costs little, and whatever
// the view's height, every row is ready.
constexpr int kMeasuredAtOnceRows = 100;
// A longer list measures its new rows in turns of the event loop, each taking
// at most this long, with a provisional height meanwhile.
constexpr qint64 kMeasureTurnMs = 8;
} // namespace

// Paints each row from its description; sizes come from the model, measured
// by the view before.
class HistoryView::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(HistoryView* view) : QStyledItemDelegate(view), view_(view) { }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return view_->model_->shownSize(index.row());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const HistoryModel::Marks found = view_->model_->marksOf(row);
        RowPainter::TextMarks marks{found.ranges, found.current, 0, 0};
        if (view_->selectedRow() == row) {
            // A drag to the left puts the position before the anchor, so the two are sorted here:
            // anchor 9 and position 4 paint 4 to 9.
            marks.selectionFrom = qMin(view_->selection_.anchor, view_->selection_.position);
            marks.selectionTo = qMax(view_->selection_.anchor, view_->selection_.position);
        }
        view_->painter_.paint(painter, view_->model_->rowAt(row), option.rect, marks);
    }

private:
    HistoryView* view_;
};

HistoryView::HistoryView(QWidget* parent) : QListView(parent), model_(new HistoryModel(this)), painter_(this)
{
    setModel(model_);
    setItemDelegate(new Delegate(this));
    setSpacing(0);
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(false);
    // By pixels: rows that come above the view (an older page, a row measured)
    // leave the rows read where they are.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A press in a text gives the list the keyboard, for Copy (mousePressEvent);
    // anywhere else it leaves the keyboard where it is, and Tab passes the list by.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setMouseTracking(true);
    // A row that goes takes its selection with it.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { selection_ = {}; });
    measureTimer_ = new QTimer(this);
    measureTimer_->setInterval(0);
    connect(measureTimer_, &QTimer::timeout, this, &HistoryView::measureSomeRows);
    widthTimer_ = new QTimer(this);
    widthTimer_->setSingleShot(true);
    widthTimer_->setInterval(0);
    connect(widthTimer_, &QTimer::timeout, this, &HistoryView::followWidth);
}

HistoryView::~HistoryView() = default;

// Places the parts in the row's present visualRect, so the result holds only until the list
// scrolls or its rows change. A row out of range gives empty parts.
RowPainter::Geometry HistoryView::geometryOf(int row)
{
    if (row < 0 || row >= count())
        return {};
    return painter_.geometry(model_->rowAt(row), visualRect(model_->index(row)));
}

HistoryView::TextHit HistoryView::textAt(const QPoint& point, bool nearest)
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    const int row = index.row();
    const QRect text = geometryOf(row).text;
    // Separators have no text rect, so they give no hit, not even with `nearest`.
    if (text.isEmpty() || (!nearest && !text.contains(point)))
        return {};
    TextBlock* block = painter_.textOf(model_->rowAt(row));
    // Positions are counted from the text's own corner: a text at (40, 100) pressed at (52, 108)
    // is asked for (12, 8).
    return TextHit{row, block ? block->positionAt(QPointF(point - text.topLeft())) : 0};
}

QString HistoryView::selectedText() const
{
    const int row = selectedRow();
    if (row < 0 || selection_.anchor == selection_.position)
        return {};
    TextBlock* block = painter_.textOf(model_->rowAt(row));
    return block ? block->textBetween(selection_.anchor, selection_.position) : QString();
}

void HistoryView::updateRow(int row)
{
    if (row >= 0 && row < count())
        viewport()->update(visualRect(model_->index(row)));
}

void HistoryView::selectAllOf(int row)
{
    // A separator has no text block, and a row out of range is not looked up; both leave the
    // present selection as it is.
    TextBlock* block = row >= 0 && row < count() ? painter_.textOf(model_->rowAt(row)) : nullptr;
    if (!block)
        return;
    // Read before selection_ is replaced, or the old row would keep its painted highlight.
    const int before = selectedRow();
    selection_ = Selection{QPersistentModelIndex(model_->index(row)), 0, int(block->text().size())};
    updateRow(before);
    updateRow(row);
}

QString HistoryView::copyTextOf(int row) const
{
    if (row == selectedRow()) {
        if (const QString selected = selectedText(); !selected.isEmpty())
            return selected;
    }
    TextBlock* block = row >= 0 && row < count() ? painter_.textOf(model_->rowAt(row)) : nullptr;
    return block ? block->text() : QString();
}

void HistoryView::clearSelection()
{
    const int before = selectedRow();
    selection_ = {};
    selecting_ = false;
    updateRow(before);
}

void HistoryView::copySelection(bool toSelectionClipboard) const
{
    // An empty selection leaves the clipboard's content alone; mouseReleaseEvent relies on this
    // for a click without a drag.
    const QString text = selectedText();
    if (text.isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!toSelectionClipboard)
        clipboard->setText(text, QClipboard::Clipboard);
    else if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

void HistoryView::mousePressEvent(QMouseEvent* event)
{
    const TextHit hit = event->button() == Qt::LeftButton ? textAt(event->position().toPoint()) : TextHit{};
    if (hit.row < 0) {
        if (event->button() == Qt::LeftButton)
            clearSelection();
        QListView::mousePressEvent(event);
        return;
    }
    // The focus policy is NoFocus, so the keyboard has to be taken by hand.
    setFocus(Qt::MouseFocusReason);
    const int before = selectedRow();
    // Shift extends only within the row that holds the selection. After a click at 5, Shift+click
    // at 12 keeps anchor 5 and selects 5 to 12; in another row it starts anew.
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && before == hit.row;
    // Anchor and position start equal: nothing is selected yet, but selectedRow() already names
    // the row, which is enough for Select all.
    if (!extend)
        selection_ = Selection{QPersistentModelIndex(model_->index(hit.row)), hit.position, hit.position};
    selection_.position = hit.position;
    selecting_ = true;
    updateRow(before);
    updateRow(hit.row);
}

void HistoryView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (!selecting_) {
        viewport()->setCursor(textAt(point).row >= 0 ? Qt::IBeamCursor : Qt::ArrowCursor);
        QListView::mouseMoveEvent(event);
        return;
    }
    const int row = selectedRow();
    // The row can go during a drag, by a reset for instance; the drag then has nothing to extend.
    if (row < 0)
        return;
    // Dragging past the text's edge selects to its nearest position.
    const QRect text = geometryOf(row).text;
    TextBlock* block = painter_.textOf(model_->rowAt(row));
    if (!block || text.isEmpty())
        return;
    // Only the position moves, and it stays in the row of the press even when the pointer is over
    // another one.
    selection_.position = block->positionAt(QPointF(point - text.topLeft()));
    updateRow(row);
}

void HistoryView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!selecting_) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    copySelection(true);
}

void HistoryView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const TextHit hit = event->button() == Qt::LeftButton ? textAt(event->position().toPoint()) : TextHit{};
    TextBlock* block = hit.row >= 0 ? painter_.textOf(model_->rowAt(hit.row)) : nullptr;
    if (!block) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    const int before = selectedRow();
    const auto [start, end] = block->wordAt(hit.position);
    selection_ = Selection{QPersistentModelIndex(model_->index(hit.row)), start, end};
    // The release that follows a double click then goes to the base class and does not copy a
    // second time.
    selecting_ = false;
    copySelection(true);
    updateRow(before);
    updateRow(hit.row);
}

void HistoryView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection(false);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAllOf(selectedRow());
        return;
    }
    // The rows are no items to move between: the keys scroll the history.
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// A row may come under a pointer that has not moved since (the list was
// scrolled by the wheel): its menu is there all the same.
void HistoryView::contextMenuEvent(QContextMenuEvent* event)
{
    const TextHit hit = textAt(event->pos());
    if (hit.row < 0) {
        QListView::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("messageTextMenu"));
    QAction* copy = menu.addAction(pick(Texts::messageTextCopy, language_));
    copy->setShortcut(QKeySequence::Copy);
    // Nothing selected in the row: Copy takes the whole message.
    const QString copied = copyTextOf(hit.row);
    copy->setEnabled(!copied.isEmpty());
    QAction* all = menu.addAction(pick(Texts::messageTextSelectAll, language_));
    all->setShortcut(QKeySequence::SelectAll);
    const QAction* chosen = menu.exec(event->globalPos());
    if (chosen == copy)
        QGuiApplication::clipboard()->setText(copied, QClipboard::Clipboard);
    else if (chosen == all)
        selectAllOf(hit.row);
}

void HistoryView::focusOutEvent(QFocusEvent* event)
{
    // As a label does: the selection goes when the reader goes elsewhere, not for a menu.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        clearSelection();
    QListView::focusOutEvent(event);
}

// --- placing the rows ---------------------------------------------------------------

void HistoryView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    widthTimer_->start();
}

bool HistoryView::showsNewest() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void HistoryView::clearRows()
{
    measureTimer_->stop();
    model_->clear();
}

void HistoryView::setRows(const QList<ChatCore::HistoryRow>& rows, Placement placement)
{
    const bool follow = placement == Placement::Newest;
    followWidth();
    const bool atBottom = showsNewest();
    // The rows in the view stay where they are: the first of them that the
    // change leaves alone keeps its place on screen (an older page comes in
    // above it, a late message between the rows read).
    const QModelIndex top = topRow();
    const int topIndex = top.isValid() ? top.row() : -1;

    const ChatCore::RowChange change = ChatCore::rowChange(model_->rows(), rows);
    const int first = int(change.first);
    const int after = first + int(change.removed); // the first row the change leaves alone below it
    Anchor anchor;
    if (topIndex >= 0 && (topIndex < first || topIndex >= after))
        anchor = anchorAt(top);
    if (topIndex >= 0 && topIndex < after && after < model_->rowCount()) {
        const Anchor below = anchorAt(model_->index(after));
        if (below.top < viewport()->height() || topIndex >= first)
            anchor = below;
    }
    // The scroll bar reports while rows come and go; nothing follows it until they are all in.
    changingRows_ = true;
    model_->replace(rows, change, sizesNow(rows, first, int(change.inserted), follow));
    layOutRows();
    changingRows_ = false;

    if (follow || atBottom) {
        scrollToBottom();
    } else {
        keepInPlace(anchor);
    }
    if (model_->unmeasuredCount() > 0)
        measureTimer_->start();
}

QList<QSize> HistoryView::sizesNow(const QList<ChatCore::HistoryRow>& rows, int first, int count, bool follow)
{
    // A short history is measured at once, but where the view follows the
    // newest (a conversation opening) only as far up as the view reaches:
    // the rows above it are measured a few per turn, so that opening never
    // holds the window for all of them. A longer history measures only what
    // it knows already. An invalid size waits for its turn.
    const bool shortList = rows.size() <= kMeasuredAtOnceRows;
    const int reach = viewport()->height();
    QList<QSize> sizes(count);
    int covered = 0;
    for (int i = count - 1; i >= 0; --i) {
        const ChatCore::HistoryRow& row = rows.at(first + i);
        const bool now = shortList && (!follow || covered < reach);
        sizes[i] = now ? painter_.sizeHint(row) : painter_.knownSizeHint(row);
        if (sizes.at(i).isValid())
            covered += sizes.at(i).height();
    }
    return sizes;
}

HistoryView::Anchor HistoryView::anchorAt(const QModelIndex& row) const
{
    if (!row.isValid())
        return {};
    return Anchor{QPersistentModelIndex(row), visualRect(row).top()};
}

void HistoryView::layOutRows()
{
    // The view lays its rows out once a turn is through; the places of the
    // rows are needed now, to keep the rows read where they are.
    doItemsLayout();
}

void HistoryView::showMeasuredSizes()
{
    const bool atBottom = showsNewest();
    // Rows measured above the view do not move the rows read.
    const Anchor anchor = anchorAt(topRow());
    changingRows_ = true;
    layOutRows();
    changingRows_ = false;
    if (atBottom)
        scrollToBottom();
    else
        keepInPlace(anchor);
    viewport()->update();
}

void HistoryView::keepInPlace(const Anchor& anchor)
{
    if (!anchor.row.isValid())
        return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + visualRect(anchor.row).top() - anchor.top);
}

HistoryView::Place HistoryView::place() const
{
    const QModelIndex top = topRow();
    return Place{showsNewest(), top.isValid() ? top.row() : -1, top.isValid() ? visualRect(top).top() : 0};
}

void HistoryView::goBackTo(const Place& place)
{
    if (place.atNewest) {
        scrollToBottom();
    } else if (place.topRow >= 0 && place.topRow < count()) {
        const QModelIndex row = model_->index(place.topRow);
        keepInPlace(Anchor{QPersistentModelIndex(row), place.topOffset});
    }
}

std::pair<int, int> HistoryView::rowsNearTheView() const
{
    const int count = model_->rowCount();
    if (count <= kMeasuredAtOnceRows)
        return {0, count - 1};
    // The rows in the view, then rows above and below it until the margin is covered.
    const int height = viewport()->height();
    const int margin = kNearViewHeights * qMax(height, 1);
    const QModelIndex topIndex = indexAt(QPoint(0, 0));
    const QModelIndex bottomIndex = indexAt(QPoint(0, height - 1));
    int from = topIndex.isValid() ? topIndex.row() : 0;
    int to = bottomIndex.isValid() ? bottomIndex.row() : count - 1;
    const auto heightOf = [this](int row) { return model_->shownSize(row).height(); };
    for (int covered = 0; from > 0 && covered < margin;)
        covered += heightOf(--from);
    for (int covered = 0; to < count - 1 && covered < margin;)
        covered += heightOf(++to);
    return {from, to};
}

void HistoryView::followWidth()
{
    // Laid out as if the scroll bar were always there, so that rows are not
    // laid out again when it comes (a conversation opening) or goes.
    const QScrollBar* scrollBar = verticalScrollBar();
    const int room = viewport()->width() - (scrollBar->isVisibleTo(this) ? 0 : scrollBar->sizeHint().width());
    const int width = ChatLayout::layoutWidth(room);
    if (width == painter_.width())
        return;
    painter_.setLayoutWidth(width);
    measureAllAgain();
}

void HistoryView::setDensity(ChatLayout::Density density)
{
    if (density == painter_.density())
        return;
    painter_.setDensity(density);
    measureAllAgain();
}

void HistoryView::measureAllAgain()
{
    if (model_->rowCount() == 0)
        return;
    // Every row waits for its size at the new width, with the old one
    // meanwhile; those near the view are measured at once.
    model_->forgetSizes();
    const auto [from, to] = rowsNearTheView();
    for (int row = from; row <= to; ++row)
        model_->setSize(row, painter_.sizeHint(model_->rowAt(row)));
    showMeasuredSizes();
    if (model_->unmeasuredCount() > 0)
        measureTimer_->start();
}

void HistoryView::measureSomeRows()
{
    if (model_->unmeasuredCount() == 0) {
        measureTimer_->stop();
        return;
    }
    QElapsedTimer turn;
    turn.start();
    const auto [from, to] = rowsNearTheView();
    const auto measureRow = [this](int row) {
        if (!model_->isMeasured(row))
            model_->setSize(row, painter_.sizeHint(model_->rowAt(row)));
    };
    for (int row = to; row >= from && turn.elapsed() < kMeasureTurnMs; --row)
        measureRow(row);
    for (int row = model_->rowCount() - 1; row >= 0 && model_->unmeasuredCount() > 0 && turn.elapsed() < kMeasureTurnMs;
         --row)
        measureRow(row);
    showMeasuredSizes();
    if (model_->unmeasuredCount() == 0) {
        measureTimer_->stop();
        emit rowsSettled();
    }
}

void HistoryView::showLoadingRow(bool shown)
{
    if (!loadingRow_ || !loadingRow_->parentWidget() || loadingRow_->isVisibleTo(loadingRow_->parentWidget()) == shown)
        return;
    // The list gives the row its height at the top, or takes it back: the
    // rows scroll by as much, so that none moves on the screen.
    QWidget* page = loadingRow_->parentWidget();
    QScrollBar* bar = verticalScrollBar();
    const int before = viewport()->mapTo(page, QPoint(0, 0)).y();
    loadingRow_->setVisible(shown);
    if (QLayout* own = page->layout(); own && page->isVisible())
        own->activate();
    const int moved = viewport()->mapTo(page, QPoint(0, 0)).y() - before;
    if (moved != 0)
        bar->setValue(bar->value() + moved);
}
