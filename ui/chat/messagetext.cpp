#include "ui/chat/messagetext.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>

#include <cmath>

namespace {

// Fitted sizes of message texts, by font, room and text: a row measured, then
// built when it comes near the view, then built again when the reader comes
// back to it, fits its text once. Far more than the rows of a long conversation.
constexpr int kRememberedTextSizes = 20000;

QCache<QString, QSize>& fittedTextSizes()
{
    static QCache<QString, QSize> sizes(kRememberedTextSizes);
    return sizes;
}

// Small room for the difference between the font metrics and the label's own
// text layout, so that a line that fits is not wrapped.
constexpr int kLayoutSlack = 4;

Language& menuLanguage()
{
    static Language language = Language::Swedish;
    return language;
}

} // namespace

MessageText::MessageText(const QString& text, int maxWidth, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("messageText"));
    // Message texts come from other people: never interpreted as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setCursor(Qt::IBeamCursor);
    // A click gives the text the keyboard, for Copy; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
    fit(maxWidth);
}

MessageText::~MessageText() = default;

void MessageText::forgetFittedSizes() { fittedTextSizes().clear(); }

void MessageText::setMenuLanguage(Language language) { menuLanguage() = language; }

void MessageText::setMarks(const QList<Mark>& newMarks, int current)
{
    const int length = int(text().size());
    marks_.clear();
    for (const Mark& mark : newMarks) {
        if (mark.start >= 0 && mark.length > 0 && mark.start + mark.length <= length)
            marks_.append(mark);
    }
    currentMark_ = current;
    update();
}

QSize MessageText::sizeHint() const { return fitted_; }

QSize MessageText::minimumSizeHint() const { return fitted_; }

int MessageText::heightForWidth(int width) const
{
    return width == fitted_.width() ? fitted_.height() : QLabel::heightForWidth(width);
}

// A word-wrapped label left to itself picks a narrow width for short texts
// (the toolkit aims at a pleasing shape), so a one-line message would wrap
// after a few words in a bubble that has room. Give the text its natural
// width, up to what fits in the widest bubble, and the height it needs at
// that width; the row's size hint is then exact.
void MessageText::fit(int maxWidth)
{
    ensurePolished();
    const QString key = font().key() + QLatin1Char('\n') + QString::number(maxWidth) + QLatin1Char('\n') + text();
    if (const QSize* known = fittedTextSizes().object(key)) {
        fitted_ = *known;
    } else {
        const QRect natural = fontMetrics().boundingRect(QRect(0, 0, maxWidth, QWIDGETSIZE_MAX),
                                                         Qt::TextWordWrap | Qt::TextExpandTabs, text());
        const int width = qMin(maxWidth, natural.width() + kLayoutSlack);
        layOut(width);
        const QSizeF laidOut = document_->size();
        fitted_ = QSize(width, int(std::ceil(laidOut.height())));
        fittedTextSizes().insert(key, new QSize(fitted_));
    }
    setFixedSize(fitted_);
}

