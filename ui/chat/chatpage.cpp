// The chat page: header, history and the input row.
#include "ui/chat/chatpage.h"

#include "api/apiclient.h"
#include "chat/bidisafe.h"
#include "chat/chataccess.h"
#include "chat/chatformat.h"
#include "chat/chatsession.h"
#include "chat/messagelimit.h"
#include "chat/outboxrows.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/findbar.h"
#include "ui/chat/findcontroller.h"
#include "ui/chat/heldsendbar.h"
#include "ui/chat/historyview.h"
#include "ui/chat/messagefield.h"
#include "ui/chat/notsentbar.h"
#include "ui/chat/offlinebar.h"
#include "ui/chat/verifydialog.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/clock.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/widgetbuild.h"

#include <QAccessible>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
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

    messageList = new HistoryView(this);
    messageList->setObjectName(QStringLiteral("messageList"));
    messageList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(messageList, &HistoryView::rowsSettled, this, &ChatPage::rowsSettled);
    find_ = new FindController(*findBar, *messageList, this);
    connect(findBar, &FindBar::closeRequested, this, &ChatPage::closeFind);
    // A row of its own above the history while an older page is on its way,
    // never over the rows being read.
    loadingOlderRow = makeLabel(QString(), "loadingOlderRow", this);
    loadingOlderRow->setAlignment(Qt::AlignCenter);
    loadingOlderRow->hide();
    messageList->setLoadingRow(loadingOlderRow);
    layout->addWidget(loadingOlderRow);
    layout->addWidget(messageList, 1);
    serverPlaceholderRow = new QWidget(this);
    serverPlaceholderRow->setObjectName(QStringLiteral("serverPlaceholderRow"));
    serverPlaceholderRow->setAttribute(Qt::WA_StyledBackground);
    auto* placeholderLayout = new QVBoxLayout(serverPlaceholderRow);
    serverNotice_ = makeLabel(QString(), "serverPlaceholder", serverPlaceholderRow);
    serverNotice_->setAlignment(Qt::AlignCenter);
    serverNotice_->setWordWrap(true);
    placeholderLayout->addWidget(serverNotice_);
    serverPlaceholderRow->hide();
    layout->addWidget(serverPlaceholderRow, 1);
    liveAnnouncer = makeLabel(QString(), "liveAnnouncer", this);
    liveAnnouncer->setFixedHeight(0);
    layout->addWidget(liveAnnouncer);
    draftTimer_ = new QTimer(this);
    draftTimer_->setSingleShot(true);
    draftTimer_->setInterval(kDraftWriteDelayMs);
    connect(draftTimer_, &QTimer::timeout, this, &ChatPage::writeDrafts);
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
        session_.sendAnyway(openPeer_);
    });
    connect(heldBar, &HeldSendBar::verifyAgainClicked, this, &ChatPage::openVerifyDialog);
    connect(&session_, &ChatSession::trustChanged, this, &ChatPage::onTrustChanged);
    connect(&session_, &ChatSession::sendHeld, this, &ChatPage::onSendHeld);
    notSentBar = new NotSentBar(this);
    layout->addWidget(notSentBar);
    connect(notSentBar, &NotSentBar::retryClicked, this, [this](const QString& id) { session_.outbox().retry(id); });
    connect(notSentBar, &NotSentBar::deleteClicked, this, [this](const QString& id) { session_.outbox().remove(id); });
    connect(notSentBar, &NotSentBar::editClicked, this, &ChatPage::editNotSent);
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
    // keys of a send it started through the session (whose outbox posts it).
    connect(&api_, &ApiClient::historyLoaded, this, &ChatPage::onHistoryLoaded);
    connect(&api_, &ApiClient::historyAnswered, this, &ChatPage::onHistoryAnswered);
    connect(&api_, &ApiClient::historyFailed, this, [this] { onHistoryFailed(); });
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
    messageList->setMenuLanguage(language_);
    msgInput->setAccessibleName(pick(Texts::a11yMessageField, language_));
    sendButton->setAccessibleName(pick(Texts::a11ySendButton, language_));
    messageList->setAccessibleName(pick(Texts::a11yMessageList, language_));
    loadingOlderRow->setText(pick(Texts::loadingOlderMessages, language_));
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
    centerTitle->setText(BidiSafe::shown(peer));
    centerSubtitle_->setText(ChatFormat::chatSubtitle(language_));
    showPicture(peer);
    if (another) {
        closeFind();
        heldBar->hide();
        history_.reset(peer);
        loadingOlder_ = false;
        olderPageArrived_ = false;
        messageList->showLoadingRow(false);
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
    messageList->showLoadingRow(false);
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
    const qsizetype held = session_.heldSends(openPeer_).size();
    heldBar->showFor(openPeer_,
                     held > 0 ? session_.trust().changesSinceVerified(openPeer_, Clock::now().toUTC())
                              : QList<DeviceTrust::HeldChange>(),
                     int(held), language_);
    showNotSent();
}

