#include "chat/messagefield.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextOption>

#include <cmath>

MessageField::MessageField(QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("msgInput"));
    // Pasted text arrives as plain text, as typed text does.
    setAcceptRichText(false);
    // Tab moves on to the next control, as in a one-line field.
    setTabChangesFocus(true);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setFixedHeight(kMinHeight);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MessageField::fitHeight);
}

void MessageField::setText(const QString& text)
{
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

void MessageField::fitHeight()
{
    ensurePolished();
    // Frame and padding: whatever of the field is not the text's viewport.
    const int chrome = height() - viewport()->height();
    const int most =
        chrome + int(std::ceil(2 * document()->documentMargin())) + kMaxLines * fontMetrics().lineSpacing();
    const int text = chrome + int(std::ceil(document()->size().height()));
    const int wanted = qBound(kMinHeight, text, qMax(kMinHeight, most));
    if (wanted != height())
        setFixedHeight(wanted);
}

void MessageField::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // Another width wraps the text into another number of lines.
    fitHeight();
}

void MessageField::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitHeight();
}
