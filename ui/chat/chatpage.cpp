// The chat page: header, history and the input row.
#include "ui/chat/chatpage.h"

#include "api/apiclient.h"
#include "chat/chataccess.h"
#include "chat/chatformat.h"
#include "chat/chatsession.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/chatrows.h"
#include "ui/chat/findbar.h"
#include "ui/chat/heldsendbar.h"
#include "ui/chat/messagefield.h"
#include "ui/chat/messagetext.h"
#include "ui/chat/verifydialog.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/clock.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/widgetbuild.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kChatHeaderHeight = 56;
constexpr int kPeerAvatarSize = 36;
constexpr int kMsgInputMinWidth = 400;
constexpr int kSendButtonSize = 40;
// A reply with at most this many unopened envelopes is opened at once on this
// thread (one RSA operation is about a third of a millisecond); more go to
// the thread pool.
constexpr qsizetype kOpenedInline = 8;
// Row widgets are kept for this many view heights above and below the view,
// so a page of scrolling finds its rows built.
constexpr int kRealizedViewHeights = 3;
// A list this short keeps every row widget: it costs little, and whatever
// the view's height, every row is ready.
constexpr int kAlwaysRealizedRows = 100;
// A longer list measures its new rows in turns of the event loop, each taking
// at most this long, with a provisional height meanwhile.
constexpr qint64 kMeasureTurnMs = 8;
constexpr int kProvisionalRowHeight = 60;
// The page before is asked for once the top of the view comes this many rows
// from the oldest row held.
constexpr int kOlderPageAheadRows = 10;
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
    trustButton = new QPushButton(header);
    trustButton->setObjectName(QStringLiteral("trustButton"));
    trustButton->setCursor(Qt::PointingHandCursor);
    trustButton->hide();
    headerLayout->addWidget(trustButton);
    connect(trustButton, &QPushButton::clicked, this, &ChatPage::openVerifyDialog);
    layout->addWidget(header);

    auto* headerLine = new QFrame(this);
    headerLine->setObjectName(QStringLiteral("headerLine"));
    headerLine->setFrameShape(QFrame::HLine);
    layout->addWidget(headerLine);

    findBar = new FindBar(this);
    layout->addWidget(findBar);
    connect(findBar, &FindBar::queryChanged, this, [this] { runFind(false); });
    connect(findBar, &FindBar::nextRequested, this, [this] { stepFind(-1); });
    connect(findBar, &FindBar::previousRequested, this, [this] { stepFind(1); });
    connect(findBar, &FindBar::closeRequested, this, &ChatPage::closeFind);

    messageList = new QListWidget(this);
    messageList->setObjectName(QStringLiteral("messageList"));
    messageList->setSpacing(0);
    messageList->setWordWrap(true);
    messageList->setSelectionMode(QAbstractItemView::NoSelection);
    // By pixels: rows that come above the view (an older page, a row measured)
    // leave the rows read where they are.
    messageList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    messageList->setFocusPolicy(Qt::NoFocus);
    messageList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(messageList, 1);
    liveAnnouncer = makeLabel(QString(), "liveAnnouncer", this);
    liveAnnouncer->setFixedHeight(0);
    layout->addWidget(liveAnnouncer);
    measure = std::make_unique<ChatRows::RowMeasure>(messageList);
    measureTimer = new QTimer(this);
    measureTimer->setInterval(0);
    connect(measureTimer, &QTimer::timeout, this, &ChatPage::measureSomeRows);
    widthTimer = new QTimer(this);
    widthTimer->setSingleShot(true);
    widthTimer->setInterval(0);
    connect(widthTimer, &QTimer::timeout, this, &ChatPage::followViewWidth);
    messageList->viewport()->installEventFilter(this);
    connect(messageList->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatPage::realizeVisibleRows);
    connect(messageList->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatPage::realizeVisibleRows);
    connect(messageList->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatPage::loadOlderWhenNearTheTop);
    loadingOlderRow = makeLabel(QString(), "loadingOlderRow", messageList->viewport());
    loadingOlderRow->setAlignment(Qt::AlignCenter);
    loadingOlderRow->hide();

    heldBar = new HeldSendBar(this);
    layout->addWidget(heldBar);
    connect(heldBar, &HeldSendBar::sendAnywayClicked, this, [this] {
        heldBar->hide();
        session.sendAnyway();
    });
    connect(heldBar, &HeldSendBar::verifyAgainClicked, this, &ChatPage::openVerifyDialog);
    connect(&session, &ChatSession::trustChanged, this, &ChatPage::onTrustChanged);
    connect(&session, &ChatSession::sendHeld, this, &ChatPage::onSendHeld);

    auto* inputArea = new QWidget(this);
    inputArea->setObjectName(QStringLiteral("inputArea"));
    auto* inputLayout = new QHBoxLayout(inputArea);
    inputLayout->setContentsMargins(14, 12, 14, 12);
    inputLayout->setSpacing(10);
    msgInput = new MessageField(inputArea);
    msgInput->setMinimumWidth(kMsgInputMinWidth);
    msgInput->installEventFilter(this);
    inputLayout->addWidget(msgInput, 1, Qt::AlignBottom);
    sendButton = new QPushButton(QStringLiteral("➤"), inputArea);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setFixedSize(kSendButtonSize, kSendButtonSize);
    // Beside the last line while the field grows.
    inputLayout->addWidget(sendButton, 0, Qt::AlignBottom);
    layout->addWidget(inputArea);
    connect(sendButton, &QPushButton::clicked, this, &ChatPage::onSendClicked);
    connect(&session, &ChatSession::envelopesOpened, this, &ChatPage::onEnvelopesOpened);

    // The replies to the requests this page makes: the history, and the
    // keys and the post of a send it started through the session.
    connect(&api, &ApiClient::historyLoaded, this, &ChatPage::onHistoryLoaded);
    connect(&api, &ApiClient::historyAnswered, this, &ChatPage::onHistoryAnswered);
    connect(&api, &ApiClient::historyFailed, this, [this] { onHistoryFailed(); });
    connect(&api, &ApiClient::messageSent, this, &ChatPage::onMessageSent);
    connect(&api, &ApiClient::messageSendFailed, this,
            [this](const QString& message) { MessageBoxes::warning(window(), message); });
    connect(&api, &ApiClient::userPublicKeysLoaded, this,
            [this](const QString& username, const QJsonArray& keys, const QString& legacyPublicKey) {
                session.handleKeys(username, keys, legacyPublicKey, openPeer, language);
            });
    connect(&api, &ApiClient::userPublicKeysFailed, this,
            [this](const QString&, const QString& message) { session.handleKeysFailed(message); });
}

