#pragma once

#include "apiclient.h"
#include "chat/messagefield.h"
#include "chatsession.h"
#include "shell/contactpictures.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QPixmap>
#include <QString>

class AuthPage;
class ChatPage;
class ChatSidebar;
class EmptyState;
class ProfileFooter;
class SecretStore;
class SessionKeeper;
class ServersRail;
class SettingsView;
class QCheckBox;
class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;

// The application's only top-level window. It composes one component per
// feature (auth/ sign-in page, chat/ sidebar, chat page and empty state,
// profile/ footer, servers/ rail, settings/ view), built once at construction,
// and connects the service client to them. Its slots and members keep the
// names the rest of the client and the tests know; each is a short forward to
// the component that owns the work. It owns the page stack, the rail's fixed
// buttons, the theme and the language switch.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The accent the style sheets are written with.
    static constexpr const char* kDefaultAccent = "#3b8beb";
    static constexpr int kRefreshIntervalMs = 3000;

    explicit MainWindow(int startLanguageIndex = 0, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Sets the language selector to `index` (0 Swedish, 1 English).
    void setLanguageIndex(int index);
    // The language the selector shows.
    Language language() const;

    // The English text when the selector shows English, else the Swedish one.
    QString localized(const QString& sv, const QString& en) const;
    QString localized(const TextPair& pair) const;
    // Every component sets its refreshable texts in the current language.
    void applyLanguage();

    // Sets the dark or light sheet, puts the profile picture back and applies the accent.
    void applyTheme();
    void setAccentColor(const QString& color);
    // Chooses the dark (true) or light (false) sheet and applies it.
    void setDarkTheme(bool dark);
    // Drops every in-memory cache of decrypted texts (the chat layer's, through
    // ChatSession::cachesCleared) and of pictures (the toolkit's pixmap cache);
    // the pictures on screen stay. The Advanced page's "Clear" runs it.
    void clearCaches();
    // A short opacity fade used whenever a page is shown.
    void fadeIn(QWidget* w);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Read-only view for tests and tools: the widgets the window keeps and the
    // service client. Pointers stay owned by the window.
    struct Widgets
    {
        ApiClient* api;
        QStackedWidget* pageStack;
        QWidget* authPage;
        QWidget* mainPage;
        QComboBox* langCombo;
        QLineEdit* usernameInput;
        QLineEdit* passwordInput;
        QCheckBox* rememberCheck;
        QLabel* authError;
        QPushButton* primaryButton;
        QPushButton* ghostButton;
        QPushButton* railMessagesButton;
        QPushButton* railSettingsButton;
        QWidget* serversContainer;
        QPushButton* addServerButton;
        QLineEdit* sideSearch;
        QListWidget* searchResults;
        QListWidget* dmList;
        QWidget* sideFooter;
        QLabel* footerAvatar;
        QLabel* myStatus;
        QStackedWidget* centerStack;
        QWidget* emptyState;
        QWidget* chatPage;
        MessageField* msgInput;
        QPushButton* sendButton;
        QTimer* refreshTimer;
        QListWidget* messageList;
        QLabel* centerTitle;
        QLabel* myName;
    };
    Widgets widgets() const;

    struct State
    {
        QString currentPeer;
        QString myUsername;
        QString accentColor;
        bool darkTheme;
        QString pendingText;
        QJsonArray myDeviceKeys;
    };
    State state() const;

    // The settings view, for tests and tools; its widget members are null until it is built.
    SettingsView* settings() const { return settingsView; }
    // The signed-in session, for tests and tools (its clock, its trust file's folder).
    ChatSession& chatSession() { return session; }

    // Keeps "Remember me" sessions in `store` (kept by the caller, outliving
    // the window) and takes up the one kept for the service address, if any.
    void useSecretStore(SecretStore* store);

signals:
    void avatarPixmapReady(QPixmap pix);
    // The user signed out; whatever a component keeps for them is to go.
    void signedOut();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    // Sign-in flow (ui/auth/authflow.cpp).
    void onLoginClicked();
    void onLoginSucceeded(const QString& username);
    void onLoginFailed(const QString& message);
    void onRegisterClicked();
    void onRegisterSucceeded(const QString& username);
    void onRegisterFailed(const QString& message);
    // Chat (ui/chat/chatview.cpp), except onMeFailed (sign-in flow).
    void onMeLoaded(const QJsonObject& me);
    void onMeFailed(const QString& message);
    void onSearchClicked();
    void onSearchLoaded(const QJsonArray& users);
    void onSearchFailed(const QString& message);
    void onConversationSelected();
    void onConversationsLoaded(const QJsonArray& items);
    void onConversationsFailed(const QString& message);
    void onHistoryLoaded(const QString& peer, const QJsonArray& items);
    void onHistoryAnswered(const QString& peer, const HistoryAnswer& answer);
    void onHistoryFailed(const QString& message);
    void onSendClicked();
    void onSearchUserDoubleClicked();
    void onMessageSent();
    void onMessageSendFailed(const QString& message);
    void onDeviceKeyRegistered();
    void onDeviceKeyRegisterFailed(const QString& message);
    void onUserPublicKeysLoaded(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey);
    void onUserPublicKeysFailed(const QString& username, const QString& message);
    void onMyDeviceKeysLoaded(const QJsonArray& keys);
    // Profile picture (ui/profile/profile.cpp).
    void onAvatarUploaded(bool ok, const QString& localPath);
    void onAvatarUploadFailed(const QString& message);
    void onAvatarLoaded(const QString& username, const QByteArray& image);
    // Servers rail (ui/servers/servers.cpp).
    void onServersLoaded(const QJsonArray& servers);
    void onServerLoaded(const QJsonObject& server);
    void onServerCreated(const QJsonObject& server);
    void onServerIconUploaded(const QString& groupId, const QString& iconUrl);
    void onServerCreateFailed(const QString& message);
    void onServerIconUploadFailed(const QString& groupId, const QString& message);
    void onServerIconLoaded(const QString& groupId, const QByteArray& image);
    void onServerIconFailed(const QString& groupId, const QString& message);
    // Periodic refresh (ui/chat/chatview.cpp).
    void refreshData();
    // Settings view (ui/settings/settings.cpp).
    void showSettingsView();
    void showSettingsSection(const QString& section);

private:
    // Construction (mainwindow.cpp and mainpage.cpp).
    void buildUi(Language startLanguage);
    void buildAuthPage(Language startLanguage);
    void buildMainPage(Language startLanguage);
    void buildSidebar(QWidget* page, Language startLanguage);
    void buildRail(QWidget* page, Language startLanguage);
    void buildCenterPanel(QWidget* page, Language startLanguage);
    void connectApi();
    void connectComponents();
    // Keyboard: the search shortcuts, the way out of the search, the next conversation.
    void connectKeyboard();
    // Known devices: the trust file's problems, new own devices, the Security card.
    void connectTrust();

    // Navigation.
    void showMessagesView();
    void openSettingsView();
    void showEmptyState();

    // Sign-in flow.
    void setAuthBusy(bool busy);
    void clearAuthError();
    void showAuthError(const QString& text);

    // Chat.
    bool isEnglish() const;
    void encryptAndSend(const QString& peer, const QString& text, const QJsonArray& recipientKeys,
                        const QJsonArray& senderKeys);
    void showChat(const QString& peer);
    void openConversation(const QString& peer);
    void renderHistory(const QJsonArray& items);
    void onEmptyActionClicked();

    // Profile picture and user menu.
    void chooseAvatar();
    void showUserMenu(QWidget* anchor);
    // Puts `picture` in the footer and hands it on to the Account page.
    void showAvatar(const QPixmap& picture);
    // The user menu's Profile (Account section) and Settings: the view without a fade.
    void openSettingsFromMenu(bool accountSection);
    // Ends the session and leaves nothing of the user on screen or in memory.
    void logout();
    // The user menu's Log out: asks first.
    void confirmLogout();
    // Sign-in by a kept session: the page waits, then shows why it failed.
    void connectSessionKeeper();

    // Servers.
    void showCreateServerDialog();
    // A server's page on the chat page; the open conversation is closed for sending.
    void showServerPage(const QString& title, const QString& initial);

    // Settings (ui/settings/).
    int showPrivacyDialog();

    // State, in this order: the service client, then the signed-in session.
    ApiClient api;
    ChatSession session{api};
    ContactPictures contactPictures{api};
    SessionKeeper* sessionKeeper = nullptr;
    QTimer* refreshTimer = nullptr;

    // The components and the widgets the shell itself changes; owned by their parents.
    QStackedWidget* pageStack = nullptr;
    AuthPage* authPage = nullptr;
    QWidget* mainPage = nullptr;
    QPushButton* railMessagesButton = nullptr;
    ServersRail* serversRail = nullptr;
    QPushButton* addServerButton = nullptr;
    QPushButton* railSettingsButton = nullptr;
    ChatSidebar* sidebar = nullptr;
    ProfileFooter* footer = nullptr;
    QStackedWidget* centerStack = nullptr;
    EmptyState* emptyState = nullptr;
    ChatPage* chatPage = nullptr;
    SettingsView* settingsView = nullptr;

    QPixmap avatarPixmap;
    QString accentColor = QString::fromLatin1(kDefaultAccent);
    bool darkTheme = true;
};
