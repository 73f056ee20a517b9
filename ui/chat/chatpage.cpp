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
#include "ui/chat/notsentbar.h"
#include "ui/chat/offlinebar.h"
#include "ui/chat/verifydialog.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/clock.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/widgetbuild.h"

#include <QAccessible>
#include <QDebug>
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
// Typing goes on undisturbed; the drafts are written once it pauses this long.
constexpr int kDraftWriteDelayMs = 700;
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
    : QWidget(parent), api_(client), session_(chatSession)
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
    peerAvatar_ = makeLabel(QString(), "peerAvatar", header);
    peerAvatar_->setFixedSize(kPeerAvatarSize, kPeerAvatarSize);
    peerAvatar_->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(peerAvatar_);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    centerTitle = makeLabel(QString(), "centerTitle", header);
    centerSubtitle_ = makeLabel(QString(), "centerSubtitle", header);
    titleColumn->addWidget(centerTitle);
    titleColumn->addWidget(centerSubtitle_);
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

    offlineBar = new OfflineBar(this);
    layout->addWidget(offlineBar);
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
    // A row of its own above the history while an older page is on its way,
    // never over the rows being read.
    loadingOlderRow = makeLabel(QString(), "loadingOlderRow", this);
    loadingOlderRow->setAlignment(Qt::AlignCenter);
    loadingOlderRow->hide();
    layout->addWidget(loadingOlderRow);
    layout->addWidget(messageList, 1);
    liveAnnouncer = makeLabel(QString(), "liveAnnouncer", this);
    liveAnnouncer->setFixedHeight(0);
    layout->addWidget(liveAnnouncer);
    measure_ = std::make_unique<ChatRows::RowMeasure>(messageList);
    draftTimer_ = new QTimer(this);
    draftTimer_->setSingleShot(true);
    draftTimer_->setInterval(kDraftWriteDelayMs);
    connect(draftTimer_, &QTimer::timeout, this, &ChatPage::writeDrafts);
    measureTimer_ = new QTimer(this);
    measureTimer_->setInterval(0);
    connect(measureTimer_, &QTimer::timeout, this, &ChatPage::measureSomeRows);
    widthTimer_ = new QTimer(this);
    widthTimer_->setSingleShot(true);
    widthTimer_->setInterval(0);
    connect(widthTimer_, &QTimer::timeout, this, &ChatPage::followViewWidth);
    messageList->viewport()->installEventFilter(this);
    connect(messageList->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatPage::realizeVisibleRows);
    connect(messageList->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatPage::realizeVisibleRows);
    connect(messageList->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatPage::loadOlderWhenNearTheTop);
    const auto atTheEnd = [this] {
        if (showsNewest())
            emit newestShown();
    };
    connect(messageList->verticalScrollBar(), &QScrollBar::valueChanged, this, atTheEnd);
    connect(messageList->verticalScrollBar(), &QScrollBar::rangeChanged, this, atTheEnd);

    heldBar = new HeldSendBar(this);
    layout->addWidget(heldBar);
    connect(heldBar, &HeldSendBar::sendAnywayClicked, this, [this] {
        heldBar->hide();
        session_.sendAnyway();
    });
    connect(heldBar, &HeldSendBar::verifyAgainClicked, this, &ChatPage::openVerifyDialog);
    connect(&session_, &ChatSession::trustChanged, this, &ChatPage::onTrustChanged);
    connect(&session_, &ChatSession::sendHeld, this, &ChatPage::onSendHeld);
    notSentBar = new NotSentBar(this);
    layout->addWidget(notSentBar);
    connect(notSentBar, &NotSentBar::retryClicked, this, [this](const QString& id) { session_.outbox().retry(id); });
    connect(notSentBar, &NotSentBar::deleteClicked, this, [this](const QString& id) { session_.outbox().remove(id); });
    connect(&session_.outbox(), &Outbox::changed, this, &ChatPage::onOutboxChanged);
    connect(&session_.outbox(), &Outbox::stored, this,
            [this](const QString& peer, const QString&, const QJsonObject& message) { onOutboxStored(peer, message); });

    auto* inputArea = new QWidget(this);
    inputArea->setObjectName(QStringLiteral("inputArea"));
    auto* inputLayout = new QHBoxLayout(inputArea);
    inputLayout->setContentsMargins(14, 12, 14, 12);
    inputLayout->setSpacing(10);
    msgInput = new MessageField(inputArea);
    msgInput->setMinimumWidth(kMsgInputMinWidth);
    msgInput->installEventFilter(this);
    connect(msgInput, &QTextEdit::textChanged, this, [this] {
        if (keepDrafts_ && !openPeer_.isEmpty())
            draftTimer_->start();
    });
    inputLayout->addWidget(msgInput, 1, Qt::AlignBottom);
    sendButton = new QPushButton(QStringLiteral("➤"), inputArea);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setFixedSize(kSendButtonSize, kSendButtonSize);
    // Beside the last line while the field grows.
    inputLayout->addWidget(sendButton, 0, Qt::AlignBottom);
    layout->addWidget(inputArea);
    connect(sendButton, &QPushButton::clicked, this, &ChatPage::onSendClicked);
    connect(&session_, &ChatSession::envelopesOpened, this, &ChatPage::onEnvelopesOpened);

    // The replies to the requests this page makes: the history, and the
    // keys and the post of a send it started through the session.
    connect(&api_, &ApiClient::historyLoaded, this, &ChatPage::onHistoryLoaded);
    connect(&api_, &ApiClient::historyAnswered, this, &ChatPage::onHistoryAnswered);
    connect(&api_, &ApiClient::historyFailed, this, [this] { onHistoryFailed(); });
    connect(&api_, &ApiClient::messageSent, this, &ChatPage::onMessageSent);
    connect(&api_, &ApiClient::userPublicKeysLoaded, this,
            [this](const QString& username, const QJsonArray& keys, const QString& legacyPublicKey) {
                session_.handleKeys(username, keys, legacyPublicKey, openPeer_, language_);
            });
    connect(&api_, &ApiClient::userPublicKeysFailed, this,
            [this](const QString&, int status, const QString& message) { session_.handleKeysFailed(message, status); });
}

