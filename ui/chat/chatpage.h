#pragma once

#include "chatcore.h"
#include "texts.h"

#include <QJsonArray>
#include <QWidget>

class ApiClient;
class ChatSession;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The chat page of one conversation: the header with the peer, the message
// list rebuilt from every history reply for the open peer (grouped by author
// and time, with date separators), and the input row that sends through the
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
    const QString& currentPeer() const { return openPeer; }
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

    void onHistoryLoaded(const QString& peer, const QJsonArray& items);
    void renderHistory(const QJsonArray& items);
    void onSendClicked();
    void onMessageSent();

    // Return in the message field sends; Shift+Return goes on to the field.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QListWidget* messageList = nullptr;
    QLineEdit* msgInput = nullptr;
    QPushButton* sendButton = nullptr;
    QLabel* centerTitle = nullptr;

private:
    ApiClient& api;
    ChatSession& session;
    Language language = Language::Swedish;
    QString openPeer;
    QLabel* peerAvatar = nullptr;
    QLabel* centerSubtitle = nullptr;
    // The inputs the message list was last built from.
    ChatCore::ViewInputs shownHistory;
};
