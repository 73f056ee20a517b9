// The sidebar's conversation list, changed where a reply differs, and the user search.
#include "ui/chat/chatsidebar.h"

#include "api/apiclient.h"
#include "chat/chataccess.h"
#include "chat/chatsession.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/chatrows.h"
#include "ui/shell/clock.h"
#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kSidebarWidth = 260;
constexpr int kHeaderHeight = 56;
constexpr int kAddDmSize = 28;
constexpr int kSearchHeight = 34;
constexpr int kSearchResultsMaxHeight = 180;
} // namespace

using WidgetBuild::makeLabel;

// Stacks the header, the search field, the results and the conversation list in one column. The
// client and the session are kept as references, so both must outlive the sidebar. The title, the
// placeholder and the accessible names stay empty until retranslate is called.
ChatSidebar::ChatSidebar(ApiClient& client, const ChatSession& chatSession, QWidget* parent)
    : QWidget(parent), api_(client), session_(chatSession)
{
    setObjectName(QStringLiteral("leftSidebar"));
    // A widget class of its own paints the sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kSidebarWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("sideHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 12, 0);
    headerLayout->setSpacing(10);
    sidebarTitle_ = makeLabel(QString(), "sidebarTitle", header);
    headerLayout->addWidget(sidebarTitle_);
    headerLayout->addStretch();
    addDmBtn_ = new QPushButton(QStringLiteral("+"), header);
    addDmBtn_->setObjectName(QStringLiteral("addDmBtn"));
    addDmBtn_->setFixedSize(kAddDmSize, kAddDmSize);
    headerLayout->addWidget(addDmBtn_);
    column_->addWidget(header);

    auto* searchWrap = new QWidget(this);
    searchWrap->setObjectName(QStringLiteral("searchWrap"));
    auto* searchLayout = new QHBoxLayout(searchWrap);
    searchLayout->setContentsMargins(12, 6, 12, 10);
    sideSearch = new QLineEdit(searchWrap);
    sideSearch->setObjectName(QStringLiteral("sideSearch"));
    sideSearch->setFixedHeight(kSearchHeight);
    searchLayout->addWidget(sideSearch);
    column_->addWidget(searchWrap);

    searchResults = new QListWidget(this);
    searchResults->setObjectName(QStringLiteral("searchResults"));
    searchResults->setMaximumHeight(kSearchResultsMaxHeight);
    // A hidden widget takes no room in the layout, so the list sits right under the search field
    // until onSearchLoaded has something to show.
    searchResults->hide();
    column_->addWidget(searchResults);

    dmList = new QListWidget(this);
    dmList->setObjectName(QStringLiteral("dmList"));
    // The stretch gives this list the height the other parts leave; a footer added later goes
    // below it.
    column_->addWidget(dmList, 1);

    connect(addDmBtn_, &QPushButton::clicked, this, &ChatSidebar::onAddDmClicked);
    connect(sideSearch, &QLineEdit::textChanged, this, &ChatSidebar::onSearchTextChanged);
    connect(sideSearch, &QLineEdit::returnPressed, this, &ChatSidebar::onSearchClicked);
    connect(dmList, &QListWidget::itemClicked, this, &ChatSidebar::onDmItemClicked);
    connect(searchResults, &QListWidget::itemClicked, this, &ChatSidebar::onSearchResultClicked);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it. The three widgets then pass their events through eventFilter before handling
    // them.
    for (QWidget* watched :
         {static_cast<QWidget*>(sideSearch), static_cast<QWidget*>(searchResults), static_cast<QWidget*>(dmList)})
        watched->installEventFilter(this);

    // The replies to the requests this sidebar makes.
    connect(&api_, &ApiClient::conversationsLoaded, this, &ChatSidebar::onConversationsLoaded);
    // The list keeps what it had; the window says it is offline.
    connect(&api_, &ApiClient::conversationsFailed, this,
            [this](int status, const QString&) { emit pollFailed(status); });
    connect(&api_, &ApiClient::searchLoaded, this, &ChatSidebar::onSearchLoaded);
    // What is known of the devices changed: the previews are checked again,
    // once for the changes of one turn of the event loop.
    recheck_ = new QTimer(this);
    recheck_->setSingleShot(true);
    // Zero means the next turn of the event loop. Starting a timer that is already running only
    // restarts it, so five signals in a row still end in one recheckPreviews.
    recheck_->setInterval(0);
    connect(recheck_, &QTimer::timeout, this, &ChatSidebar::recheckPreviews);
    connect(&session_, &ChatSession::trustChanged, recheck_, qOverload<>(&QTimer::start));
    connect(&session_, &ChatSession::ownDeviceListChanged, recheck_, qOverload<>(&QTimer::start));
}

