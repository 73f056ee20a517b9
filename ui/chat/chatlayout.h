#pragma once

#include "chat/chatcore.h"

#include <QFontMetrics>
#include <QMargins>
#include <QString>

// Sizes of the messaging views, in pixels unless named otherwise. The widget
// code takes every number from here; every colour and font comes from the
// theme's style sheet, by object name and the `mine` property.
namespace ChatLayout {

// conversation list row
inline constexpr int kConversationRowHeight = 62;
inline constexpr QMargins kConversationRowMargins{12, 10, 12, 10};
inline constexpr int kConversationRowSpacing = 12;
inline constexpr int kConversationBadgeHolderSize = 42;
inline constexpr int kConversationBadgeSize = 40;
inline constexpr int kConversationTextSpacing = 3;
inline constexpr int kConversationTimeSpacing = 4;
inline constexpr QMargins kConversationTimeMargins{0, 2, 0, 2};
inline constexpr int kConversationTextStretch = 1;
inline constexpr int kConversationTimeStretch = 0;
// The unread count under a conversation's time, and on the rail's messages button.
inline constexpr int kUnreadBadgeHeight = 18;
inline constexpr int kUnreadBadgeMinWidth = 18;
// The conversation list cuts a preview at this width.
inline constexpr int kPreviewElideWidth = 140;

// date separator row
inline constexpr QMargins kSeparatorMargins{40, 18, 40, 10};
inline constexpr int kSeparatorSpacing = 14;
inline constexpr int kSeparatorLineStretch = 1;
inline constexpr int kSeparatorLabelStretch = 0;
inline constexpr int kSeparatorLineHeight = 1;

// notice row (a device change)
inline constexpr QMargins kNoticeMargins{16, 8, 16, 8};
inline constexpr QMargins kNoticeInnerMargins{12, 6, 12, 6};
inline constexpr int kNoticeSpacing = 8;
inline constexpr int kNoticeTextMaxWidth = 360;

// message row
inline constexpr int kMessageRowSpacing = 8;
inline constexpr int kMessageSideMargin = 14;       // on the author's side
inline constexpr int kMessageFarMargin = 60;        // on the other side
inline constexpr int kMessageGroupTopMargin = 8;    // above the first of a group
inline constexpr int kMessageGroupBottomMargin = 6; // below the last of a group
inline constexpr int kMessageInnerMargin = 2;       // between messages of one group
inline constexpr int kMessageAvatarSize = 34;       // avatar and its placeholder width
inline constexpr int kBubbleMaxWidth = 520;
inline constexpr QMargins kBubbleMargins{12, 8, 12, 8};
inline constexpr int kBubbleSpacing = 3;

// How tightly both lists set their rows: compact mode fits more of them in
// the same height. Only heights change; every width stays as it is, so a
// row's text wraps the same way in either.
enum class Density { Comfortable, Compact };

struct RowMetrics
{
    int conversationRowHeight;
    QMargins conversationRowMargins;
    int conversationBadgeHolderSize;
    int conversationBadgeSize;
    int conversationTextSpacing;
    int messageGroupTopMargin;
    int messageGroupBottomMargin;
    int messageInnerMargin;
    QMargins bubbleMargins;
    int bubbleSpacing;
};

inline constexpr RowMetrics kComfortableRows{
    .conversationRowHeight = kConversationRowHeight,
    .conversationRowMargins = kConversationRowMargins,
    .conversationBadgeHolderSize = kConversationBadgeHolderSize,
    .conversationBadgeSize = kConversationBadgeSize,
    .conversationTextSpacing = kConversationTextSpacing,
    .messageGroupTopMargin = kMessageGroupTopMargin,
    .messageGroupBottomMargin = kMessageGroupBottomMargin,
    .messageInnerMargin = kMessageInnerMargin,
    .bubbleMargins = kBubbleMargins,
    .bubbleSpacing = kBubbleSpacing,
};
// The same widths, about three quarters of the heights.
inline constexpr RowMetrics kCompactRows{
    .conversationRowHeight = 46,
    .conversationRowMargins = QMargins{12, 4, 12, 4},
    .conversationBadgeHolderSize = 34,
    .conversationBadgeSize = 32,
    .conversationTextSpacing = 1,
    .messageGroupTopMargin = 3,
    .messageGroupBottomMargin = 2,
    .messageInnerMargin = 1,
    .bubbleMargins = QMargins{kBubbleMargins.left(), 4, kBubbleMargins.right(), 4},
    .bubbleSpacing = 1,
};

const RowMetrics& metricsOf(Density density);

// The margins of a message row: wide on the far side, tighter inside a group.
QMargins messageMargins(bool mine, ChatCore::GroupPosition position, Density density = Density::Comfortable);

// Rows are laid out for the width of the list's view, in steps of this many
// pixels (a window resized by dragging lays its rows out again once a step),
// and never for more than kWidestLayout: from there on every bubble has its
// widest room, and a wider view changes nothing.
inline constexpr int kLayoutWidthStep = 8;
inline constexpr int kNarrowestBubbleText = 40;
// What a peer's row needs beside the widest bubble: its margins, the avatar column and the spacing.
inline constexpr int kWidestLayout =
    kMessageSideMargin + kMessageFarMargin + kMessageAvatarSize + kMessageRowSpacing + kBubbleMaxWidth;
// The width rows are laid out for in a view `viewWidth` pixels wide.
int layoutWidth(int viewWidth);
// The room a bubble's text has in a row laid out for `layoutWidth`: what the
// row leaves beside its margins, avatar column and spacing, at most the widest bubble's.
int bubbleTextWidth(int layoutWidth, bool mine);

// The preview's first line (ChatFormat::previewLine) cut at the right to
// kPreviewElideWidth with an ellipsis.
QString elidedPreview(const QString& preview, const QFontMetrics& metrics);

} // namespace ChatLayout
