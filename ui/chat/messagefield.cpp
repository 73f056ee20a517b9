#include "ui/chat/messagefield.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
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
    const int wanted = qMax(kMinHeight, chrome + shownTextHeight());
    if (wanted != height())
        setFixedHeight(wanted);
}

int MessageField::shownTextHeight() const
{
    // Up to the top of the first line past kMaxLines, as the document lays its lines out.
    int seen = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        const int count = lines ? lines->lineCount() : 0;
        if (seen + count > kMaxLines) {
            const qreal top = document()->documentLayout()->blockBoundingRect(block).top();
            return int(std::ceil(top + lines->lineAt(kMaxLines - seen).y()));
        }
        seen += count;
    }
    return int(std::ceil(document()->size().height()));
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