ChatPage::~ChatPage() = default;

void ChatPage::retranslate(Language newLanguage)
{
    msgInput->setPlaceholderText(pick(Texts::messagePlaceholder, newLanguage));
    language_ = newLanguage;
    session_.outbox().setLanguage(language_);
    MessageText::setMenuLanguage(language_);
    msgInput->setAccessibleName(pick(Texts::a11yMessageField, language_));
    sendButton->setAccessibleName(pick(Texts::a11ySendButton, language_));
    messageList->setAccessibleName(pick(Texts::a11yMessageList, language_));
    loadingOlderRow->setText(pick(Texts::loadingOlderMessages, language_));
    if (serverNotice_)
        serverNotice_->setText(pick(Texts::serverPagePlaceholder, newLanguage));
    trustButton->setAccessibleName(pick(Texts::a11yTrustButton, language_));
    trustButton->setAccessibleDescription(pick(Texts::a11yTrustButtonDescription, language_));
    heldBar->retranslate(language_);
    notSentBar->retranslate(language_);
    offlineBar->retranslate(language_);
    findBar->retranslate(language_);
    if (!openPeer_.isEmpty())
        showTrust();
}

void ChatPage::showChat(const QString& peer)
{
    const bool another = peer != openPeer_;
    switchDraft(peer);
    openPeer_ = peer;
    leaveServerPage();
    centerTitle->setText(peer);
    centerSubtitle_->setText(ChatFormat::chatSubtitle(language_));
    showPicture(peer);
    if (another) {
        closeFind();
        heldBar->hide();
        history_.reset(peer);
        loadingOlder_ = false;
        olderPageArrived_ = false;
        showLoadingRow(false);
    }
    showTrust();
    if (another) {
        storedNotListed_.clear();
        showNotSent();
    }
    // The devices known for the contact are compared with those the service lists now.
    if (another)
        session_.checkContact(peer);
}

