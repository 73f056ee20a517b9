#pragma once

#include "chat/chatcore.h"
#include "chat/drafts.h"
#include "chat/historywindow.h"
#include "ui/chat/chatlayout.h"
#include "ui/texts.h"

#include <QJsonArray>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class ApiClient;
class ChatSession;
class QLabel;
class MessageField;
class HistoryView;
class QPushButton;
class QTimer;
class HeldSendBar;
class NotSentBar;
class OfflineBar;
class FindBar;
class FindController;
class VerifyDialog;

// The chat page of one conversation: the header with the peer, the message
// list of the open peer (HistoryView's painted rows, grouped by author and
// time, with date separators; a history reply changes only the rows that
// differ from those shown), and the input row that sends through the
// session. Nothing goes out in plain text, and the typed text stays in the
// field until the service has it.
class ChatPage : public QWidget
{
    Q_OBJECT

public:
    ChatPage(ApiClient& api, ChatSession& session, QWidget* parent = nullptr);
    ~ChatPage() override;

    void retranslate(Language language);

    // The open conversation; empty when none is.
    const QString& currentPeer() const { return openPeer_; }
    // Shows `peer` in the header and makes it the open conversation.
    void showChat(const QString& peer);
    // No conversation is open any more.
    void closeChat();
    void focusInput();
    // A new sign-in may bring another account or a new key pair: the next
    // reply always rebuilds the list.
    void forgetShown();
    // Nobody is signed in: no open conversation, no messages, no typed text.
    void clear();
    // Save drafts: on, the drafts are written (sealed) shortly after each
    // change; off, they live in memory only and the file goes at once.
    void keepDrafts(bool on);
    // The drafts kept from before a restart.
    void restoreDrafts(const QHash<QString, QString>& kept);
    // Writes the drafts now when they are kept (sign-out, quit).
    void writeDrafts();
    // The draft waiting for `peer` while another conversation is open.
    QString draftOf(const QString& peer) const { return drafts_.waiting(peer); }

    // The page of a server: its name and letter in the header, the placeholder in
    // the list. No conversation is open any more, and the input row is off.
    void showServer(const QString& title, const QString& initial);
    // The open server's icon, as the rail shows it; a null one leaves the letter.
    void showServerIcon(const QPixmap& icon);
    // Where the header gets a person's picture (null: the initials).
    void setPictureSource(std::function<QPixmap(const QString&)> source) { pictureOf_ = std::move(source); }
    // `name`'s picture changed: the header shows it while their conversation is open.
    void showPicture(const QString& name);

    // Asks the service for what the open conversation needs next: its newest
    // page at opening, then what came after the newest message (the whole
    // history from a service that does not page).
    void pollHistory();
    // Asks about the open contact's picture when it is due (also while the event
    // channel makes polling the history unneeded).
    void askPicture();
    // A whole history of `peer` (from a service that does not page).
    void onHistoryLoaded(const QString& peer, const QJsonArray& items);
    // An answer to pollHistory or to the page asked for on scrolling up.
    void onHistoryAnswered(const QString& peer, const HistoryAnswer& answer);
    // Whether the list shows its end (the newest message), as a reader who
    // has read everything sees it.
    bool showsNewest() const;
    // No row waits for its size.
    bool rowsAreSettled() const;
    // A history request failed: an older page may be asked for again.
    void onHistoryFailed();
    // What the page holds of the open conversation's history.
    const HistoryWindow& historyWindow() const { return history_; }
    // Shows the rows of `items`. Envelopes not opened yet are opened first,
    // in the background when there are many; the list then changes only
    // where the rows differ from those shown, and a reader who scrolled up
    // keeps the rows they are reading.
    void renderHistory(const QJsonArray& items);
    void onSendClicked();
    // The "Verify" dialog of the open conversation (opened once, raised after).
    VerifyDialog* openVerifyDialog();

    // Ctrl+F: the find bar over the history, the keyboard in it; while it is
    // open the older pages are asked for one after another, so that every
    // message is searched (the count grows as they come). Escape there closes
    // it and puts the view back where it was.
    void openFind();
    void closeFind();

