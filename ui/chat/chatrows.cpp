/*
 * Builds the widget trees for a conversation list row, a date separator, a message and a notice,
 * out of row data whose texts are already prepared. historyRow picks one of the three history
 * builders by the row's kind, while conversationRow stands apart and serves the conversation list.
 * Object names and dynamic properties hand the looks to the style sheet, and sizes, margins and
 * stretches come from ChatLayout, some of them by density. Nothing is kept between calls: a
 * changed row means a new widget, and the pieces inside a row are deleted with its container.
 */
#include "ui/chat/chatrows.h"

#include "chat/bidisafe.h"
#include "chat/unreadcounts.h"

#include "ui/chat/chatlayout.h"
#include "ui/chat/messagetext.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/plaintext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace ChatRows {

namespace {

QWidget* transparentContainer(const char* objectName, QWidget* parent)
{
    // Translucent, so that what the list paints beneath a row, such as a selection, can show
    // through between the row's pieces.
    auto* container = new QWidget(parent);
    container->setObjectName(QString::fromLatin1(objectName));
    container->setAttribute(Qt::WA_TranslucentBackground);
    return container;
}

// A label styled by the theme's sheet through its object name.
QLabel* styledLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // Names and message texts come from other people: never interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    // Set after the format: under QLabel's default format the text would first be examined for
    // markup.
    label->setText(text);
    return label;
}

// A flat one-pixel line filled with the sheet's separator colour (a frame
// would draw its own shaded line over it).
QWidget* separatorLine(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("dateSeparatorLine"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedHeight(ChatLayout::kSeparatorLineHeight);
    return line;
}

} // namespace

// Lays out three columns: the badge, the name above the preview, and the time above the unread
// count. The picture comes beside the row data, so a new picture needs a new widget even when the
// row itself is unchanged.
QWidget* conversationRow(const ChatCore::ConversationRow& row, QWidget* parent, const QPixmap& picture,
                         ChatLayout::Density density)
{
    using namespace ChatLayout;
    const RowMetrics& metrics = metricsOf(density);
    QWidget* container = transparentContainer("conversationRow", parent);
    container->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(metrics.conversationRowMargins);
    layout->setSpacing(kConversationRowSpacing);

    // The holder's fixed size depends on the density alone, so names start at the same x in each
    // row, with a picture or with initials.
    auto* badgeHolder = new QWidget(container);
    badgeHolder->setObjectName(QStringLiteral("conversationBadgeHolder"));
    badgeHolder->setFixedSize(metrics.conversationBadgeHolderSize, metrics.conversationBadgeHolderSize);
    auto* badgeLayout = new QVBoxLayout(badgeHolder);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* badge = styledLabel(row.initials, "conversationBadge", badgeHolder);
    badge->setFixedSize(metrics.conversationBadgeSize, metrics.conversationBadgeSize);
    badge->setAlignment(Qt::AlignCenter);
    // The sheet rounds the smaller badge by this.
    badge->setProperty("compact", density == Density::Compact);
    if (!picture.isNull()) {
        // Set while the row is being built, before the sheet polishes the badge; a selector on a
        // property changed later would need the widget polished again.
        badge->setProperty("picture", true);
        // A QLabel holds either text or a pixmap, so this replaces the initials given above.
        badge->setPixmap(CircularAvatar::render(picture, metrics.conversationBadgeSize));
    }
    badgeLayout->addWidget(badge);
    layout->addWidget(badgeHolder);

    // Created without a parent; addLayout below hands it to the row's layout, which then owns it.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(metrics.conversationTextSpacing);
    texts->setContentsMargins(0, 0, 0, 0);
    QLabel* name = styledLabel(BidiSafe::shown(row.peer), "conversationName", container);
    // Starts empty because the cut below needs the font metrics of this very label, so the label
    // has to exist first.
    QLabel* preview = styledLabel(QString(), "conversationPreview", container);
    // The full text stays reachable (tooltip and tests); the label shows it elided.
    preview->setToolTip(PlainText::toolTip(row.preview));
    // Cut with the list's body font, which the preview has until the sheet
    // polishes it: the 11 px text then ends, with its ellipsis, inside the
    // column the row leaves it.
    preview->setText(ChatLayout::elidedPreview(row.preview, preview->fontMetrics()));
    texts->addWidget(name);
    texts->addWidget(preview);
    layout->addLayout(texts, kConversationTextStretch);

    auto* right = new QVBoxLayout;
    right->setSpacing(kConversationTimeSpacing);
    right->setContentsMargins(kConversationTimeMargins);
    right->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QLabel* time = styledLabel(row.timeText, "conversationTime", container);
    time->setAlignment(Qt::AlignRight);
    right->addWidget(time);
    // A count of 0 adds no label at all, rather than an empty badge.
    if (row.unread > 0) {
        // The number alone; the row's spoken text says what it counts.
        QLabel* unread = styledLabel(UnreadCounts::badgeText(row.unread), "conversationUnread", container);
        unread->setAlignment(Qt::AlignCenter);
        // A minimum rather than a fixed width: a single digit keeps the badge's shape, and a
        // longer text can widen it.
        unread->setMinimumWidth(kUnreadBadgeMinWidth);
        unread->setFixedHeight(kUnreadBadgeHeight);
        right->addWidget(unread, 0, Qt::AlignRight);
    }
    // Takes the spare height, which keeps the time and the count at the top of the column.
    right->addStretch();
    layout->addLayout(right, kConversationTimeStretch);
    return container;
}