void ChatPage::closeChat()
{
    closeFind();
    switchDraft(QString());
    openPeer_.clear();
    history_.reset(QString());
    loadingOlder_ = false;
    olderPageArrived_ = false;
    showLoadingRow(false);
    heldBar->hide();
    notSentBar->hide();
    storedNotListed_.clear();
    trustButton->hide();
    if (verifyDialog_)
        verifyDialog_->close();
}

void ChatPage::showTrust()
{
    const TrustStore::Verification state = session_.verification(openPeer_);
    const TextPair& text = state == TrustStore::Verification::Verified  ? Texts::trustVerifiedButton
                           : state == TrustStore::Verification::Changed ? Texts::trustChangedButton
                                                                        : Texts::trustNotVerifiedButton;
    trustButton->setText(pick(text, language_));
    // Read as its state, then what it does.
    trustButton->setAccessibleName(pick(text, language_) + QStringLiteral(", ")
                                   + pick(Texts::a11yTrustButton, language_));
    trustButton->setProperty("verification", int(state));
    trustButton->style()->unpolish(trustButton);
    trustButton->style()->polish(trustButton);
    trustButton->show();
    centerSubtitle_->setText(state == TrustStore::Verification::Verified
                                 ? QStringLiteral("🔒 ") + pick(Texts::trustVerifiedSubtitle, language_)
                                 : ChatFormat::chatSubtitle(language_));
    if (!session_.heldSend() || TrustStore::key(session_.heldSend()->peer) != TrustStore::key(openPeer_)) {
        heldBar->hide();
        return;
    }
    QStringList changes;
    for (const DeviceTrust::Notice& notice : session_.trust().changesSinceVerified(openPeer_, Clock::now().toUTC()))
        changes.append(DeviceTrust::noticeText(notice, openPeer_, language_));
    heldBar->showFor(openPeer_, changes, language_);
}

void ChatPage::onTrustChanged(const QString& account)
{
    if (openPeer_.isEmpty() || TrustStore::key(account) != TrustStore::key(openPeer_))
        return;
    showTrust();
    // The notices are rows of the history: shown at once, where they belong.
    renderHistory(history_.items());
}

void ChatPage::onSendHeld(const QString& peer)
{
    if (TrustStore::key(peer) != TrustStore::key(openPeer_))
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
    if (openPeer_.isEmpty())
        return nullptr;
    if (verifyDialog_ && verifyDialog_->peer() != openPeer_)
        verifyDialog_->close();
    if (!verifyDialog_) {
        verifyDialog_ = new VerifyDialog(session_, openPeer_, language_, window());
        verifyDialog_->setAttribute(Qt::WA_DeleteOnClose);
        verifyDialog_->setWindowModality(Qt::WindowModal);
        // The latest key lists, so that the number compared is the one of now.
        session_.checkContact(openPeer_);
        api_.fetchMyDeviceKeys();
    }
    verifyDialog_->show();
    verifyDialog_->raise();
    verifyDialog_->activateWindow();
    return verifyDialog_;
}

void ChatPage::showPicture(const QString& name)
{
    if (openPeer_.isEmpty() || serverNotice_ || openPeer_.compare(name, Qt::CaseInsensitive) != 0)
        return;
    const QPixmap picture = pictureOf_ ? pictureOf_(openPeer_) : QPixmap();
    showBadge(ChatFormat::initials(openPeer_),
              picture.isNull() ? picture : CircularAvatar::render(picture, kPeerAvatarSize));
}

void ChatPage::showServerIcon(const QPixmap& icon)
{
    if (serverNotice_ && !icon.isNull())
        showBadge(QString(), icon);
}