void MessageText::layOut(int width)
{
    // What a selectable plain-text label sets up before it paints: its font,
    // alignment, word wrap, no margin, the text, at its width.
    selected_ = QTextCursor();
    delete document_;
    document_ = new QTextDocument(this);
    document_->setUndoRedoEnabled(false);
    document_->setDefaultFont(font());
    QTextOption option = document_->defaultTextOption();
    option.setAlignment(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document_->setDefaultTextOption(option);
    document_->setDocumentMargin(0);
    document_->setTextWidth(width);
    document_->setPlainText(text());
}

QTextDocument& MessageText::laidOut()
{
    const int width = contentsRect().width();
    if (!document_ || document_->textWidth() != width)
        layOut(width);
    return *document_;
}

QPointF MessageText::textOrigin()
{
    const QRect area = contentsRect();
    const qreal textHeight = laidOut().documentLayout()->documentSize().height();
    const qreal top = (alignment() & Qt::AlignVCenter)  ? qMax((area.height() - textHeight) / 2, qreal(0))
                      : (alignment() & Qt::AlignBottom) ? qMax(area.height() - textHeight, qreal(0))
                                                        : qreal(0);
    return QPointF(area.x(), area.y() + top);
}

void MessageText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    QTextDocument& text = laidOut();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    if (foregroundRole() != QPalette::Text)
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    for (int i = 0; i < marks_.size(); ++i) {
        QAbstractTextDocumentLayout::Selection mark;
        mark.cursor = QTextCursor(&text);
        mark.cursor.setPosition(marks_.at(i).start);
        mark.cursor.setPosition(marks_.at(i).start + marks_.at(i).length, QTextCursor::KeepAnchor);
        mark.format.setBackground(i == currentMark_ ? currentMarkColor_ : markColor_);
        context.selections.append(mark);
    }
    if (selected_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = selected_;
        selection.format.setBackground(context.palette.brush(QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    painter.translate(textOrigin());
    context.clip = QRectF(0, 0, area.width(), area.height());
    painter.setClipRect(context.clip);
    text.documentLayout()->draw(&painter, context);
}

int MessageText::positionAt(const QPointF& point)
{
    const int position = laidOut().documentLayout()->hitTest(point - textOrigin(), Qt::FuzzyHit);
    return position < 0 ? 0 : position;
}

QString MessageText::selection() const
{
    // A fragment gives the line breaks as line feeds, where the cursor gives paragraph separators.
    return selected_.hasSelection() ? QTextDocumentFragment(selected_).toPlainText() : QString();
}

void MessageText::selectAll()
{
    selected_ = QTextCursor(&laidOut());
    selected_.select(QTextCursor::Document);
    update();
}

void MessageText::copySelection(bool toSelectionClipboard) const
{
    const QString text = selection();
    if (text.isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!toSelectionClipboard)
        clipboard->setText(text, QClipboard::Clipboard);
    else if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

void MessageText::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    const int position = positionAt(event->position());
    if (!(event->modifiers() & Qt::ShiftModifier) || selected_.isNull())
        selected_ = QTextCursor(&laidOut());
    selected_.setPosition(position,
                          (event->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    selecting_ = true;
    update();
}

void MessageText::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || selected_.isNull()) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    selected_.setPosition(positionAt(event->position()), QTextCursor::KeepAnchor);
    update();
}

void MessageText::mouseReleaseEvent(QMouseEvent* event)
{
    if (!selecting_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    copySelection(true);
}

void MessageText::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    selected_ = QTextCursor(&laidOut());
    selected_.setPosition(positionAt(event->position()));
    selected_.select(QTextCursor::WordUnderCursor);
    selecting_ = false;
    copySelection(true);
    update();
}

void MessageText::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection(false);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    event->ignore();
}

// A row may come under a pointer that has not moved since (the list was
// scrolled by the wheel): its menu is there all the same.
void MessageText::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("messageTextMenu"));
    QAction* copy = menu.addAction(pick(Texts::messageTextCopy, menuLanguage()));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selected_.hasSelection());
    QAction* all = menu.addAction(pick(Texts::messageTextSelectAll, menuLanguage()));
    all->setShortcut(QKeySequence::SelectAll);
    const QAction* chosen = menu.exec(event->globalPos());
    if (chosen == copy)
        copySelection(false);
    else if (chosen == all)
        selectAll();
}

void MessageText::focusOutEvent(QFocusEvent* event)
{
    // As a label does: the selection goes when the reader goes elsewhere, not for a menu.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason
        && selected_.hasSelection()) {
        selected_.clearSelection();
        update();
    }
    QLabel::focusOutEvent(event);
}

void MessageText::changeEvent(QEvent* event)
{
    // Another font or sheet: the text is laid out again when it is painted.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        selected_ = QTextCursor();
        delete document_;
        document_ = nullptr;
    }
    QLabel::changeEvent(event);
}