    // Return in the message field sends and Shift+Return starts a new line;
    // without "send with Enter", Return starts a new line and Ctrl+Return
    // sends (ChatCore::messageKey). Page Up and Page Down scroll the history.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setSendWithEnter(bool on) { sendWithEnter_ = on; }
    // The rows are laid out again as tightly set as `density` says, those
    // near the view at once, the others a few at a time.
    void setDensity(ChatLayout::Density density);
    // The message times are written again on `clock`.
    void setClockStyle(ChatFormat::ClockStyle clock);

    HistoryView* messageList = nullptr;
    // In place of the list while a server's page is shown.
    QWidget* serverPlaceholderRow = nullptr;
    MessageField* msgInput = nullptr;
    QPushButton* sendButton = nullptr;
    QLabel* centerTitle = nullptr;
    // The header's verified / not verified button; it opens the Verify dialog.
    QPushButton* trustButton = nullptr;
    HeldSendBar* heldBar = nullptr;
    // The open conversation's first message "Not sent": Retry / Delete.
    NotSentBar* notSentBar = nullptr;
    // Over the conversation while the service does not answer the polls.
    OfflineBar* offlineBar = nullptr;
    // Empty and without height: its name changes once per refresh that brings
    // messages from others, which screen readers read out politely.
    QLabel* liveAnnouncer = nullptr;
    FindBar* findBar = nullptr;
    // Over the top of the list while an older page is on its way.
    QLabel* loadingOlderRow = nullptr;

signals:
    // The announcement just sent to assistive technology, at most one per reply.
    void announced(const QString& text);
    // The list came to show its newest message (scrolled or grown to its end).
    void newestShown();
    // The rows that waited for their sizes have them now (rowsAreSettled() turned true).
    void rowsSettled();
    // A draft was kept, taken up or forgotten: the previews follow.
    void draftsChanged();

private:
    void setInputEnabled(bool enabled);
    // The header's badge: `picture` (ready to show) when there is one, else `initials`.
    void showBadge(const QString& initials, const QPixmap& picture);
    // The field shows what was typed for `peer`; the text of the one left waits.
    void switchDraft(const QString& peer);
    void leaveServerPage();
    // No rows any more, none waiting to be measured.
    void clearRows();
    void onEnvelopesOpened();
    // Near the top of what is held, with older messages at the service: the page before is asked for, once.
    void loadOlderWhenNearTheTop();
    // An older page that came is in the list: the loading row goes, and the next may be asked for.
    void olderPageShown();
    void changeEvent(QEvent* event) override;
    void announce(const QString& text);
    // The header and the held bar as the session's trust store says now.
    void showTrust();
    void onTrustChanged(const QString& account);
    void onSendHeld(const QString& peer);
    // The outbox's messages of `peer` changed: the rows and the bar follow.
    void onOutboxChanged(const QString& peer);
    void onOutboxStored(const QString& peer, const QJsonObject& message);
    void showNotSent();
    // The text of a message refused as it is goes back into the field, to be edited.
    void editNotSent(const QString& clientMessageId);

    ApiClient& api_;
    ChatSession& session_;
    Language language_ = Language::Swedish;
    QString openPeer_;
    // What was typed for the conversations not open.
    Drafts drafts_;
    // Messages the service stored, shown until the history holds them.
    QList<QJsonObject> storedNotListed_;
    QLabel* peerAvatar_ = nullptr;
    QLabel* centerSubtitle_ = nullptr;
    // The open conversation's messages held, and what to ask next.
    HistoryWindow history_;
    // The find bar's words found in the list.
    FindController* find_ = nullptr;
    // The page before the oldest held is on its way.
    bool loadingOlder_ = false;
    // It came, and its rows wait for their envelopes to be opened.
    bool olderPageArrived_ = false;
    // The inputs the message list was last built from.
    ChatCore::ViewInputs shownHistory_;
    // The placeholder of the server page while it is shown.
    QLabel* serverNotice_ = nullptr;
    bool serverPage_ = false;
    // A reply waiting for its envelopes to be opened in the background.
    QString waitingPeer_;
    QJsonArray waitingItems_;
    bool waiting_ = false;
    // The next change follows to the bottom (after sending).
    bool followNext_ = false;
    QTimer* draftTimer_ = nullptr; // writes the drafts a moment after typing
    bool keepDrafts_ = false;
    std::function<QPixmap(const QString&)> pictureOf_;
    QPointer<VerifyDialog> verifyDialog_;
    bool sendWithEnter_ = true;
    ChatFormat::ClockStyle clock_ = ChatFormat::ClockStyle::TwentyFourHour;
};