void ChatPage::showBadge(const QString& initials, const QPixmap& picture)
{
    const bool shown = !picture.isNull();
    if (peerAvatar_->property("picture").toBool() != shown) {
        peerAvatar_->setProperty("picture", shown);
        // The sheet's rules for a badge with a picture apply from now on.
        peerAvatar_->style()->unpolish(peerAvatar_);
        peerAvatar_->style()->polish(peerAvatar_);
    }
    if (shown)
        peerAvatar_->setPixmap(picture);
    else
        peerAvatar_->setText(initials);
}

void ChatPage::switchDraft(const QString& peer)
{
    if (peer == openPeer_)
        return;
    const QString shown = drafts_.switchTo(openPeer_, msgInput->text(), peer);
    if (shown != msgInput->text())
        msgInput->setText(shown);
    emit draftsChanged();
}

void ChatPage::keepDrafts(bool on)
{
    keepDrafts_ = on;
    if (on) {
        draftTimer_->start();
        return;
    }
    draftTimer_->stop();
    if (!session_.removeDrafts())
        qWarning() << "The draft file could not be removed";
}

void ChatPage::restoreDrafts(const QHash<QString, QString>& kept)
{
    drafts_.restore(kept);
    emit draftsChanged();
}

void ChatPage::writeDrafts()
{
    draftTimer_->stop();
    if (keepDrafts_ && !session_.saveDrafts(drafts_.all(openPeer_, msgInput->text())))
        qWarning() << "The drafts could not be written";
}

void ChatPage::clear()
{
    closeChat();
    drafts_.clear();
    draftTimer_->stop();
    keepDrafts_ = false;
    emit draftsChanged();
    forgetShown();
    waitingItems_ = {};
    followNext_ = false;
    measureTimer_->stop();
    messageList->clear();
    shownRows_.clear();
    realized_.clear();
    unmeasured_.clear();
    msgInput->clear();
    centerTitle->clear();
    centerSubtitle_->clear();
    showBadge(QString(), QPixmap());
    heldBar->hide();
    trustButton->hide();
    if (verifyDialog_)
        verifyDialog_->close();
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
    shownHistory_ = {};
    waiting_ = false;
    history_.reset(QString());
    loadingOlder_ = false;
    olderPageArrived_ = false;
    showLoadingRow(false);
}

void ChatPage::pollHistory()
{
    if (openPeer_.isEmpty())
        return;
    if (history_.peer() != openPeer_)
        history_.reset(openPeer_);
    api_.fetchHistory(openPeer_, history_.nextPoll());
}

void ChatPage::onHistoryLoaded(const QString& peer, const QJsonArray& items)
{
    HistoryAnswer whole;
    whole.items = items;
    onHistoryAnswered(peer, whole);
}

void ChatPage::onHistoryAnswered(const QString& peer, const HistoryAnswer& answer)
{
    if (!ChatCore::historyReplyApplies(peer, openPeer_))
        return;
    if (history_.peer() != openPeer_)
        history_.reset(openPeer_);
    olderPageArrived_ = olderPageArrived_ || answer.query.before > 0;
    const HistoryWindow::Change change = history_.take(answer);
    // A message committed late below the newest: what is held is read again.
    if (change == HistoryWindow::Change::Gap)
        api_.fetchHistory(openPeer_, history_.nextPoll());
    if (change != HistoryWindow::Change::None || shownHistory_.peer != openPeer_)
        renderHistory(history_.items());
    olderPageShown();
}

void ChatPage::olderPageShown()
{
    // A page whose envelopes are still being opened is not in the list yet:
    // the next is asked for once it is, from where the view is then.
    if (olderPageArrived_ && !waiting_) {
        olderPageArrived_ = false;
        loadingOlder_ = false;
        showLoadingRow(false);
    }
    loadOlderWhenNearTheTop();
}