ChatSidebar::~ChatSidebar() = default;

void ChatSidebar::refresh() { api_.fetchConversations(); }

// The conversation rows are not rewritten here. The language is among the inputs
// onConversationsLoaded compares, so the next reply rebuilds them even if it brings the same
// conversations.
void ChatSidebar::retranslate(Language newLanguage)
{
    language_ = newLanguage;
    sidebarTitle_->setText(pick(Texts::sidebarTitle, language_));
    sideSearch->setPlaceholderText(pick(Texts::searchPlaceholder, language_));
    sideSearch->setAccessibleName(pick(Texts::a11ySearchField, language_));
    sideSearch->setAccessibleDescription(pick(Texts::searchPlaceholder, language_));
    addDmBtn_->setAccessibleName(pick(Texts::a11yNewConversation, language_));
    searchResults->setAccessibleName(pick(Texts::a11ySearchResults, language_));
    dmList->setAccessibleName(pick(Texts::a11yConversationList, language_));
}

void ChatSidebar::addFooter(QWidget* footer) { column_->addWidget(footer); }

// The rows stay on screen; just the record of their inputs goes. Until the next reply,
// recheckPreviews and setClockStyle find no items and do nothing.
void ChatSidebar::forgetShown() { shownConversations_ = {}; }

void ChatSidebar::clear()
{
    forgetShown();
    openPeer_.clear();
    // The list and both row copies are emptied together. A leftover shownRows_ would make
    // applyRows take rows for shown that are gone, and a leftover listedRows_ would let showUnread
    // bring them back.
    dmList->clear();
    listedRows_.clear();
    shownRows_.clear();
    sideSearch->clear();
    searchResults->clear();
    searchResults->hide();
}

// The peer may have no row yet, as with a conversation just opened from the search. The name is
// remembered, and applyRows selects the row once it is listed.
void ChatSidebar::markOpen(const QString& peer)
{
    openPeer_ = peer;
    selectOpenRow();
}

void ChatSidebar::selectOpenRow()
{
    for (int i = 0; i < dmList->count(); ++i) {
        QListWidgetItem* item = dmList->item(i);
        if (!openPeer_.isEmpty() && item->data(Qt::UserRole).toString() == openPeer_) {
            dmList->setCurrentItem(item);
            return;
        }
    }
    dmList->clearSelection();
}

void ChatSidebar::onConversationsLoaded(const QJsonArray& items)
{
    // Emitted before the comparison below, so a reply that changes nothing still counts as an
    // answer.
    emit pollAnswered();
    // Read once, so the date compared and the times written in the rows belong to the same moment.
    const QDateTime now = Clock::now();
    ChatCore::ViewInputs inputs{QString(), items,      session_.username(),        session_.deviceId(),
                                language_, now.date(), session_.trustGeneration(), clock_};
    // The date is one of the inputs: the same reply at 23:59 and at 00:01 differs, and the rows
    // are written anew. An empty reply is never skipped, so it goes on to applyRows and removes
    // the rows still shown.
    if (!items.isEmpty() && inputs == shownConversations_)
        return;
    shownConversations_ = std::move(inputs);
    // Only the rows that differ from those shown are built again; previews of
    // envelopes opened before come from the session's memory.
    listedRows_ = session_.conversationRows(items, now, language_, clock_);
    applyRows(withUnread(listedRows_));
}

void ChatSidebar::recheckPreviews()
{
    if (shownConversations_.items.isEmpty() || shownConversations_.trust == session_.trustGeneration())
        return;
    // Stored before the rebuild, so another start of the timer under the same generation returns
    // at the check above.
    shownConversations_.trust = session_.trustGeneration();
    listedRows_ = session_.conversationRows(shownConversations_.items, Clock::now(), language_, clock_);
    applyRows(withUnread(listedRows_));
}

