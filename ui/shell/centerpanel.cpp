// The main page's centre: the empty state and the chat page.
#include "mainwindow.h"
#include "widgetbuild.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Builds the centre of the main page as a stack with two pages, the empty state and the chat page.
// buildCenterPanel creates the stack first, since both page builders use it as parent and add
// their page to it. The empty state is added first and is therefore the page in front at the
// start; nothing here switches to the chat. Clicks go to slots of MainWindow, and the message
// field's events pass through its event filter.
constexpr int kEmptyInnerMaxWidth = 440;
constexpr int kEmptyInnerMargin = 32;
constexpr int kEmptyIconSize = 80;
constexpr int kHintIconWidth = 20;
constexpr int kEmptyActionHeight = 44;
constexpr int kEmptyActionMinWidth = 220;
constexpr int kChatHeaderHeight = 56;
constexpr int kPeerAvatarSize = 36;
constexpr int kMsgInputHeight = 44;
constexpr int kMsgInputMinWidth = 400;
constexpr int kSendButtonSize = 40;
} // namespace

using WidgetBuild::makeLabel;

// `page` must already have a QHBoxLayout, since its layout is cast without a check. The panel
// joins that layout with a stretch of 1, so it takes the spare width from neighbours that have no
// stretch.
void MainWindow::buildCenterPanel(QWidget* page)
{
    auto* panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("centerPanel"));
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    centerStack = new QStackedWidget(panel);
    centerStack->setObjectName(QStringLiteral("centerStack"));
    layout->addWidget(centerStack, 1);

    buildEmptyState();
    buildChatPage();

    static_cast<QHBoxLayout*>(page->layout())->addWidget(panel, 1);
}

// Returns a row without a parent; the layout it is added to gives it one. The fixed icon width of
// 20 px makes the texts of rows placed below each other start at the same x, however wide each
// icon is.
QWidget* MainWindow::makeHintRow(const QString& icon, const QString& text)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("hintRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* iconLabel = makeLabel(icon, "hintIcon", row);
    iconLabel->setFixedWidth(kHintIconWidth);
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel);
    layout->addWidget(makeLabel(text, "hintText", row), 1);
    return row;
}

void MainWindow::buildEmptyState()
{
    emptyState = new QWidget(centerStack);
    emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* outer = new QVBoxLayout(emptyState);
    outer->setContentsMargins(0, 0, 0, 0);
    // Together with the stretch of 3 below, this places the block a little above the middle: of
    // 500 px free height, 200 go above it and 300 below.
    outer->addStretch(2);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* inner = new QWidget(emptyState);
    inner->setObjectName(QStringLiteral("emptyInner"));
    // At its widest the block leaves 440 - 2 × 32 = 376 px for its content.
    inner->setMaximumWidth(kEmptyInnerMaxWidth);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(inner);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch(3);

    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(kEmptyInnerMargin, kEmptyInnerMargin, kEmptyInnerMargin, kEmptyInnerMargin);
    // No spacing of its own, so the addSpacing calls alone set the gaps between the parts.
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);

    auto* iconContainer = new QWidget(inner);
    iconContainer->setObjectName(QStringLiteral("emptyIconContainer"));
    iconContainer->setFixedSize(kEmptyIconSize, kEmptyIconSize);
    auto* iconLayout = new QVBoxLayout(iconContainer);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = makeLabel(QStringLiteral("💬"), "emptyIcon", iconContainer);
    icon->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    layout->addWidget(iconContainer, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    // Title and subtitle are created empty and held only in local pointers, so their object names
    // are what other code can find them by.
    auto* title = makeLabel(QString(), "emptyTitle", inner);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(8);
    auto* subtitle = makeLabel(QString(), "emptySubtitle", inner);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    layout->addSpacing(24);

    auto* hints = new QWidget(inner);
    hints->setObjectName(QStringLiteral("emptyHints"));
    auto* hintsLayout = new QVBoxLayout(hints);
    hintsLayout->setContentsMargins(0, 0, 0, 0);
    hintsLayout->setSpacing(8);
    // The hint texts are picked once, in the language in force while the page is built.
    hintsLayout->addWidget(makeHintRow(QStringLiteral("🔒"), localized(Texts::hintEncrypted)));
    hintsLayout->addWidget(makeHintRow(QStringLiteral("⚡"), localized(Texts::hintFast)));
    hintsLayout->addWidget(makeHintRow(QStringLiteral("🌍"), localized(Texts::hintEverywhere)));
    layout->addWidget(hints);
    layout->addSpacing(28);

    emptyActionBtn = new QPushButton(inner);
    emptyActionBtn->setObjectName(QStringLiteral("emptyActionBtn"));
    emptyActionBtn->setFixedHeight(kEmptyActionHeight);
    emptyActionBtn->setMinimumWidth(kEmptyActionMinWidth);
    layout->addWidget(emptyActionBtn, 0, Qt::AlignHCenter);
    connect(emptyActionBtn, &QPushButton::clicked, this, &MainWindow::onEmptyActionClicked);

    centerStack->addWidget(emptyState);
}