bool ChatPage::showsNewest() const
{
    const QScrollBar* bar = messageList->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void ChatPage::onHistoryFailed()
{
    olderPageArrived_ = false;
    loadingOlder_ = false;
    showLoadingRow(false);
}

void ChatPage::loadOlderWhenNearTheTop()
{
    if (loadingOlder_ || changingRows_ || openPeer_.isEmpty() || serverNotice_)
        return;
    const std::optional<HistoryQuery> page = history_.olderPage();
    if (!page)
        return;
    // Finding searches every message: the older pages come one after another while the bar is open.
    const QModelIndex top = messageList->indexAt(QPoint(0, 0));
    if (!findBar->isVisible() && messageList->count() > 0 && top.isValid() && top.row() >= kOlderPageAheadRows)
        return;
    loadingOlder_ = true;
    showLoadingRow(true);
    api_.fetchHistory(openPeer_, *page);
}

void ChatPage::showLoadingRow(bool shown)
{
    if (loadingOlderRow->isVisibleTo(this) == shown)
        return;
    // The list gives the row its height at the top, or takes it back: the
    // rows scroll by as much, so that none moves on the screen.
    QScrollBar* bar = messageList->verticalScrollBar();
    const int before = messageList->viewport()->mapTo(this, QPoint(0, 0)).y();
    loadingOlderRow->setVisible(shown);
    if (QLayout* own = layout(); own && isVisible())
        own->activate();
    const int moved = messageList->viewport()->mapTo(this, QPoint(0, 0)).y() - before;
    if (moved != 0)
        bar->setValue(bar->value() + moved);
}

void ChatPage::renderHistory(const QJsonArray& listed)
{
    const QDateTime now = Clock::now();
    // The messages on their way follow the history, as they will be stored.
    const QList<Outbox::Entry> pending = session_.outbox().entries(openPeer_);
    const QJsonArray items = OutboxRows::withPending(listed, storedNotListed_, pending, session_.username());
    ChatCore::ViewInputs inputs{openPeer_, items,      session_.username(),        session_.deviceId(),
                                language_, now.date(), session_.trustGeneration(), clock_};
    // Shown once as pending, their states can change with the same items.
    if (!items.isEmpty() && inputs == shownHistory_ && pending.isEmpty())
        return;
    if (session_.unopenedCount(items) > kOpenedInline) {
        // The rows come when the envelopes are open; a newer reply replaces this one.
        waiting_ = true;
        waitingPeer_ = openPeer_;
        waitingItems_ = listed;
        session_.openInBackground(items);
        return;
    }
    waiting_ = false;
    // Another conversation, or the first rows of this one: start at the newest.
    const bool follow = shownHistory_.peer != openPeer_ || shownRows_.isEmpty() || followNext_;
    // New messages of others in the conversation already shown are announced once.
    const bool sameConversation = shownHistory_.peer == openPeer_ && !shownRows_.isEmpty();
    shownHistory_ = std::move(inputs);
    followNext_ = false;
    QList<ChatCore::HistoryRow> rows = session_.historyRows(openPeer_, items, now, language_, clock_);
    OutboxRows::markPending(rows, pending, language_);
    if (rows.isEmpty()) {
        clearRows();
        return;
    }
    const QList<ChatCore::HistoryRow> before = shownRows_;
    applyRows(rows, follow);
    if (sameConversation)
        announce(ChatAccess::newMessagesAnnouncement(before, shownRows_, language_));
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
    measureTimer_->stop();
    messageList->clear();
    shownRows_.clear();
    realized_.clear();
    unmeasured_.clear();
}

void ChatPage::onEnvelopesOpened()
{
    if (!waiting_)
        return;
    waiting_ = false;
    // Replies for another conversation never got here; this one may be old.
    if (waitingPeer_ == openPeer_)
        renderHistory(std::exchange(waitingItems_, {}));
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

    const ChatCore::RowChange change = ChatCore::rowChange(shownRows_, rows);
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
    changingRows_ = true;
    for (qsizetype i = 0; i < change.removed; ++i) {
        QListWidgetItem* item = messageList->takeItem(first);
        realized_.remove(item);
        unmeasured_.remove(item);
        delete item;
    }
    const QList<QSize> sizes = sizesNow(rows, first, int(change.inserted), follow);
    for (qsizetype i = 0; i < change.inserted; ++i) {
        const int at = first + int(i);
        auto* item = new QListWidgetItem;
        item->setFlags(Qt::NoItemFlags);
        item->setData(Qt::AccessibleTextRole, ChatAccess::historyText(rows.at(at)));
        QSize size = sizes.at(i);
        if (!size.isValid()) {
            size = QSize(0, kProvisionalRowHeight);
            unmeasured_.insert(item);
        }
        item->setSizeHint(size);
        messageList->insertItem(at, item);
    }
    shownRows_ = rows;
    changingRows_ = false;

    if (follow || atBottom) {
        messageList->scrollToBottom();
    } else {
        keepInPlace(anchor);
    }
    realizeVisibleRows();
    if (!unmeasured_.isEmpty())
        measureTimer_->start();
    if (findBar->isVisible())
        runFind(true);
}

QList<QSize> ChatPage::sizesNow(const QList<ChatCore::HistoryRow>& rows, int first, int count, bool follow)
{
    // A short history is measured at once, but where the view follows the
    // newest (a conversation opening) only as far up as the view reaches:
    // the rows above it are measured a few per turn, so that opening never
    // holds the window for all of them. A longer history measures only what
    // it knows already. An invalid size waits for its turn.
    const bool shortList = rows.size() <= kAlwaysRealizedRows;
    const int reach = messageList->viewport()->height();
    QList<QSize> sizes(count);
    int covered = 0;
    for (int i = count - 1; i >= 0; --i) {
        const ChatCore::HistoryRow& row = rows.at(first + i);
        const bool now = shortList && (!follow || covered < reach);
        sizes[i] = now ? measure_->sizeHint(row) : measure_->knownSizeHint(row);
        if (sizes.at(i).isValid())
            covered += sizes.at(i).height();
    }
    return sizes;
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
    if (width == measure_->width())
        return;
    measure_->setLayoutWidth(width);
    measureAllAgain();
}

void ChatPage::setDensity(ChatLayout::Density density)
{
    if (density == measure_->density())
        return;
    measure_->setDensity(density);
    measureAllAgain();
}

void ChatPage::setClockStyle(ChatFormat::ClockStyle clock)
{
    if (clock == clock_)
        return;
    clock_ = clock;
    // The rows whose time text changes are built again; the others stay.
    const QJsonArray shown = shownHistory_.items;
    if (!openPeer_.isEmpty() && !shown.isEmpty())
        renderHistory(shown);
}

void ChatPage::measureAllAgain()
{
    if (serverNotice_ || messageList->count() == 0)
        return;
    QScrollBar* bar = messageList->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    const ViewAnchor anchor = anchorAt(messageList->itemAt(0, 0));
    // Every row waits for its size at the new width, with the old one meanwhile.
    for (QListWidgetItem* item : std::as_const(realized_))
        messageList->removeItemWidget(item);
    realized_.clear();
    for (int row = 0; row < messageList->count(); ++row)
        unmeasured_.insert(messageList->item(row));
    changingRows_ = true;
    const auto [from, to] = rowsNearTheView();
    for (int row = from; row <= to; ++row) {
        QListWidgetItem* item = messageList->item(row);
        unmeasured_.remove(item);
        item->setSizeHint(measure_->sizeHint(shownRows_.at(row)));
    }
    changingRows_ = false;
    if (atBottom)
        messageList->scrollToBottom();
    else
        keepInPlace(anchor);
    realizeVisibleRows();
    if (!unmeasured_.isEmpty())
        measureTimer_->start();
}

void ChatPage::measureSomeRows()
{
    if (unmeasured_.isEmpty()) {
        measureTimer_->stop();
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
        if (!unmeasured_.remove(item))
            return;
        item->setSizeHint(measure_->sizeHint(shownRows_.at(row)));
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
    if (unmeasured_.isEmpty()) {
        measureTimer_->stop();
        emit rowsSettled();
    }
}

void ChatPage::realizeVisibleRows()
{
    const int count = messageList->count();
    // The server page's placeholder is no history row.
    if (count == 0 || changingRows_ || serverNotice_)
        return;
    const auto [from, to] = rowsNearTheView();
    for (auto it = realized_.begin(); it != realized_.end();) {
        const int row = messageList->row(*it);
        if (row < from || row > to) {
            messageList->removeItemWidget(*it);
            it = realized_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = from; row <= to; ++row) {
        QListWidgetItem* item = messageList->item(row);
        if (realized_.contains(item) || unmeasured_.contains(item))
            continue;
        // Built where the list puts it: moved there from elsewhere, the row
        // would be styled a second time.
        messageList->setItemWidget(item, ChatRows::historyRow(shownRows_.at(row), messageList->viewport(),
                                                              measure_->width(), measure_->density()));
        realized_.insert(item);
        if (!findMatches_.isEmpty())
            markRow(row);
    }
}

// --- finding in the conversation ----------------------------------------------------

void ChatPage::openFind()
{
    if (openPeer_.isEmpty() || serverNotice_)
        return;
    if (!findBar->isVisible()) {
        const QScrollBar* bar = messageList->verticalScrollBar();
        findReturn_.atBottom = bar->value() >= bar->maximum();
        const QListWidgetItem* top = messageList->itemAt(0, 0);
        findReturn_.topRow = top ? messageList->row(top) : -1;
        findReturn_.topOffset = top ? messageList->visualItemRect(top).top() : 0;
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
    findMatches_.clear();
    findCurrent_ = -1;
    markBuiltRows();
    if (findReturn_.atBottom) {
        messageList->scrollToBottom();
    } else if (findReturn_.topRow >= 0 && findReturn_.topRow < messageList->count()) {
        QListWidgetItem* item = messageList->item(findReturn_.topRow);
        keepInPlace(ViewAnchor{item, findReturn_.topOffset});
    }
    realizeVisibleRows();
    msgInput->setFocus();
}

void ChatPage::runFind(bool keepCurrent)
{
    QStringList texts;
    texts.reserve(shownRows_.size());
    for (const ChatCore::HistoryRow& row : std::as_const(shownRows_))
        texts.append(row.kind == ChatCore::HistoryRow::Kind::Message ? row.message.entry.text : QString());
    // The match gone to is found again by its message's text and place, wherever the row went.
    const bool had = keepCurrent && findCurrent_ >= 0 && findCurrent_ < findMatches_.size();
    const QString currentText = had ? findCurrentText_ : QString();
    const int currentStart = had ? findMatches_.at(findCurrent_).start : -1;
    findMatches_ = FindText::find(texts, findBar->findInput->text());
    findCurrent_ = findMatches_.isEmpty() ? -1 : int(findMatches_.size()) - 1;
    for (int i = 0; had && i < findMatches_.size(); ++i) {
        if (findMatches_.at(i).start == currentStart && texts.at(findMatches_.at(i).message) == currentText)
            findCurrent_ = i;
    }
    findCurrentText_ = findCurrent_ >= 0 ? texts.at(findMatches_.at(findCurrent_).message) : QString();
    findBar->showCount(findCurrent_ + 1, int(findMatches_.size()));
    markBuiltRows();
    if (!keepCurrent)
        goToCurrentMatch();
}

void ChatPage::stepFind(int step)
{
    if (findMatches_.isEmpty())
        return;
    const int count = int(findMatches_.size());
    findCurrent_ = ((findCurrent_ + step) % count + count) % count;
    findCurrentText_ = shownRows_.at(findMatches_.at(findCurrent_).message).message.entry.text;
    findBar->showCount(findCurrent_ + 1, count);
    markBuiltRows();
    goToCurrentMatch();
}

void ChatPage::goToCurrentMatch()
{
    if (findCurrent_ < 0)
        return;
    QListWidgetItem* item = messageList->item(findMatches_.at(findCurrent_).message);
    if (!item)
        return;
    messageList->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    realizeVisibleRows();
}

void ChatPage::markRow(int row)
{
    QWidget* widget = messageList->itemWidget(messageList->item(row));
    auto* text = widget ? widget->findChild<MessageText*>(QStringLiteral("messageText")) : nullptr;
    if (!text || shownRows_.at(row).kind != ChatCore::HistoryRow::Kind::Message)
        return;
    QList<MessageText::Mark> marks;
    int current = -1;
    for (int i = 0; i < findMatches_.size(); ++i) {
        const FindText::Match& match = findMatches_.at(i);
        if (match.message != row)
            continue;
        if (i == findCurrent_)
            current = int(marks.size());
        marks.append(MessageText::Mark{match.start, match.length});
    }
    if (!marks.isEmpty() || text->markCount() > 0)
        text->setMarks(marks, current);
}

void ChatPage::markBuiltRows()
{
    for (QListWidgetItem* item : std::as_const(realized_))
        markRow(messageList->row(item));
}

void ChatPage::changeEvent(QEvent* event)
{
    // Another sheet may bring other fonts: rows measured from now on are measured anew.
    if (event->type() == QEvent::StyleChange)
        measure_->forget();
    QWidget::changeEvent(event);
}

void ChatPage::onSendClicked()
{
    // The outbox has it from here (shown as pending at once): the field is free for the next.
    if (session_.startSend(openPeer_, msgInput->text())) {
        followNext_ = true;
        msgInput->clear();
    }
}

void ChatPage::onOutboxChanged(const QString& peer)
{
    if (openPeer_.isEmpty() || TrustStore::key(peer) != TrustStore::key(openPeer_))
        return;
    renderHistory(history_.items());
    showNotSent();
}

void ChatPage::onOutboxStored(const QString& peer, const QJsonObject& message)
{
    if (openPeer_.isEmpty() || TrustStore::key(peer) != TrustStore::key(openPeer_))
        return;
    // Shown as the service lists it until the next history has it: no gap, no copy.
    QJsonObject listed = message;
    listed.insert(QStringLiteral("from"), session_.username());
    listed.insert(QStringLiteral("to"), peer);
    storedNotListed_.append(listed);
    followNext_ = true;
    pollHistory();
}

void ChatPage::showNotSent()
{
    for (const Outbox::Entry& entry : session_.outbox().entries(openPeer_)) {
        if (entry.state == Outbox::State::NotSent) {
            notSentBar->showFor(entry.clientMessageId, entry.reason, language_);
            return;
        }
    }
    notSentBar->hide();
}

void ChatPage::onMessageSent()
{
    // The text sent goes, wherever it waits; a field edited since keeps its text.
    if (drafts_.sent(openPeer_, msgInput->text()))
        msgInput->clear();
    emit draftsChanged();
    if (keepDrafts_)
        draftTimer_->start();
    // Whoever just sent wants to see the message arrive.
    followNext_ = true;
    pollHistory();
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == messageList->viewport() && event->type() == QEvent::Resize) {
        widthTimer_->start();
    }
    if (watched == msgInput && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (ChatCore::messageKey(key->key(), key->modifiers(), sendWithEnter_)) {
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
    centerSubtitle_->setText(pick(Texts::serverSubtitle, language_));
    showBadge(initial, QPixmap());

    clearRows();
    auto* holder = new QWidget(messageList);
    holder->setObjectName(QStringLiteral("serverPlaceholderRow"));
    auto* holderLayout = new QVBoxLayout(holder);
    serverNotice_ = makeLabel(pick(Texts::serverPagePlaceholder, language_), "serverPlaceholder", holder);
    serverNotice_->setAlignment(Qt::AlignCenter);
    serverNotice_->setWordWrap(true);
    holderLayout->addWidget(serverNotice_);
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
    if (serverNotice_) {
        serverNotice_.clear();
        clearRows();
    }
}

void ChatPage::setInputEnabled(bool enabled)
{
    msgInput->setEnabled(enabled);
    sendButton->setEnabled(enabled);
}
