#include "chat/messagetext.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QEnterEvent>
#include <QPainter>
#include <QTextDocument>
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

} // namespace

MessageText::MessageText(const QString& text, int maxWidth, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("messageText"));
    // Message texts come from other people: never interpreted as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    fit(maxWidth);
}

void MessageText::forgetFittedSizes() { fittedTextSizes().clear(); }

QSize MessageText::sizeHint() const { return fitted; }

QSize MessageText::minimumSizeHint() const { return fitted; }

int MessageText::heightForWidth(int width) const
{
    return width == fitted.width() ? fitted.height() : QLabel::heightForWidth(width);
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
        fitted = *known;
    } else {
        const QRect natural = fontMetrics().boundingRect(QRect(0, 0, maxWidth, QWIDGETSIZE_MAX),
                                                         Qt::TextWordWrap | Qt::TextExpandTabs, text());
        const int width = qMin(maxWidth, natural.width() + kLayoutSlack);
        layOut(width);
        const QSizeF laidOut = document->size();
        fitted = QSize(width, int(std::ceil(laidOut.height())));
        fittedTextSizes().insert(key, new QSize(fitted));
    }
    setFixedSize(fitted);
}

void MessageText::layOut(int width)
{
    // What a selectable plain-text label sets up before it paints: its font,
    // alignment, word wrap, no margin, the text, at its width.
    delete document;
    document = new QTextDocument(this);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font());
    QTextOption option = document->defaultTextOption();
    option.setAlignment(alignment());
    option.setWrapMode(QTextOption::WordWrap);
    document->setDefaultTextOption(option);
    document->setDocumentMargin(0);
    document->setTextWidth(width);
    document->setPlainText(text());
}

void MessageText::paintEvent(QPaintEvent* event)
{
    if (selectable || !isEnabled()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    if (!document || document->textWidth() != area.width())
        layOut(area.width());
    // Placed as the label places it: centred when it has more height than its text.
    const qreal textHeight = document->documentLayout()->documentSize().height();
    const qreal top = (alignment() & Qt::AlignVCenter)  ? qMax((area.height() - textHeight) / 2, qreal(0))
                      : (alignment() & Qt::AlignBottom) ? qMax(area.height() - textHeight, qreal(0))
                                                        : qreal(0);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    if (foregroundRole() != QPalette::Text)
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.translate(area.x(), area.y() + top);
    context.clip = QRectF(0, 0, area.width(), area.height());
    painter.setClipRect(context.clip);
    document->documentLayout()->draw(&painter, context);
}

void MessageText::becomeSelectable()
{
    if (selectable)
        return;
    selectable = true;
    delete document;
    document = nullptr;
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void MessageText::enterEvent(QEnterEvent* event)
{
    becomeSelectable();
    QLabel::enterEvent(event);
}

void MessageText::mousePressEvent(QMouseEvent* event)
{
    becomeSelectable();
    QLabel::mousePressEvent(event);
}

// A row may come under a pointer that has not moved since (the list was
// scrolled by the wheel): its menu is the selectable label's all the same.
void MessageText::contextMenuEvent(QContextMenuEvent* event)
{
    becomeSelectable();
    QLabel::contextMenuEvent(event);
}

void MessageText::changeEvent(QEvent* event)
{
    // Another font or sheet: the text is laid out again when it is painted.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        delete document;
        document = nullptr;
    }
    QLabel::changeEvent(event);
}
