#pragma once

#include "chat/servercore.h"
#include "ui/texts.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ApiClient;
class ChatSession;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The servers part of the rail: one button per server the user belongs to,
// scrolling when they do not fit, each with its icon or initial and a context
// menu; the create-server dialog; the icon upload; and the opening of a
// server's page, which the window shows (the chat page with the server's name
// and a placeholder). It connects the replies to the requests it makes.
//
// Server lists may arrive at any moment, also while a button's click or menu is
// running: old buttons are only hidden and deleted later, and the menu holds
// the server's identifier, never the button.
class ServersRail : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kButtonSize = 36;
    static constexpr int kButtonRadius = 10;
    // An icon fills the button inside its 1 px border.
    static constexpr int kIconSize = kButtonSize - 2;

    ServersRail(ApiClient& api, const ChatSession& session, Language startLanguage, QWidget* parent = nullptr);
    ~ServersRail() override;

    void retranslate(Language language);
    // A new sign-in: a server created before it is no longer waited for.
    void onSignedIn();
    // The user went to another page: the server just created does not take over when its list arrives.
    void forgetPendingOpen();

    // Asks for the user's servers; onServersLoaded takes the reply.
    void refresh();
    void onServersLoaded(const QJsonArray& servers);
    void onServerCreated(const QJsonObject& server);
    void onServerCreateFailed(const QString& message);
    void onServerIconUploaded(const QString& groupId, const QString& iconUrl);
    void onServerIconUploadFailed(const QString& groupId, const QString& message);
    void onServerIconLoaded(const QString& groupId, const QByteArray& image);
    // The letter stays; the next list asks again.
    void onServerIconFailed(const QString& groupId);

    void rebuildServerRail();
    void openServer(const QString& groupId);
    void showCreateServerDialog();
    void chooseServerIcon(const QString& groupId);
    // Runs the server's menu at `position` of `button`; the button may be gone when the menu closes.
    void showServerContextMenu(const QString& groupId, const QPointer<QPushButton>& button, const QPoint& position);

    // The server whose page was last opened; empty before any.
    const QString& openServerId() const { return currentServerId_; }
    // The buttons of the servers listed now, top to bottom.
    QList<QPushButton*> serverButtons() const;

    QScrollArea* serversScroll = nullptr;
    QWidget* serversContainer = nullptr;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A server's page is to be shown: the header's title and badge letter.
    void serverOpened(const QString& title, const QString& initial);
    // The icon of the server last opened, as its button shows it: when its
    // page opens, and when the icon arrives or changes.
    void openServerIconShown(const QPixmap& icon);

private:
    struct Icon
    {
        QString url;
        QPixmap picture;
        bool loading = false;
    };

    QPushButton* makeServerButton(const ServerCore::Server& server);
    // Asks for the icons of the listed servers that have one not yet shown; forgets the rest.
    void refreshIcons();
    void warn(const QString& text);

    ApiClient& api_;
    const ChatSession& session_;
    Language language_ = Language::Swedish;
    QVBoxLayout* buttonLayout_ = nullptr;
    QJsonArray servers_;
    QList<ServerCore::Server> listed_;
    QString currentServerId_;
    // The server just created, opened once a list holding it arrives for the
    // same signed-in user.
    QString pendingOpenId_;
    QString pendingOpenUser_;
    QHash<QString, Icon> icons_;
};