void ChatPage::onTrustChanged(const QString& account)
{
    // The account's own devices are the other half of every verification.
    if (!openPeer_.isEmpty() && TrustStore::key(account) == TrustStore::key(session_.username())
        && TrustStore::key(account) != TrustStore::key(openPeer_)) {
        showTrust();
        return;
    }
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
    QPointer<HistoryView> list = messageList;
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
    if (openPeer_.isEmpty() || serverPage_ || openPeer_.compare(name, Qt::CaseInsensitive) != 0)
        return;
    const QPixmap picture = pictureOf_ ? pictureOf_(openPeer_) : QPixmap();
    showBadge(ChatFormat::initials(openPeer_),
              picture.isNull() ? picture : CircularAvatar::render(picture, kPeerAvatarSize));
}

void ChatPage::showServerIcon(const QPixmap& icon)
{
    if (serverPage_ && !icon.isNull())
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
    messageList->clearRows();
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
    messageList->showLoadingRow(false);
}

void ChatPage::pollHistory()
{
    if (openPeer_.isEmpty())
        return;
    if (history_.peer() != openPeer_)
        history_.reset(openPeer_);
    api_.fetchHistory(openPeer_, history_.nextPoll());
    askPicture();
}

void ChatPage::askPicture()
{
    // The source asks about the picture of the one being read when it is due;
    // a new one comes back through showPicture.
    if (pictureOf_ && !openPeer_.isEmpty())
        pictureOf_(openPeer_);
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
        messageList->showLoadingRow(false);
    }
    loadOlderWhenNearTheTop();
}

bool ChatPage::showsNewest() const { return messageList->showsNewest(); }

void ChatPage::onHistoryFailed()
{
    olderPageArrived_ = false;
    loadingOlder_ = false;
    messageList->showLoadingRow(false);
}