// Works on its own copy, so listedRows_ stays free of counts and drafts. When a draft is deleted,
// the next pass starts from the session's preview again instead of the old draft.
QList<ChatCore::ConversationRow> ChatSidebar::withUnread(QList<ChatCore::ConversationRow> rows) const
{
    for (ChatCore::ConversationRow& row : rows) {
        if (unreadOf_) {
            row.unread = unreadOf_(row.peer);
            row.unreadText = row.unread > 0 ? pick(Texts::conversationUnread, language_).arg(row.unread) : QString();
        }
        if (draftOf_) {
            // Read before the row is moved from: argument order is unspecified.
            const QString draft = draftOf_(row.peer);
            row = ChatCore::withDraft(std::move(row), draft, language_);
        }
    }
    return rows;
}

// Starts from the rows last listed, so no request is made, and applyRows limits the work to what
// differs.
void ChatSidebar::showUnread() { applyRows(withUnread(listedRows_)); }

void ChatSidebar::showDrafts() { applyRows(withUnread(listedRows_)); }

// Replaces one stretch of rows: it removes change.removed items at change.first, then inserts
// change.inserted new ones there. With first 1, removed 2 and inserted 1, rows 1 and 2 go and one
// new row takes their place. Items and shownRows_ must match one to one, because the next
// comparison and showPicture go by position.
void ChatSidebar::applyRows(const QList<ChatCore::ConversationRow>& rows)
{
    const ChatCore::RowChange change = ChatCore::rowChange(shownRows_, rows);
    // Each removal moves the following row up to this index, so the loop takes the same position
    // every time. takeItem gives up ownership, hence the delete.
    const int first = int(change.first);
    for (qsizetype i = 0; i < change.removed; ++i)
        delete dmList->takeItem(first);
    for (qsizetype i = 0; i < change.inserted; ++i) {
        const ChatCore::ConversationRow& row = rows.at(first + i);
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, row.peer);
        item->setData(Qt::AccessibleTextRole, ChatAccess::conversationText(row));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // The item widget does not set the item's height, so it is given here; it must follow the
        // same density as the widget.
        item->setSizeHint(QSize(0, ChatLayout::metricsOf(density_).conversationRowHeight));
        // The item has to be in the list before it can be given a widget.
        dmList->insertItem(first + int(i), item);
        dmList->setItemWidget(item, rowWidget(row));
    }
    shownRows_ = rows;
    // Removed rows take their selection with them, so the open conversation is selected again.
    selectOpenRow();
}

QWidget* ChatSidebar::rowWidget(const ChatCore::ConversationRow& row)
{
    return ChatRows::conversationRow(row, dmList, pictureOf_ ? pictureOf_(row.peer) : QPixmap(), density_);
}

void ChatSidebar::setDensity(ChatLayout::Density density)
{
    if (density == density_)
        return;
    density_ = density;
    // Every row changes height: the list is built again from the reply it shows.
    const QJsonArray items = shownConversations_.items;
    forgetShown();
    dmList->clear();
    // Cleared along with the list: rows equal to the old ones would otherwise count as still shown
    // and not be inserted again.
    shownRows_.clear();
    if (!items.isEmpty())
        onConversationsLoaded(items);
}

void ChatSidebar::setClockStyle(ChatFormat::ClockStyle clock)
{
    if (clock == clock_)
        return;
    clock_ = clock;
    // Only the rows whose time text changes are built again.
    const QJsonArray shown = shownConversations_.items;
    if (!shown.isEmpty())
        onConversationsLoaded(shown);
}

void ChatSidebar::showPicture(const QString& name)
{
    // The row comparison does not cover pictures, so the widget is replaced directly, and Qt
    // deletes the old one. Case is ignored: "Anna" also finds the row of "anna".
    for (int i = 0; i < shownRows_.size() && i < dmList->count(); ++i) {
        if (shownRows_.at(i).peer.compare(name, Qt::CaseInsensitive) == 0)
            dmList->setItemWidget(dmList->item(i), rowWidget(shownRows_.at(i)));
    }
}

