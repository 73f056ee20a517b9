/*
 * Computes row margins, layout widths and shortened previews for the messaging views from the
 * arguments and the header's constants alone, keeping no state.
 */
#include "ui/chat/chatlayout.h"

namespace ChatLayout {

const RowMetrics& metricsOf(Density density) { return density == Density::Compact ? kCompactRows : kComfortableRows; }

QMargins messageMargins(bool mine, ChatCore::GroupPosition position, Density density)
{
    const RowMetrics& metrics = metricsOf(density);
    const int top = ChatCore::startsGroup(position) ? metrics.messageGroupTopMargin : metrics.messageInnerMargin;
    const int bottom = ChatCore::endsGroup(position) ? metrics.messageGroupBottomMargin : metrics.messageInnerMargin;
    // Own rows take the 60-pixel margin on the left, a peer's on the right.
    return mine ? QMargins(kMessageFarMargin, top, kMessageSideMargin, bottom)
                : QMargins(kMessageSideMargin, top, kMessageFarMargin, bottom);
}

int layoutWidth(int viewWidth)
{
    const int width = qMin(viewWidth, kWidestLayout);
    // The cap, 636, is no multiple of 8, so it skips the rounding that turns 635 into 632.
    return width == kWidestLayout ? width : qMax(0, width - width % kLayoutWidthStep);
}

int bubbleTextWidth(int layoutWidth, bool mine)
{
    // Own rows have no avatar column, and every row has its spacing.
    const int beside = kMessageSideMargin + kMessageFarMargin + kMessageRowSpacing + (mine ? 0 : kMessageAvatarSize);
    const int bubble = qMin(kBubbleMaxWidth, layoutWidth - beside);
    // At 636 a peer's text gets 520 - 24 = 496; the floor of 40 applies even where the row has
    // less room.
    return qMax(kNarrowestBubbleText, bubble - kBubbleMargins.left() - kBubbleMargins.right());
}

QString elidedPreview(const QString& preview, const QFontMetrics& metrics)
{
    return metrics.elidedText(ChatFormat::previewLine(preview), Qt::ElideRight, kPreviewElideWidth);
}

} // namespace ChatLayout
