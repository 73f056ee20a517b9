#pragma once

#include "chat/chatcore.h"
#include "ui/chat/chatlayout.h"
#include "ui/texts.h"

#include <QJsonArray>
#include <QPixmap>
#include <QWidget>

#include <functional>

class ApiClient;
class ChatSession;
class QLabel;
class QTimer;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;

// The sidebar of the messages view: its header with the new-conversation
// button, the user search with its result list, and the conversation list,
// rebuilt from every reply that changes what it shows. A click on a row or a
// result asks for that conversation to open.
class ChatSidebar : public QWidget
{
    Q_OBJECT

public:
    ChatSidebar(ApiClient& api, const ChatSession& session, QWidget* parent = nullptr);
    ~ChatSidebar() override;

    void retranslate(Language language);
    // Appends a widget below the lists (the profile footer).
    void addFooter(QWidget* footer);

    // Asks for the conversation list; onConversationsLoaded takes the reply.
    void refresh();
    void onConversationsLoaded(const QJsonArray& items);
    void onSearchLoaded(const QJsonArray& users);
    void onSearchTextChanged(const QString& text);
    void onSearchClicked();
    void onAddDmClicked();
    // The empty state's action and Ctrl+K: the search field takes the focus.
    void focusSearch();
    // The conversation `step` rows below (negative: above) the open one, or
    // the first row when none is open; empty at either end of the list.
    QString adjacentPeer(int step) const;

    // Return in the conversation list or the results opens the current row;
    // Escape in the search field or the results leaves the search.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A new sign-in may bring another account or a new key pair: the next
    // reply always rebuilds the list.
    void forgetShown();
    // Nobody is signed in: no conversation rows, no search, no results.
    void clear();
    // The open conversation (empty for none): its row is kept selected, also
    // across refreshes.
    void markOpen(const QString& peer);
    // Where the rows get a person's picture (null: the initials).
    void setPictureSource(std::function<QPixmap(const QString&)> source) { pictureOf_ = std::move(source); }
    // `name`'s picture changed: the rows of that conversation show it.
    void showPicture(const QString& name);
    // The rows are built again, at once, as tightly set as `density` says.
    void setDensity(ChatLayout::Density density);
    // The times of today's rows are written again on `clock`.
    void setClockStyle(ChatFormat::ClockStyle clock);
    // Where the rows get a conversation's unread count (none: no counts).
    void setUnreadSource(std::function<int(const QString&)> source) { unreadOf_ = std::move(source); }
    // Where the rows get the draft waiting for a conversation, shown as its preview.
    void setDraftSource(std::function<QString(const QString&)> source) { draftOf_ = std::move(source); }
    // The drafts changed: the previews follow.
    void showDrafts();
    // The unread counts changed: the rows whose count differs are built again.
    void showUnread();

    QLineEdit* sideSearch = nullptr;
    QListWidget* searchResults = nullptr;
    QListWidget* dmList = nullptr;

signals:
    void conversationRequested(const QString& peer);
    // Escape left the search: the results are gone and the field is empty.
    void searchLeft();
    // The conversation list's poll was answered / failed (status 0: the service
    // unreachable, else its HTTP status).
    void pollAnswered();
    void pollFailed(int status);

private:
    void onDmItemClicked(QListWidgetItem* item);
    void onSearchResultClicked(QListWidgetItem* item);
    void selectOpenRow();
    void leaveSearch();
    QWidget* rowWidget(const ChatCore::ConversationRow& row);
    // `rows` with their unread counts and texts.
    // The rows as listed, with the unread counts and drafts of now.
    QList<ChatCore::ConversationRow> withUnread(QList<ChatCore::ConversationRow> rows) const;
    // Shows `rows`, building only those that differ from the rows shown.
    void applyRows(const QList<ChatCore::ConversationRow>& rows);
    // Builds the rows again when what is known of the devices changed since.
    void recheckPreviews();

    ApiClient& api_;
    const ChatSession& session_;
    QVBoxLayout* column_ = nullptr;
    Language language_ = Language::Swedish;
    QLabel* sidebarTitle_ = nullptr;
    QPushButton* addDmBtn_ = nullptr;
    // The inputs the conversation list was last built from.
    ChatCore::ViewInputs shownConversations_;
    // The rows the list shows, one per item.
    QList<ChatCore::ConversationRow> listedRows_; // as the session built them, before unread and drafts
    QList<ChatCore::ConversationRow> shownRows_;
    QTimer* recheck_ = nullptr;
    QString openPeer_;
    std::function<QPixmap(const QString&)> pictureOf_;
    ChatLayout::Density density_ = ChatLayout::Density::Comfortable;
    ChatFormat::ClockStyle clock_ = ChatFormat::ClockStyle::TwentyFourHour;
    std::function<int(const QString&)> unreadOf_;
    std::function<QString(const QString&)> draftOf_;
};