void ChatSidebar::onDmItemClicked(QListWidgetItem* item)
{
    const QString peer = item ? item->data(Qt::UserRole).toString().trimmed() : QString();
    if (!peer.isEmpty())
        emit conversationRequested(peer);
}

void ChatSidebar::onSearchTextChanged(const QString& text)
{
    // While a new search is on its way the earlier results stay; they are emptied here just when
    // the query is not one to search while typing.
    const QString query = ChatCore::searchQuery(text);
    if (!ChatCore::searchesAsYouType(query)) {
        searchResults->clear();
        searchResults->hide();
        return;
    }
    api_.searchUsers(query);
}

// Return has its own rule for which queries are sent, and a query it turns down leaves the results
// as they are.
void ChatSidebar::onSearchClicked()
{
    const QString query = ChatCore::searchQuery(sideSearch->text());
    if (ChatCore::searchesOnReturn(query))
        api_.searchUsers(query);
}

void ChatSidebar::onSearchLoaded(const QJsonArray& users)
{
    searchResults->clear();
    for (const ChatCore::SearchResult& result : ChatCore::searchResults(users)) {
        auto* item = new QListWidgetItem(result.text);
        // The name is kept apart from the text shown, so a click opens the conversation by
        // username however the result is worded.
        item->setData(ChatCore::kSearchUserRole, result.username);
        item->setData(Qt::AccessibleTextRole, result.text);
        searchResults->addItem(item);
    }
    searchResults->setVisible(searchResults->count() > 0);
}

void ChatSidebar::onSearchResultClicked(QListWidgetItem* item)
{
    // Read out before the field is cleared: that runs onSearchTextChanged, which may empty the
    // results and delete this item.
    const QString username = item ? item->data(ChatCore::kSearchUserRole).toString().trimmed() : QString();
    if (username.isEmpty())
        return;
    searchResults->hide();
    sideSearch->clear();
    emit conversationRequested(username);
}

void ChatSidebar::onAddDmClicked()
{
    sideSearch->setFocus();
    sideSearch->clear();
    searchResults->hide();
}

void ChatSidebar::focusSearch()
{
    sideSearch->setFocus(Qt::ShortcutFocusReason);
    // Selected, so that typing replaces the previous query.
    sideSearch->selectAll();
}

QString ChatSidebar::adjacentPeer(int step) const
{
    int open = -1;
    for (int i = 0; i < dmList->count() && open < 0; ++i)
        if (!openPeer_.isEmpty() && dmList->item(i)->data(Qt::UserRole).toString() == openPeer_)
            open = i;
    // With row 1 open, a step of 1 gives row 2; with row 0 open, a step of -1 gives -1 and so an
    // empty string. When the open conversation is not listed, row 0 is taken whatever the step,
    // and an empty list fails the range check below.
    const int target = open < 0 ? 0 : open + step;
    if (target < 0 || target >= dmList->count())
        return {};
    return dmList->item(target)->data(Qt::UserRole).toString();
}

void ChatSidebar::leaveSearch()
{
    searchResults->clear();
    searchResults->hide();
    sideSearch->clear();
    // Last, so that whoever listens finds the search already emptied and hidden.
    emit searchLeft();
}

bool ChatSidebar::eventFilter(QObject* watched, QEvent* event)
{
    // This check must come first: the cast to QKeyEvent below is valid for key events alone.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool opens = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Runs the same handler as a click, and returning true keeps the key from the list itself.
    // Return in the search field is not caught here; it arrives as returnPressed.
    if (watched == dmList && opens && dmList->currentItem()) {
        onDmItemClicked(dmList->currentItem());
        return true;
    }
    if (watched == searchResults && opens && searchResults->currentItem()) {
        onSearchResultClicked(searchResults->currentItem());
        return true;
    }
    if ((watched == sideSearch || watched == searchResults) && key == Qt::Key_Escape) {
        leaveSearch();
        return true;
    }
    // Down from the field goes into the results while there are any.
    if (watched == sideSearch && key == Qt::Key_Down && searchResults->isVisible() && searchResults->count() > 0) {
        searchResults->setFocus(Qt::TabFocusReason);
        // A row that is already current is kept; otherwise the first becomes current, so that
        // Return has something to open.
        if (!searchResults->currentItem())
            searchResults->setCurrentRow(0);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
