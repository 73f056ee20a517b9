/*
 * Measures one plain text and draws it through a QTextDocument that is built only when something
 * needs it. The constructor settles the block's size, from a cache shared by all blocks or by
 * laying the text out; painting, hit testing and selection then work on that same layout through
 * laidOut(). Positions handed in are checked or clamped against the length of the text before they
 * reach a cursor. The size is fixed at construction, so a change of font or room calls for a new
 * block.
 */
#include "ui/chat/textblock.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QFontMetrics>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>
#include <QWidget>

#include <cmath>

namespace {

// Fitted sizes of texts, by font, room and text: a row measured, then painted,
// then painted again when the reader comes back to it, fits its text once. Far
// more than the rows of a long conversation.
constexpr int kRememberedTextSizes = 20000;

// Each entry is inserted at the default cost of 1, so the limit counts entries; beyond it QCache
// drops those least recently used.
QCache<QString, QSize>& fittedTextSizes()
{
    static QCache<QString, QSize> sizes(kRememberedTextSizes);
    return sizes;
}

// Small room for the difference between the font metrics and the text's own
// layout, so that a line that fits is not wrapped.
constexpr int kLayoutSlack = 4;

} // namespace

TextBlock::TextBlock(const QString& text, const QFont& font, int maxWidth) : text_(text), font_(font)
{
    // The text comes last, so line breaks inside it cannot be confused with the separators before
    // it.
    const QString key = font.key() + QLatin1Char('\n') + QString::number(maxWidth) + QLatin1Char('\n') + text;
    if (const QSize* known = fittedTextSizes().object(key)) {
        // A known size needs no document at all, which makes measuring a row again cheap; the
        // first paint or hit test builds one.
        fitted_ = *known;
        return;
    }
    const QRect natural = QFontMetrics(font).boundingRect(QRect(0, 0, maxWidth, QWIDGETSIZE_MAX),
                                                          Qt::TextWordWrap | Qt::TextExpandTabs, text);
    // The width has to be set before laidOut() is called below, because the document wraps at
    // fitted_.width(). With a maxWidth of 400, a natural width of 120 gives 124, and one of 398
    // gives 400.
    fitted_.setWidth(qMin(maxWidth, natural.width() + kLayoutSlack));
    // Rounded up so that the last line is not cut by the clip in paint(): a layout height of 33.2
    // gives 34.
    fitted_.setHeight(int(std::ceil(laidOut().size().height())));
    fittedTextSizes().insert(key, new QSize(fitted_));
}

TextBlock::~TextBlock() = default;

// Empties only the shared cache; blocks that already exist keep the size and font they were built
// with.
void TextBlock::forgetFittedSizes() { fittedTextSizes().clear(); }

QTextDocument& TextBlock::laidOut()
{
    if (document_)
        return *document_;
    document_ = std::make_unique<QTextDocument>();
    document_->setUndoRedoEnabled(false);
    document_->setDefaultFont(font_);
    QTextOption option = document_->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document_->setDefaultTextOption(option);
    // QTextDocument has a margin by default; without it the text starts exactly at (0, 0) and the
    // measured height is that of the text alone.
    document_->setDocumentMargin(0);
    document_->setTextWidth(fitted_.width());
    document_->setPlainText(text_);
    return *document_;
}

void TextBlock::paint(QPainter* painter, const QColor& colour, const QList<Mark>& marks, int selectionFrom,
                      int selectionTo, const QPalette& palette)
{
    QTextDocument& document = laidOut();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette;
    context.palette.setColor(QPalette::Text, colour);
    const int length = int(text_.size());
    for (const Mark& mark : marks) {
        // A mark that does not lie wholly inside the text is left out rather than shortened. In a
        // text of 10 characters, start 7 with length 3 is painted, while start 8 with length 3 is
        // skipped.
        if (mark.start < 0 || mark.length <= 0 || mark.start + mark.length > length)
            continue;
        QAbstractTextDocumentLayout::Selection painted;
        painted.cursor = QTextCursor(&document);
        painted.cursor.setPosition(mark.start);
        painted.cursor.setPosition(mark.start + mark.length, QTextCursor::KeepAnchor);
        painted.format.setBackground(mark.background);
        context.selections.append(painted);
    }
    // Appended after the marks, so the selection's highlight is drawn over theirs. The ends may
    // come in either order, since a cursor can run backwards from its anchor.
    if (selectionFrom != selectionTo) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&document);
        selection.cursor.setPosition(qBound(0, selectionFrom, length));
        selection.cursor.setPosition(qBound(0, selectionTo, length), QTextCursor::KeepAnchor);
        selection.format.setBackground(palette.brush(QPalette::Highlight));
        selection.format.setForeground(palette.brush(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    // The clip is in the block's own coordinates and is intersected with the painter's, so a
    // caller's narrower clip still holds; save and restore keep it from leaking out.
    context.clip = QRectF(QPointF(0, 0), QSizeF(fitted_));
    painter->save();
    painter->setClipRect(context.clip, Qt::IntersectClip);
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

int TextBlock::positionAt(const QPointF& point)
{
    // The fuzzy hit takes the nearest position for a point beside the text; a negative answer,
    // meaning no hit, becomes the start.
    const int position = laidOut().documentLayout()->hitTest(point, Qt::FuzzyHit);
    return position < 0 ? 0 : position;
}

std::pair<int, int> TextBlock::wordAt(int position)
{
    QTextCursor cursor(&laidOut());
    cursor.setPosition(qBound(0, position, int(text_.size())));
    cursor.select(QTextCursor::WordUnderCursor);
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

QString TextBlock::textBetween(int from, int to)
{
    if (from == to)
        return {};
    QTextCursor cursor(&laidOut());
    const int length = int(text_.size());
    // The ends are put in order and then clamped: from 9 to 4 in a text of 6 characters gives the
    // range 4 to 6.
    cursor.setPosition(qBound(0, qMin(from, to), length));
    cursor.setPosition(qBound(0, qMax(from, to), length), QTextCursor::KeepAnchor);
    // A fragment gives the line breaks as line feeds, where the cursor gives paragraph separators.
    return QTextDocumentFragment(cursor).toPlainText();
}