ChatPage::~ChatPage() = default;

void ChatPage::retranslate(Language newLanguage)
{
    msgInput->setPlaceholderText(pick(Texts::messagePlaceholder, newLanguage));
    language = newLanguage;
    MessageText::setMenuLanguage(language);
    msgInput->setAccessibleName(pick(Texts::a11yMessageField, language));
    sendButton->setAccessibleName(pick(Texts::a11ySendButton, language));
    messageList->setAccessibleName(pick(Texts::a11yMessageList, language));
    loadingOlderRow->setText(pick(Texts::loadingOlderMessages, language));
    if (serverNotice)
        serverNotice->setText(pick(Texts::serverPagePlaceholder, newLanguage));
    trustButton->setAccessibleName(pick(Texts::a11yTrustButton, language));
    trustButton->setAccessibleDescription(pick(Texts::a11yTrustButtonDescription, language));
    heldBar->retranslate(language);
    findBar->retranslate(language);
    if (!openPeer.isEmpty())
        showTrust();
}

void ChatPage::showChat(const QString& peer)
{
    const bool another = peer != openPeer;
    switchDraft(peer);
    openPeer = peer;
    leaveServerPage();
    centerTitle->setText(peer);
    centerSubtitle->setText(ChatFormat::chatSubtitle(language));
    showPicture(peer);
    if (another) {
        closeFind();
        heldBar->hide();
        history.reset(peer);
        loadingOlder = false;
        olderPageArrived = false;
        loadingOlderRow->hide();
    }
    showTrust();
    // The devices known for the contact are compared with those the service lists now.
    if (another)
        session.checkContact(peer);
}