// The lines on both sides get the same stretch, which keeps the text in the middle whatever its
// length.
QWidget* separatorRow(const QString& text, QWidget* parent)
{
    using namespace ChatLayout;
    QWidget* container = new QWidget(parent);
    container->setObjectName(QStringLiteral("dateSeparator"));
    container->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(kSeparatorMargins);
    layout->setSpacing(kSeparatorSpacing);
    layout->addWidget(separatorLine(container), kSeparatorLineStretch);
    QLabel* label = styledLabel(text, "dateSeparatorText", container);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, kSeparatorLabelStretch);
    layout->addWidget(separatorLine(container), kSeparatorLineStretch);
    return container;
}

QWidget* messageRow(const ChatCore::MessageRow& row, QWidget* parent, int layoutWidth, ChatLayout::Density density)
{
    using namespace ChatLayout;
    const RowMetrics& metrics = metricsOf(density);
    QWidget* container = transparentContainer("messageRow", parent);
    // Set on the container and again on the bubble, so the sheet can select on either one.
    container->setProperty("mine", row.entry.mine);
    auto* layout = new QHBoxLayout(container);
    layout->setSpacing(kMessageRowSpacing);
    layout->setContentsMargins(messageMargins(row.entry.mine, row.position, density));

    auto* bubble = new QWidget(container);
    bubble->setObjectName(QStringLiteral("messageBubble"));
    bubble->setProperty("mine", row.entry.mine);
    bubble->setAttribute(Qt::WA_StyledBackground);
    // Worked out before the text exists, from the list's width and the side, since it limits both
    // the bubble and the MessageText inside it.
    const int textWidth = bubbleTextWidth(layoutWidth, row.entry.mine);
    bubble->setMaximumWidth(textWidth + kBubbleMargins.left() + kBubbleMargins.right());
    auto* bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(metrics.bubbleMargins);
    bubbleLayout->setSpacing(metrics.bubbleSpacing);
    if (row.showAuthor) {
        QLabel* author = styledLabel(row.entry.from, "messageAuthor", bubble);
        bubbleLayout->addWidget(author);
    }
    auto* text = new MessageText(row.entry.text, textWidth, bubble);
    bubbleLayout->addWidget(text);
    if (row.showTime) {
        QLabel* time = styledLabel(row.timeText, "messageTime", bubble);
        time->setAlignment(row.timeAlignment);
        bubbleLayout->addWidget(time);
    }

    // The side follows alignRight, while margins and styling follow mine. The stretch goes before
    // the bubble to push it right, or after it to keep it left.
    if (row.alignRight) {
        layout->addStretch();
        layout->addWidget(bubble);
    } else {
        if (row.showAvatar) {
            QLabel* avatar = styledLabel(row.avatarText, "messageAvatar", container);
            avatar->setFixedSize(kMessageAvatarSize, kMessageAvatarSize);
            avatar->setAlignment(Qt::AlignCenter);
            layout->addWidget(avatar, 0, Qt::AlignTop);
        } else {
            // As wide as the avatar, so a bubble without one keeps the same left edge as a bubble
            // that has it.
            auto* placeholder = new QWidget(container);
            placeholder->setObjectName(QStringLiteral("messageAvatarPlaceholder"));
            placeholder->setFixedWidth(kMessageAvatarSize);
            layout->addWidget(placeholder);
        }
        layout->addWidget(bubble);
        layout->addStretch();
    }
    return container;
}

// Takes no list width: the text has a fixed maximum, and the two equal stretches centre the box in
// whatever room there is.
QWidget* noticeRow(const QString& text, QWidget* parent)
{
    using namespace ChatLayout;
    QWidget* container = transparentContainer("trustNoticeRow", parent);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(kNoticeMargins);
    auto* notice = new QWidget(container);
    notice->setObjectName(QStringLiteral("trustNotice"));
    notice->setAttribute(Qt::WA_StyledBackground);
    auto* noticeLayout = new QHBoxLayout(notice);
    noticeLayout->setContentsMargins(kNoticeInnerMargins);
    noticeLayout->setSpacing(kNoticeSpacing);
    noticeLayout->addWidget(styledLabel(QStringLiteral("🔑"), "trustNoticeIcon", notice), 0, Qt::AlignTop);
    noticeLayout->addWidget(new MessageText(text, kNoticeTextMaxWidth, notice));
    layout->addStretch();
    layout->addWidget(notice);
    layout->addStretch();
    return container;
}

// The width and the density matter to messages alone. A notice carries its text in separatorText,
// the same field a separator uses.
QWidget* historyRow(const ChatCore::HistoryRow& row, QWidget* parent, int layoutWidth, ChatLayout::Density density)
{
    switch (row.kind) {
    case ChatCore::HistoryRow::Kind::Separator:
        return separatorRow(row.separatorText, parent);
    case ChatCore::HistoryRow::Kind::Notice:
        return noticeRow(row.separatorText, parent);
    // Leaves the switch instead of returning inside it, so the function ends in a return for
    // whatever value kind holds.
    case ChatCore::HistoryRow::Kind::Message:
        break;
    }
    return messageRow(row.message, parent, layoutWidth, density);
}

} // namespace ChatRows
