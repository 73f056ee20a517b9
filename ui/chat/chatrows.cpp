#include "chatrows.h"

#include "chatformat.h"
#include "plaintext.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace ChatRows {

namespace {

QWidget* transparentContainer(QWidget* parent)
{
    auto* container = new QWidget(parent);
    container->setAttribute(Qt::WA_TranslucentBackground);
    container->setStyleSheet(QString::fromLatin1(ChatStyle::kTransparent));
    return container;
}

QLabel* styledLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Names and message texts come from other people: never interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(style);
    return label;
}

// A word-wrapped label left to itself picks a narrow width for short texts
// (the toolkit aims at a pleasing shape), so a one-line message would wrap
// after a few words in a bubble that has room. Give the text its natural
// width, up to what fits in the widest bubble, and the height it needs at
// that width; the row's size hint is then exact.
void fitMessageText(QLabel* label, int maxWidth)
{
    // Small room for the difference between the font metrics and the
    // label's own text layout, so that a line that fits is not wrapped.
    constexpr int kLayoutSlack = 4;
    label->ensurePolished();
    const QFontMetrics metrics(label->font());
    const QRect natural = metrics.boundingRect(QRect(0, 0, maxWidth, QWIDGETSIZE_MAX),
                                               Qt::TextWordWrap | Qt::TextExpandTabs, label->text());
    const int width = qMin(maxWidth, natural.width() + kLayoutSlack);
    label->setFixedSize(width, label->heightForWidth(width));
}

QFrame* separatorLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QString::fromLatin1(ChatStyle::kSeparatorLine));
    return line;
}

} // namespace

QWidget* conversationRow(const ChatCore::ConversationRow& row, QWidget* parent)
{
    using namespace ChatLayout;
    QWidget* container = transparentContainer(parent);
    container->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(kConversationRowMargins);
    layout->setSpacing(kConversationRowSpacing);

    auto* badgeHolder = new QWidget(container);
    badgeHolder->setFixedSize(kConversationBadgeHolderSize, kConversationBadgeHolderSize);
    badgeHolder->setStyleSheet(QString::fromLatin1(ChatStyle::kTransparent));
    auto* badgeLayout = new QVBoxLayout(badgeHolder);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* badge = styledLabel(row.initials, QString::fromLatin1(ChatStyle::kConversationBadge), badgeHolder);
    badge->setObjectName(QStringLiteral("conversationBadge"));
    badge->setFixedSize(kConversationBadgeSize, kConversationBadgeSize);
    badge->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(badge);
    layout->addWidget(badgeHolder);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(kConversationTextSpacing);
    texts->setContentsMargins(0, 0, 0, 0);
    QLabel* name = styledLabel(
        row.peer,
        QString::fromLatin1(ChatStyle::kConversationName).arg(QLatin1String(ChatStyle::kConversationNameWeight)),
        container);
    name->setObjectName(QStringLiteral("conversationName"));
    QLabel* preview = styledLabel(QString(),
                                  QString::fromLatin1(ChatStyle::kConversationPreview)
                                      .arg(QLatin1String(ChatStyle::kConversationPreviewColor),
                                           QLatin1String(ChatStyle::kConversationPreviewWeight)),
                                  container);
    preview->setObjectName(QStringLiteral("conversationPreview"));
    // The full text stays reachable (tooltip and tests); the label shows it elided.
    preview->setToolTip(PlainText::toolTip(row.preview));
    preview->setText(ChatFormat::elidedPreview(row.preview, preview->fontMetrics()));
    texts->addWidget(name);
    texts->addWidget(preview);
    layout->addLayout(texts, kConversationTextStretch);

    auto* right = new QVBoxLayout;
    right->setSpacing(kConversationTimeSpacing);
    right->setContentsMargins(kConversationTimeMargins);
    right->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QLabel* time = styledLabel(
        row.timeText,
        QString::fromLatin1(ChatStyle::kConversationTime)
            .arg(QLatin1String(ChatStyle::kConversationTimeColor), QLatin1String(ChatStyle::kConversationTimeWeight)),
        container);
    time->setObjectName(QStringLiteral("conversationTime"));
    time->setAlignment(Qt::AlignRight);
    right->addWidget(time);
    right->addStretch();
    layout->addLayout(right, kConversationTimeStretch);
    return container;
}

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
    QLabel* label = styledLabel(text, QString::fromLatin1(ChatStyle::kSeparatorLabel), container);
    label->setObjectName(QStringLiteral("dateSeparatorText"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, kSeparatorLabelStretch);
    layout->addWidget(separatorLine(container), kSeparatorLineStretch);
    return container;
}

QWidget* messageRow(const ChatCore::MessageRow& row, QWidget* parent)
{
    using namespace ChatLayout;
    QWidget* container = transparentContainer(parent);
    container->setObjectName(QStringLiteral("messageRow"));
    container->setProperty("mine", row.entry.mine);
    auto* layout = new QHBoxLayout(container);
    layout->setSpacing(kMessageRowSpacing);
    layout->setContentsMargins(row.margins);

    auto* bubble = new QWidget(container);
    bubble->setObjectName(QStringLiteral("messageBubble"));
    bubble->setAttribute(Qt::WA_StyledBackground);
    bubble->setStyleSheet(QString::fromLatin1(ChatStyle::kBubble).arg(row.bubbleColor));
    bubble->setMaximumWidth(kBubbleMaxWidth);
    auto* bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(kBubbleMargins);
    bubbleLayout->setSpacing(kBubbleSpacing);
    if (row.showAuthor) {
        QLabel* author = styledLabel(row.entry.from, QString::fromLatin1(ChatStyle::kAuthorName), bubble);
        author->setObjectName(QStringLiteral("messageAuthor"));
        bubbleLayout->addWidget(author);
    }
    QLabel* text = styledLabel(row.entry.text, QString::fromLatin1(ChatStyle::kMessageText), bubble);
    text->setObjectName(QStringLiteral("messageText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fitMessageText(text, kBubbleMaxWidth - kBubbleMargins.left() - kBubbleMargins.right());
    bubbleLayout->addWidget(text);
    if (row.showTime) {
        QLabel* time = styledLabel(row.timeText, QString::fromLatin1(ChatStyle::kMessageTime), bubble);
        time->setObjectName(QStringLiteral("messageTime"));
        time->setAlignment(row.timeAlignment);
        bubbleLayout->addWidget(time);
    }

    if (row.alignRight) {
        layout->addStretch();
        layout->addWidget(bubble);
    } else {
        if (row.showAvatar) {
            QLabel* avatar = styledLabel(row.avatarText, QString::fromLatin1(ChatStyle::kMessageAvatar), container);
            avatar->setObjectName(QStringLiteral("messageAvatar"));
            avatar->setFixedSize(kMessageAvatarSize, kMessageAvatarSize);
            avatar->setAlignment(Qt::AlignCenter);
            layout->addWidget(avatar, 0, Qt::AlignTop);
        } else {
            auto* placeholder = new QWidget(container);
            placeholder->setObjectName(QStringLiteral("messageAvatarPlaceholder"));
            placeholder->setFixedWidth(kMessageAvatarSize);
            placeholder->setStyleSheet(QString::fromLatin1(ChatStyle::kTransparent));
            layout->addWidget(placeholder);
        }
        layout->addWidget(bubble);
        layout->addStretch();
    }
    return container;
}

} // namespace ChatRows