void ChatPage::closeChat()
{
    closeFind();
    switchDraft(QString());
    openPeer.clear();
    history.reset(QString());
    loadingOlder = false;
    olderPageArrived = false;
    loadingOlderRow->hide();
    heldBar->hide();
    trustButton->hide();
    if (verifyDialog)
        verifyDialog->close();
}

void ChatPage::showTrust()
{
    const TrustStore::Verification state = session.verification(openPeer);
    const TextPair& text = state == TrustStore::Verification::Verified  ? Texts::trustVerifiedButton
                           : state == TrustStore::Verification::Changed ? Texts::trustChangedButton
                                                                        : Texts::trustNotVerifiedButton;
    trustButton->setText(pick(text, language));
    // Read as its state, then what it does.
    trustButton->setAccessibleName(pick(text, language) + QStringLiteral(", ")
                                   + pick(Texts::a11yTrustButton, language));
    trustButton->setProperty("verification", int(state));
    trustButton->style()->unpolish(trustButton);
    trustButton->style()->polish(trustButton);
    trustButton->show();
    centerSubtitle->setText(state == TrustStore::Verification::Verified
                                ? QStringLiteral("🔒 ") + pick(Texts::trustVerifiedSubtitle, language)
                                : ChatFormat::chatSubtitle(language));
    if (!session.heldSend() || TrustStore::key(session.heldSend()->peer) != TrustStore::key(openPeer)) {
        heldBar->hide();
        return;
    }
    QStringList changes;
    for (const DeviceTrust::Notice& notice : session.trust().changesSinceVerified(openPeer, Clock::now().toUTC()))
        changes.append(DeviceTrust::noticeText(notice, openPeer, language));
    heldBar->showFor(openPeer, changes, language);
}

void ChatPage::onTrustChanged(const QString& account)
{
    if (openPeer.isEmpty() || TrustStore::key(account) != TrustStore::key(openPeer))
        return;
    showTrust();
    // The notices are rows of the history: shown at once, where they belong.
    renderHistory(shownHistory.items);
}

void ChatPage::onSendHeld(const QString& peer)
{
    if (TrustStore::key(peer) != TrustStore::key(openPeer))
        return;
    showTrust();
    // Whoever just sent looks at the end of the conversation, where the notice is.
    QPointer<QListWidget> list = messageList;
    QTimer::singleShot(0, this, [list] {
        if (list)
            list->scrollToBottom();
    });
}

VerifyDialog* ChatPage::openVerifyDialog()
{
    if (openPeer.isEmpty())
        return nullptr;
    if (verifyDialog && verifyDialog->peer() != openPeer)
        verifyDialog->close();
    if (!verifyDialog) {
        verifyDialog = new VerifyDialog(session, openPeer, language, window());
        verifyDialog->setAttribute(Qt::WA_DeleteOnClose);
        verifyDialog->setWindowModality(Qt::WindowModal);
        // The latest key lists, so that the number compared is the one of now.
        session.checkContact(openPeer);
        api.fetchMyDeviceKeys();
    }
    verifyDialog->show();
    verifyDialog->raise();
    verifyDialog->activateWindow();
    return verifyDialog;
}

void ChatPage::showPicture(const QString& name)
{
    if (openPeer.isEmpty() || serverNotice || openPeer.compare(name, Qt::CaseInsensitive) != 0)
        return;
    const QPixmap picture = pictureOf ? pictureOf(openPeer) : QPixmap();
    showBadge(ChatFormat::initials(openPeer),
              picture.isNull() ? picture : CircularAvatar::render(picture, kPeerAvatarSize));
}

void ChatPage::showServerIcon(const QPixmap& icon)
{
    if (serverNotice && !icon.isNull())
        showBadge(QString(), icon);
}

