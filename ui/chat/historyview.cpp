#include "ui/chat/historyview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

// Paints each row from its description; sizes come from the model, measured
// by the page before.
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
}

HistoryView::~HistoryView() = default;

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
    if (text.isEmpty() || (!nearest && !text.contains(point)))
        return {};
    TextBlock* block = painter_.textOf(model_->rowAt(row));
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
    TextBlock* block = row >= 0 && row < count() ? painter_.textOf(model_->rowAt(row)) : nullptr;
    if (!block)
        return;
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
    setFocus(Qt::MouseFocusReason);
    const int before = selectedRow();
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && before == hit.row;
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
    if (row < 0)
        return;
    // Dragging past the text's edge selects to its nearest position.
    const QRect text = geometryOf(row).text;
    TextBlock* block = painter_.textOf(model_->rowAt(row));
    if (!block || text.isEmpty())
        return;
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
