#include "ui/chat/messagetext.h"

#include "ui/chat/textblock.h"

#include <QEvent>
#include <QPainter>

MessageText::MessageText(const QString& text, int maxWidth, QWidget* parent) : QLabel(parent), maxWidth_(maxWidth)
{
    setObjectName(QStringLiteral("messageText"));
    // Message texts come from other people: never interpreted as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    fit();
}

MessageText::~MessageText() = default;

void MessageText::fit()
{
    ensurePolished();
    block_ = std::make_unique<TextBlock>(text(), font(), maxWidth_);
    setFixedSize(block_->size());
}

QSize MessageText::sizeHint() const { return block_->size(); }

QSize MessageText::minimumSizeHint() const { return block_->size(); }

void MessageText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    block_->paint(&painter, palette().color(foregroundRole()), {}, 0, 0, palette());
}

void MessageText::changeEvent(QEvent* event)
{
    // Another font or sheet: fitted again, as the painted rows are.
    QLabel::changeEvent(event);
    if (block_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        fit();
}