void ChatPage::showBadge(const QString& initials, const QPixmap& picture)
{
    const bool shown = !picture.isNull();
    if (peerAvatar->property("picture").toBool() != shown) {
        peerAvatar->setProperty("picture", shown);
        // The sheet's rules for a badge with a picture apply from now on.
        peerAvatar->style()->unpolish(peerAvatar);
        peerAvatar->style()->polish(peerAvatar);
    }
    if (shown)
        peerAvatar->setPixmap(picture);
    else
        peerAvatar->setText(initials);
}

void ChatPage::switchDraft(const QString& peer)
{
    if (peer == openPeer)
        return;
    const QString shown = drafts.switchTo(openPeer, msgInput->text(), peer);
    if (shown != msgInput->text())
        msgInput->setText(shown);
}

void ChatPage::clear()
{
    closeChat();
    drafts.clear();
    forgetShown();
    waitingItems = {};
    followNext = false;
    measureTimer->stop();
    messageList->clear();
    shownRows.clear();
    realized.clear();
    unmeasured.clear();
    msgInput->clear();
    centerTitle->clear();
    centerSubtitle->clear();
    showBadge(QString(), QPixmap());
    heldBar->hide();
    trustButton->hide();
    if (verifyDialog)
        verifyDialog->close();
}

void ChatPage::focusInput()
{
    msgInput->setFocus();
    // The input row may not have its final geometry yet when the page appears.
    QPointer<MessageField> input = msgInput;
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
    history.reset(QString());
    loadingOlder = false;
    olderPageArrived = false;
    loadingOlderRow->hide();
}

void ChatPage::pollHistory()
{
    if (openPeer.isEmpty())
        return;
    if (history.peer() != openPeer)
        history.reset(openPeer);
    api.fetchHistory(openPeer, history.nextPoll());
}

void ChatPage::onHistoryLoaded(const QString& peer, const QJsonArray& items)
{
    HistoryAnswer whole;
    whole.items = items;
    onHistoryAnswered(peer, whole);
}

void ChatPage::onHistoryAnswered(const QString& peer, const HistoryAnswer& answer)
{
    if (!ChatCore::historyReplyApplies(peer, openPeer))
        return;
    if (history.peer() != openPeer)
        history.reset(openPeer);
    olderPageArrived = olderPageArrived || answer.query.before > 0;
    const HistoryWindow::Change change = history.take(answer);
    // A message committed late below the newest: what is held is read again.
    if (change == HistoryWindow::Change::Gap)
        api.fetchHistory(openPeer, history.nextPoll());
    if (change != HistoryWindow::Change::None || shownHistory.peer != openPeer)
        renderHistory(history.items());
    olderPageShown();
}

void ChatPage::olderPageShown()
{
    // A page whose envelopes are still being opened is not in the list yet:
    // the next is asked for once it is, from where the view is then.
    if (olderPageArrived && !waiting) {
        olderPageArrived = false;
        loadingOlder = false;
        loadingOlderRow->hide();
    }
    loadOlderWhenNearTheTop();
}

void ChatPage::onHistoryFailed()
{
    olderPageArrived = false;
    loadingOlder = false;
    loadingOlderRow->hide();
}

void ChatPage::loadOlderWhenNearTheTop()
{
    if (loadingOlder || changingRows || openPeer.isEmpty() || serverNotice)
        return;
    const std::optional<HistoryQuery> page = history.olderPage();
    if (!page)
        return;
    // Finding searches every message: the older pages come one after another while the bar is open.
    const QModelIndex top = messageList->indexAt(QPoint(0, 0));
    if (!findBar->isVisible() && messageList->count() > 0 && top.isValid() && top.row() >= kOlderPageAheadRows)
        return;
    loadingOlder = true;
    placeLoadingRow();
    loadingOlderRow->show();
    loadingOlderRow->raise();
    api.fetchHistory(openPeer, *page);
}

