#include "chat/chatlayout.h"

namespace ChatLayout {

QMargins messageMargins(bool mine, ChatCore::GroupPosition position)
{
    const int top = ChatCore::startsGroup(position) ? kMessageGroupTopMargin : kMessageInnerMargin;
    const int bottom = ChatCore::endsGroup(position) ? kMessageGroupBottomMargin : kMessageInnerMargin;
    return mine ? QMargins(kMessageFarMargin, top, kMessageSideMargin, bottom)
                : QMargins(kMessageSideMargin, top, kMessageFarMargin, bottom);
}

QString elidedPreview(const QString& preview, const QFontMetrics& metrics)
{
    return metrics.elidedText(ChatFormat::previewLine(preview), Qt::ElideRight, kPreviewElideWidth);
}

} // namespace ChatLayout
