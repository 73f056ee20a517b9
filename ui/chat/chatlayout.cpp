#include "ui/chat/chatlayout.h"

namespace ChatLayout {

QMargins messageMargins(bool mine, ChatCore::GroupPosition position)
{
    const int top = ChatCore::startsGroup(position) ? kMessageGroupTopMargin : kMessageInnerMargin;
    const int bottom = ChatCore::endsGroup(position) ? kMessageGroupBottomMargin : kMessageInnerMargin;
    return mine ? QMargins(kMessageFarMargin, top, kMessageSideMargin, bottom)
                : QMargins(kMessageSideMargin, top, kMessageFarMargin, bottom);
}

int layoutWidth(int viewWidth)
{
    const int width = qMin(viewWidth, kWidestLayout);
    return width == kWidestLayout ? width : qMax(0, width - width % kLayoutWidthStep);
}

int bubbleTextWidth(int layoutWidth, bool mine)
{
    // Own rows have no avatar column, and every row has its spacing.
    const int beside = kMessageSideMargin + kMessageFarMargin + kMessageRowSpacing + (mine ? 0 : kMessageAvatarSize);
    const int bubble = qMin(kBubbleMaxWidth, layoutWidth - beside);
    return qMax(kNarrowestBubbleText, bubble - kBubbleMargins.left() - kBubbleMargins.right());
}

QString elidedPreview(const QString& preview, const QFontMetrics& metrics)
{
    return metrics.elidedText(ChatFormat::previewLine(preview), Qt::ElideRight, kPreviewElideWidth);
}

} // namespace ChatLayout