void ChatPage::loadOlderWhenNearTheTop()
{
    if (loadingOlder_ || messageList->changingRows() || openPeer_.isEmpty() || serverPage_)
        return;
    const std::optional<HistoryQuery> page = history_.olderPage();
    if (!page)
        return;
    // Finding searches every message: the older pages come one after another while the bar is open.
    const QModelIndex top = messageList->indexAt(QPoint(0, 0));
    if (!find_->isOpen() && messageList->count() > 0 && top.isValid() && top.row() >= kOlderPageAheadRows)
        return;
    loadingOlder_ = true;
    messageList->showLoadingRow(true);
    api_.fetchHistory(openPeer_, *page);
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
    const QList<ChatCore::HistoryRow>& shownRows = messageList->rows().rows();
    const bool follow = shownHistory_.peer != openPeer_ || shownRows.isEmpty() || followNext_;
    // New messages of others in the conversation already shown are announced once.
    const bool sameConversation = shownHistory_.peer == openPeer_ && !shownRows.isEmpty();
    shownHistory_ = std::move(inputs);
    followNext_ = false;
    // What follows the listed history is this installation's own: stored since, or on its way.
    QList<ChatCore::HistoryRow> rows = session_.historyRows(openPeer_, items, now, language_, clock_, listed.size());
    OutboxRows::markPending(rows, pending, language_);
    if (rows.isEmpty()) {
        clearRows();
        return;
    }
    const QList<ChatCore::HistoryRow> before = shownRows;
    messageList->setRows(rows, follow ? HistoryView::Placement::Newest : HistoryView::Placement::KeepPlace);
    find_->rowsChanged();
    if (sameConversation)
        announce(ChatAccess::newMessagesAnnouncement(before, messageList->rows().rows(), language_));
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

void ChatPage::clearRows() { messageList->clearRows(); }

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

bool ChatPage::rowsAreSettled() const { return messageList->rowsAreSettled(); }

void ChatPage::setDensity(ChatLayout::Density density) { messageList->setDensity(density); }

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

// --- finding in the conversation ----------------------------------------------------

void ChatPage::openFind()
{
    if (openPeer_.isEmpty() || serverPage_)
        return;
    find_->open();
    loadOlderWhenNearTheTop();
}

void ChatPage::closeFind()
{
    if (find_->close())
        msgInput->setFocus();
}

void ChatPage::changeEvent(QEvent* event)
{
    // Another sheet may bring other fonts: rows measured from now on are measured anew.
    if (event->type() == QEvent::StyleChange)
        messageList->painter().forget();
    QWidget::changeEvent(event);
}

void ChatPage::onSendClicked()
{
    // Refused here, before the service would: the text stays for the writer to shorten.
    if (const std::optional<QString> refusal = MessageLimit::refusal(ChatCore::sendText(msgInput->text()), language_)) {
        MessageBoxes::warning(this, *refusal);
        msgInput->setFocus();
        return;
    }
    // The outbox has it from here (shown as pending at once): the field is free for the next.
    if (session_.startSend(openPeer_, msgInput->text())) {
        followNext_ = true;
        msgInput->clear();
    }
}

void ChatPage::editNotSent(const QString& clientMessageId)
{
    QString text;
    for (const Outbox::Entry& entry : session_.outbox().entries(openPeer_)) {
        if (entry.clientMessageId == clientMessageId)
            text = entry.text;
    }
    if (text.isEmpty())
        return;
    // What is being written stays: the message goes in front of it.
    const QString written = msgInput->text();
    msgInput->setText(written.trimmed().isEmpty() ? text : text + QLatin1Char('\n') + written);
    session_.outbox().remove(clientMessageId);
    msgInput->setFocus();
}

void ChatPage::onOutboxChanged(const QString& peer)
{
    if (openPeer_.isEmpty() || TrustStore::key(peer) != TrustStore::key(openPeer_))
        return;
    renderHistory(history_.items());
    // The held bar counts the messages still held; the not-sent bar shows the others.
    showTrust();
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
    // Messages held for the verification have the held bar, one for all of them.
    QStringList held;
    if (!heldBar->isHidden()) {
        for (const ChatSession::HeldSend& send : session_.heldSends(openPeer_))
            held.append(send.clientMessageId);
    }
    for (const Outbox::Entry& entry : session_.outbox().entries(openPeer_)) {
        if (entry.state == Outbox::State::NotSent && !held.contains(entry.clientMessageId)) {
            const NotSentBar::Mend mend = entry.mendable         ? NotSentBar::Mend::Retry
                                          : entry.text.isEmpty() ? NotSentBar::Mend::None
                                                                 : NotSentBar::Mend::Edit;
            notSentBar->showFor(entry.clientMessageId, entry.reason, mend, language_);
            return;
        }
    }
    notSentBar->hide();
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event)
{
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
    serverPage_ = true;
    messageList->hide();
    serverPlaceholderRow->show();
}

void ChatPage::leaveServerPage()
{
    setInputEnabled(true);
    // The placeholder does not stay under a person's name until the history arrives.
    if (serverPage_) {
        serverPage_ = false;
        serverPlaceholderRow->hide();
        messageList->show();
        clearRows();
    }
}

void ChatPage::setInputEnabled(bool enabled)
{
    msgInput->setEnabled(enabled);
    sendButton->setEnabled(enabled);
}
