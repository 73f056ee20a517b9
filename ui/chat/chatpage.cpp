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
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kChatHeaderHeight = 56;
constexpr int kPeerAvatarSize = 36;
constexpr int kMsgInputHeight = 44;
constexpr int kMsgInputMinWidth = 400;
constexpr int kSendButtonSize = 40;
// A reply with at most this many unopened envelopes is opened at once on this
// thread (one RSA operation is about a third of a millisecond); more go to
// the thread pool.
constexpr qsizetype kOpenedInline = 8;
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
    connect(&session, &ChatSession::envelopesOpened, this, &ChatPage::onEnvelopesOpened);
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

void ChatPage::forgetShown()
{
    shownHistory = {};
    waiting = false;
}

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
    if (session.unopenedCount(items) > kOpenedInline) {
        // The rows come when the envelopes are open; a newer reply replaces this one.
        waiting = true;
        waitingPeer = openPeer;
        waitingItems = items;
        session.openInBackground(items);
        return;
    }
    waiting = false;
    // Another conversation, or the first rows of this one: start at the newest.
    const bool follow = shownHistory.peer != openPeer || shownRows.isEmpty() || followNext;
    shownHistory = std::move(inputs);
    followNext = false;
    if (items.isEmpty()) {
        messageList->clear();
        shownRows.clear();
        return;
    }
    applyRows(session.historyRows(items, now, language), follow);
}

void ChatPage::onEnvelopesOpened()
{
    if (!waiting)
        return;
    waiting = false;
    // Replies for another conversation never got here; this one may be old.
    if (waitingPeer == openPeer)
        renderHistory(std::exchange(waitingItems, {}));
}

QWidget* ChatPage::rowWidget(const ChatCore::HistoryRow& row)
{
    return row.kind == ChatCore::HistoryRow::Kind::Separator ? ChatRows::separatorRow(row.separatorText, messageList)
                                                             : ChatRows::messageRow(row.message, messageList);
}

void ChatPage::applyRows(const QList<ChatCore::HistoryRow>& rows, bool follow)
{
    QScrollBar* bar = messageList->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    // The row at the top of the view, kept there unless it is replaced.
    const QListWidgetItem* top = messageList->itemAt(0, 0);
    const int topRow = top ? messageList->row(top) : -1;

    const ChatCore::RowChange change = ChatCore::rowChange(shownRows, rows);
    const int first = int(change.first);
    for (qsizetype i = 0; i < change.removed; ++i)
        delete messageList->takeItem(first);
    for (qsizetype i = 0; i < change.inserted; ++i) {
        const int at = first + int(i);
        QWidget* widget = rowWidget(rows.at(at));
        auto* item = new QListWidgetItem;
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(widget->sizeHint());
        messageList->insertItem(at, item);
        messageList->setItemWidget(item, widget);
    }
    shownRows = rows;

    if (follow || atBottom) {
        messageList->scrollToBottom();
    } else if (topRow >= 0) {
        const int kept = topRow < first ? topRow : topRow + int(change.inserted - change.removed);
        if (topRow < first || topRow >= first + int(change.removed))
            messageList->scrollToItem(messageList->item(kept), QAbstractItemView::PositionAtTop);
    }
}

void ChatPage::onSendClicked() { session.startSend(openPeer, msgInput->text()); }

void ChatPage::onMessageSent()
{
    msgInput->clear();
    // Whoever just sent wants to see the message arrive.
    followNext = true;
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
