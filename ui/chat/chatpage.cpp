// The chat page: header, history and the input row.
#include "chat/chatpage.h"

#include "apiclient.h"
#include "chat/chatrows.h"
#include "chatformat.h"
#include "chatsession.h"
#include "shell/clock.h"
#include "shell/widgetbuild.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kChatHeaderHeight = 56;
constexpr int kPeerAvatarSize = 36;
constexpr int kMsgInputHeight = 44;
constexpr int kMsgInputMinWidth = 400;
constexpr int kSendButtonSize = 40;
} // namespace

using WidgetBuild::makeLabel;

ChatPage::ChatPage(ApiClient& client, ChatSession& chatSession, QWidget* parent)
    : QWidget(parent), api(client), session(chatSession)
{
    setObjectName(QStringLiteral("chatPage"));
    // A widget class of its own paints the sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("chatHeader"));
    header->setFixedHeight(kChatHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 0, 18, 0);
    headerLayout->setSpacing(12);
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

    auto* headerLine = new QFrame(this);
    headerLine->setObjectName(QStringLiteral("headerLine"));
    headerLine->setFrameShape(QFrame::HLine);
    layout->addWidget(headerLine);

    messageList = new QListWidget(this);
    messageList->setObjectName(QStringLiteral("messageList"));
    messageList->setSpacing(0);
    messageList->setWordWrap(true);
    messageList->setSelectionMode(QAbstractItemView::NoSelection);
    messageList->setFocusPolicy(Qt::NoFocus);
    messageList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(messageList, 1);

    auto* inputArea = new QWidget(this);
    inputArea->setObjectName(QStringLiteral("inputArea"));
    auto* inputLayout = new QHBoxLayout(inputArea);
    inputLayout->setContentsMargins(14, 12, 14, 12);
    inputLayout->setSpacing(10);
    msgInput = new QLineEdit(inputArea);
    msgInput->setObjectName(QStringLiteral("msgInput"));
    msgInput->setFixedHeight(kMsgInputHeight);
    msgInput->setMinimumWidth(kMsgInputMinWidth);
    msgInput->installEventFilter(this);
    inputLayout->addWidget(msgInput, 1);
    sendButton = new QPushButton(QStringLiteral("➤"), inputArea);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setFixedSize(kSendButtonSize, kSendButtonSize);
    inputLayout->addWidget(sendButton);
    layout->addWidget(inputArea);
    connect(sendButton, &QPushButton::clicked, this, &ChatPage::onSendClicked);
}

ChatPage::~ChatPage() = default;

void ChatPage::retranslate(Language newLanguage)
{
    // The placeholder is chosen once and keeps the start language.
    if (msgInput->placeholderText().isEmpty())
        msgInput->setPlaceholderText(pick(Texts::messagePlaceholder, newLanguage));
    language = newLanguage;
}

void ChatPage::showChat(const QString& peer)
{
    openPeer = peer;
    centerTitle->setText(peer);
    centerSubtitle->setText(ChatFormat::chatSubtitle(language == Language::English));
    peerAvatar->setText(ChatFormat::initials(peer));
}

void ChatPage::closeChat() { openPeer.clear(); }

void ChatPage::clear()
{
    closeChat();
    forgetShown();
    messageList->clear();
    msgInput->clear();
    centerTitle->clear();
    centerSubtitle->clear();
    peerAvatar->clear();
}

void ChatPage::focusInput()
{
    msgInput->setFocus();
    // The input row may not have its final geometry yet when the page appears.
    QPointer<QLineEdit> input = msgInput;
    QTimer::singleShot(0, this, [input] {
        if (!input || !input->parentWidget() || !input->parentWidget()->layout())
            return;
        input->parentWidget()->layout()->activate();
        input->parentWidget()->updateGeometry();
    });
}

void ChatPage::forgetShown() { shownHistory = {}; }

void ChatPage::onHistoryLoaded(const QString& peer, const QJsonArray& items)
{
    if (ChatCore::historyReplyApplies(peer, openPeer))
        renderHistory(items);
}

void ChatPage::renderHistory(const QJsonArray& items)
{
    const QDateTime now = Clock::now();
    ChatCore::ViewInputs inputs{openPeer,  items, session.username(), session.deviceId(), language == Language::English,
                                now.date()};
    if (!items.isEmpty() && inputs == shownHistory)
        return;
    shownHistory = std::move(inputs);
    messageList->clear();
    if (items.isEmpty())
        return;
    for (const ChatCore::HistoryRow& row : session.historyRows(items, now, language)) {
        QWidget* widget = row.kind == ChatCore::HistoryRow::Kind::Separator
                              ? ChatRows::separatorRow(row.separatorText, messageList)
                              : ChatRows::messageRow(row.message, messageList);
        auto* item = new QListWidgetItem;
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(widget->sizeHint());
        messageList->addItem(item);
        messageList->setItemWidget(item, widget);
    }
    messageList->scrollToBottom();
}

void ChatPage::onSendClicked() { session.startSend(openPeer, msgInput->text()); }

void ChatPage::onMessageSent()
{
    msgInput->clear();
    if (!openPeer.isEmpty())
        api.fetchHistory(openPeer);
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event)
{
    // Return sends; Shift+Return goes on to the line edit, the keypad Enter is not ours.
    if (watched == msgInput && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (ChatCore::isSendKey(key->key(), key->modifiers())) {
            onSendClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