void ChatPage::placeLoadingRow()
{
    loadingOlderRow->setGeometry(0, 0, messageList->viewport()->width(), loadingOlderRow->sizeHint().height());
}

void ChatPage::renderHistory(const QJsonArray& items)
{
    const QDateTime now = Clock::now();
    ChatCore::ViewInputs inputs{openPeer, items,      session.username(),       session.deviceId(),
                                language, now.date(), session.trustGeneration()};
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
    // New messages of others in the conversation already shown are announced once.
    const bool sameConversation = shownHistory.peer == openPeer && !shownRows.isEmpty();
    shownHistory = std::move(inputs);
    followNext = false;
    const QList<ChatCore::HistoryRow> rows = session.historyRows(openPeer, items, now, language);
    if (rows.isEmpty()) {
        clearRows();
        return;
    }
    const QList<ChatCore::HistoryRow> before = shownRows;
    applyRows(rows, follow);
    if (sameConversation)
        announce(ChatAccess::newMessagesAnnouncement(before, shownRows, language));
}

void ChatPage::announce(const QString& text)
{
    if (text.isEmpty())
        return;
    // Setting the name reports nothing by itself, and the same words again are
    // still news: the one event of this refresh goes out here.
    liveAnnouncer->setAccessibleName(text);
    QAccessibleEvent event(liveAnnouncer, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit announced(text);
}

void ChatPage::clearRows()
{
    measureTimer->stop();
    messageList->clear();
    shownRows.clear();
    realized.clear();
    unmeasured.clear();
}

void ChatPage::onEnvelopesOpened()
{
    if (!waiting)
        return;
    waiting = false;
    // Replies for another conversation never got here; this one may be old.
    if (waitingPeer == openPeer)
        renderHistory(std::exchange(waitingItems, {}));
    olderPageShown();
}

void ChatPage::applyRows(const QList<ChatCore::HistoryRow>& rows, bool follow)
{
    followViewWidth();
    QScrollBar* bar = messageList->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    // The rows in the view stay where they are: the first of them that the
    // change leaves alone keeps its place on screen (an older page comes in
    // above it, a late message between the rows read).
    QListWidgetItem* top = messageList->itemAt(0, 0);
    const int topRow = top ? messageList->row(top) : -1;

    const ChatCore::RowChange change = ChatCore::rowChange(shownRows, rows);
    const int first = int(change.first);
    const int after = first + int(change.removed); // the first row the change leaves alone below it
    ViewAnchor anchor;
    if (topRow >= 0 && (topRow < first || topRow >= after))
        anchor = anchorAt(top);
    if (topRow >= 0 && topRow < after && after < messageList->count()) {
        const ViewAnchor below = anchorAt(messageList->item(after));
        if (below.top < messageList->viewport()->height() || topRow >= first)
            anchor = below;
    }
    // The scroll bar reports while items come and go; rows are built once they are all in.
    changingRows = true;
    for (qsizetype i = 0; i < change.removed; ++i) {
        QListWidgetItem* item = messageList->takeItem(first);
        realized.remove(item);
        unmeasured.remove(item);
        delete item;
    }
    const bool measureNow = rows.size() <= kAlwaysRealizedRows;
    for (qsizetype i = 0; i < change.inserted; ++i) {
        const int at = first + int(i);
        auto* item = new QListWidgetItem;
        item->setFlags(Qt::NoItemFlags);
        item->setData(Qt::AccessibleTextRole, ChatAccess::historyText(rows.at(at)));
        QSize size = measureNow ? measure->sizeHint(rows.at(at)) : measure->knownSizeHint(rows.at(at));
        if (!size.isValid()) {
            size = QSize(0, kProvisionalRowHeight);
            unmeasured.insert(item);
        }
        item->setSizeHint(size);
        messageList->insertItem(at, item);
    }
    shownRows = rows;
    changingRows = false;

    if (follow || atBottom) {
        messageList->scrollToBottom();
    } else {
        keepInPlace(anchor);
    }
    realizeVisibleRows();
    if (!unmeasured.isEmpty())
        measureTimer->start();
    if (findBar->isVisible())
        runFind(true);
}

ChatPage::ViewAnchor ChatPage::anchorAt(QListWidgetItem* item) const
{
    if (!item)
        return {};
    return ViewAnchor{item, messageList->visualItemRect(item).top()};
}

void ChatPage::keepInPlace(const ViewAnchor& anchor)
{
    if (!anchor.item || messageList->row(anchor.item) < 0)
        return;
    QScrollBar* bar = messageList->verticalScrollBar();
    bar->setValue(bar->value() + messageList->visualItemRect(anchor.item).top() - anchor.top);
}

std::pair<int, int> ChatPage::rowsNearTheView() const
{
    const int count = messageList->count();
    // The rows in the view, then rows above and below it until the margin is covered.
    const int height = messageList->viewport()->height();
    const int margin = kRealizedViewHeights * qMax(height, 1);
    const QModelIndex topIndex = messageList->indexAt(QPoint(0, 0));
    const QModelIndex bottomIndex = messageList->indexAt(QPoint(0, height - 1));
    int from = topIndex.isValid() ? topIndex.row() : 0;
    int to = bottomIndex.isValid() ? bottomIndex.row() : count - 1;
    for (int covered = 0; from > 0 && covered < margin;)
        covered += messageList->item(--from)->sizeHint().height();
    for (int covered = 0; to < count - 1 && covered < margin;)
        covered += messageList->item(++to)->sizeHint().height();
    if (count <= kAlwaysRealizedRows)
        return {0, count - 1};
    return {from, to};
}

void ChatPage::followViewWidth()
{
    // Laid out as if the scroll bar were always there, so that rows are not
    // laid out again when it comes (a conversation opening) or goes.
    const QScrollBar* scrollBar = messageList->verticalScrollBar();
    const int room =
        messageList->viewport()->width() - (scrollBar->isVisibleTo(messageList) ? 0 : scrollBar->sizeHint().width());
    const int width = ChatLayout::layoutWidth(room);
    if (width == measure->width())
        return;
    measure->setLayoutWidth(width);
    if (serverNotice || messageList->count() == 0)
        return;
    QScrollBar* bar = messageList->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    const ViewAnchor anchor = anchorAt(messageList->itemAt(0, 0));
    // Every row waits for its size at the new width, with the old one meanwhile.
    for (QListWidgetItem* item : std::as_const(realized))
        messageList->removeItemWidget(item);
    realized.clear();
    for (int row = 0; row < messageList->count(); ++row)
        unmeasured.insert(messageList->item(row));
    changingRows = true;
    const auto [from, to] = rowsNearTheView();
    for (int row = from; row <= to; ++row) {
        QListWidgetItem* item = messageList->item(row);
        unmeasured.remove(item);
        item->setSizeHint(measure->sizeHint(shownRows.at(row)));
    }
    changingRows = false;
    if (atBottom)
        messageList->scrollToBottom();
    else
        keepInPlace(anchor);
    realizeVisibleRows();
    if (!unmeasured.isEmpty())
        measureTimer->start();
}

void ChatPage::measureSomeRows()
{
    if (unmeasured.isEmpty()) {
        measureTimer->stop();
        return;
    }
    QScrollBar* bar = messageList->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    // Rows measured above the view do not move the rows read.
    const ViewAnchor anchor = anchorAt(messageList->itemAt(0, 0));
    QElapsedTimer turn;
    turn.start();
    const auto [from, to] = rowsNearTheView();
    const auto measureRow = [this](int row) {
        QListWidgetItem* item = messageList->item(row);
        if (!unmeasured.remove(item))
            return;
        item->setSizeHint(measure->sizeHint(shownRows.at(row)));
    };
    for (int row = to; row >= from && turn.elapsed() < kMeasureTurnMs; --row)
        measureRow(row);
    for (int row = messageList->count() - 1; row >= 0 && turn.elapsed() < kMeasureTurnMs; --row)
        measureRow(row);
    if (atBottom)
        messageList->scrollToBottom();
    else
        keepInPlace(anchor);
    realizeVisibleRows();
}

void ChatPage::realizeVisibleRows()
{
    const int count = messageList->count();
    // The server page's placeholder is no history row.
    if (count == 0 || changingRows || serverNotice)
        return;
    const auto [from, to] = rowsNearTheView();
    for (auto it = realized.begin(); it != realized.end();) {
        const int row = messageList->row(*it);
        if (row < from || row > to) {
            messageList->removeItemWidget(*it);
            it = realized.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = from; row <= to; ++row) {
        QListWidgetItem* item = messageList->item(row);
        if (realized.contains(item) || unmeasured.contains(item))
            continue;
        // Built where the list puts it: moved there from elsewhere, the row
        // would be styled a second time.
        messageList->setItemWidget(item,
                                   ChatRows::historyRow(shownRows.at(row), messageList->viewport(), measure->width()));
        realized.insert(item);
        if (!findMatches.isEmpty())
            markRow(row);
    }
}

// --- finding in the conversation ----------------------------------------------------

void ChatPage::openFind()
{
    if (openPeer.isEmpty() || serverNotice)
        return;
    if (!findBar->isVisible()) {
        const QScrollBar* bar = messageList->verticalScrollBar();
        findReturn.atBottom = bar->value() >= bar->maximum();
        const QListWidgetItem* top = messageList->itemAt(0, 0);
        findReturn.topRow = top ? messageList->row(top) : -1;
        findReturn.topOffset = top ? messageList->visualItemRect(top).top() : 0;
    }
    findBar->open();
    runFind(false);
    loadOlderWhenNearTheTop();
}

void ChatPage::closeFind()
{
    if (!findBar->isVisible())
        return;
    findBar->hide();
    findMatches.clear();
    findCurrent = -1;
    markBuiltRows();
    if (findReturn.atBottom) {
        messageList->scrollToBottom();
    } else if (findReturn.topRow >= 0 && findReturn.topRow < messageList->count()) {
        QListWidgetItem* item = messageList->item(findReturn.topRow);
        keepInPlace(ViewAnchor{item, findReturn.topOffset});
    }
    realizeVisibleRows();
    msgInput->setFocus();
}

void ChatPage::runFind(bool keepCurrent)
{
    QStringList texts;
    texts.reserve(shownRows.size());
    for (const ChatCore::HistoryRow& row : std::as_const(shownRows))
        texts.append(row.kind == ChatCore::HistoryRow::Kind::Message ? row.message.entry.text : QString());
    // The match gone to is found again by its message's text and place, wherever the row went.
    const bool had = keepCurrent && findCurrent >= 0 && findCurrent < findMatches.size();
    const QString currentText = had ? findCurrentText : QString();
    const int currentStart = had ? findMatches.at(findCurrent).start : -1;
    findMatches = FindText::find(texts, findBar->findInput->text());
    findCurrent = findMatches.isEmpty() ? -1 : int(findMatches.size()) - 1;
    for (int i = 0; had && i < findMatches.size(); ++i) {
        if (findMatches.at(i).start == currentStart && texts.at(findMatches.at(i).message) == currentText)
            findCurrent = i;
    }
    findCurrentText = findCurrent >= 0 ? texts.at(findMatches.at(findCurrent).message) : QString();
    findBar->showCount(findCurrent + 1, int(findMatches.size()));
    markBuiltRows();
    if (!keepCurrent)
        goToCurrentMatch();
}

void ChatPage::stepFind(int step)
{
    if (findMatches.isEmpty())
        return;
    const int count = int(findMatches.size());
    findCurrent = ((findCurrent + step) % count + count) % count;
    findCurrentText = shownRows.at(findMatches.at(findCurrent).message).message.entry.text;
    findBar->showCount(findCurrent + 1, count);
    markBuiltRows();
    goToCurrentMatch();
}

void ChatPage::goToCurrentMatch()
{
    if (findCurrent < 0)
        return;
    QListWidgetItem* item = messageList->item(findMatches.at(findCurrent).message);
    if (!item)
        return;
    messageList->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    realizeVisibleRows();
}

void ChatPage::markRow(int row)
{
    QWidget* widget = messageList->itemWidget(messageList->item(row));
    auto* text = widget ? widget->findChild<MessageText*>(QStringLiteral("messageText")) : nullptr;
    if (!text || shownRows.at(row).kind != ChatCore::HistoryRow::Kind::Message)
        return;
    QList<MessageText::Mark> marks;
    int current = -1;
    for (int i = 0; i < findMatches.size(); ++i) {
        const FindText::Match& match = findMatches.at(i);
        if (match.message != row)
            continue;
        if (i == findCurrent)
            current = int(marks.size());
        marks.append(MessageText::Mark{match.start, match.length});
    }
    if (!marks.isEmpty() || text->markCount() > 0)
        text->setMarks(marks, current);
}

void ChatPage::markBuiltRows()
{
    for (QListWidgetItem* item : std::as_const(realized))
        markRow(messageList->row(item));
}

void ChatPage::changeEvent(QEvent* event)
{
    // Another sheet may bring other fonts: rows measured from now on are measured anew.
    if (event->type() == QEvent::StyleChange)
        measure->forget();
    QWidget::changeEvent(event);
}

void ChatPage::onSendClicked()
{
    if (session.startSend(openPeer, msgInput->text()))
        drafts.sendStarted(openPeer, msgInput->text());
}

void ChatPage::onMessageSent()
{
    // The text sent goes, wherever it waits; a field edited since keeps its text.
    if (drafts.sent(openPeer, msgInput->text()))
        msgInput->clear();
    // Whoever just sent wants to see the message arrive.
    followNext = true;
    pollHistory();
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == messageList->viewport() && event->type() == QEvent::Resize) {
        widthTimer->start();
        placeLoadingRow();
    }
    if (watched == msgInput && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (ChatCore::messageKey(key->key(), key->modifiers())) {
        case ChatCore::MessageKey::Send:
            onSendClicked();
            return true;
        case ChatCore::MessageKey::NewLine:
            // A plain line break (the field's own Shift+Return would insert a line separator).
            msgInput->insertPlainText(QStringLiteral("\n"));
            msgInput->ensureCursorVisible();
            return true;
        case ChatCore::MessageKey::Ignored:
            return true;
        case ChatCore::MessageKey::Typing:
            break;
        }
        if (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) {
            messageList->verticalScrollBar()->triggerAction(
                key->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- the server page ----------------------------------------------------------------

void ChatPage::showServer(const QString& title, const QString& initial)
{
    // Nothing typed under a server's header goes to the person shown before (what
    // was typed for them waits with their conversation), and that conversation
    // is built anew when it opens again.
    closeChat();
    forgetShown();
    setInputEnabled(false);
    centerTitle->setText(title);
    centerSubtitle->setText(pick(Texts::serverSubtitle, language));
    showBadge(initial, QPixmap());

    clearRows();
    auto* holder = new QWidget(messageList);
    holder->setObjectName(QStringLiteral("serverPlaceholderRow"));
    auto* holderLayout = new QVBoxLayout(holder);
    serverNotice = makeLabel(pick(Texts::serverPagePlaceholder, language), "serverPlaceholder", holder);
    serverNotice->setAlignment(Qt::AlignCenter);
    serverNotice->setWordWrap(true);
    holderLayout->addWidget(serverNotice);
    auto* item = new QListWidgetItem;
    item->setFlags(Qt::NoItemFlags);
    item->setSizeHint(holder->sizeHint());
    messageList->addItem(item);
    messageList->setItemWidget(item, holder);
}

void ChatPage::leaveServerPage()
{
    setInputEnabled(true);
    // The placeholder does not stay under a person's name until the history arrives.
    if (serverNotice) {
        serverNotice.clear();
        clearRows();
    }
}

void ChatPage::setInputEnabled(bool enabled)
{
    msgInput->setEnabled(enabled);
    sendButton->setEnabled(enabled);
}