// Stacks header, line, message list and input area. Only the list has a stretch, so it takes the
// spare height while the other parts keep theirs.
void MainWindow::buildChatPage()
{
    chatPage = new QWidget(centerStack);
    chatPage->setObjectName(QStringLiteral("chatPage"));
    chatPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(chatPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(chatPage);
    header->setObjectName(QStringLiteral("chatHeader"));
    // At 56 px high and without vertical margins, the header leaves 10 px above and below the 36
    // px avatar.
    header->setFixedHeight(kChatHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 0, 18, 0);
    headerLayout->setSpacing(12);
    // Avatar, title and subtitle start empty; they are kept in members so that they can be filled
    // for the chat being shown.
    peerAvatar = makeLabel(QString(), "peerAvatar", header);
    peerAvatar->setFixedSize(kPeerAvatarSize, kPeerAvatarSize);
    peerAvatar->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(peerAvatar);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    centerTitle = makeLabel(QString(), "centerTitle", header);
    centerSubtitle = makeLabel(QString(), "centerSubtitle", header);
    titleColumn->addWidget(centerTitle);
    titleColumn->addWidget(centerSubtitle);
    headerLayout->addLayout(titleColumn);
    headerLayout->addStretch();
    layout->addWidget(header);

    auto* headerLine = new QFrame(chatPage);
    headerLine->setObjectName(QStringLiteral("headerLine"));
    headerLine->setFrameShape(QFrame::HLine);
    layout->addWidget(headerLine);

    messageList = new QListWidget(chatPage);
    messageList->setObjectName(QStringLiteral("messageList"));
    messageList->setSpacing(0);
    // Long messages break into lines instead of running past the edge of the list.
    messageList->setWordWrap(true);
    messageList->setSelectionMode(QAbstractItemView::NoSelection);
    // Neither a click nor Tab moves the focus to the list, so clicking a message leaves the cursor
    // in the input field.
    messageList->setFocusPolicy(Qt::NoFocus);
    messageList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(messageList, 1);

    auto* inputArea = new QWidget(chatPage);
    inputArea->setObjectName(QStringLiteral("inputArea"));
    auto* inputLayout = new QHBoxLayout(inputArea);
    inputLayout->setContentsMargins(14, 12, 14, 12);
    inputLayout->setSpacing(10);
    msgInput = new QLineEdit(inputArea);
    msgInput->setObjectName(QStringLiteral("msgInput"));
    msgInput->setFixedHeight(kMsgInputHeight);
    // This sets the least width of the chat page: 14 + 400 + 10 + 40 + 14 = 478 px with margins,
    // gap and send button. A stacked widget's minimum covers all its pages, so the limit also
    // holds while the empty state is in front.
    msgInput->setMinimumWidth(kMsgInputMinWidth);
    msgInput->setPlaceholderText(localized(Texts::messagePlaceholder));
    // The main window sees the field's events before the field does and can consume them. The
    // field's returnPressed is not connected here, only the send button's click.
    msgInput->installEventFilter(this);
    inputLayout->addWidget(msgInput, 1);
    sendButton = new QPushButton(QStringLiteral("➤"), inputArea);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setFixedSize(kSendButtonSize, kSendButtonSize);
    inputLayout->addWidget(sendButton);
    layout->addWidget(inputArea);
    connect(sendButton, &QPushButton::clicked, this, &MainWindow::onSendClicked);

    // Added second, so the page gets index 1 and stays behind the empty state until it is made
    // current.
    centerStack->addWidget(chatPage);
}
