#pragma once

#include "apiclient.h"
#include "chatcore.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QPixmap>
#include <QString>

class GridWidget;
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

// The application's only top-level window: sign-in page and main page, built
// once at construction. Slot bodies live in the file of their concern
// (ui/auth, ui/chat, ui/profile, ui/servers, ui/settings); the shell itself is
// split into construction, one builder file per page, events, theme and texts.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The accent the style sheets are written with.
    static constexpr const char* kDefaultAccent = "#3b8beb";
    static constexpr int kRefreshIntervalMs = 3000;

    explicit MainWindow(int startLanguageIndex = 0, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Sets the language selector to `index` (0 Swedish, 1 English) if it exists.
    void setLanguageIndex(int index);

    // The English text when the selector shows English, else the Swedish one.
    QString localized(const QString& sv, const QString& en) const;
    QString localized(const TextPair& pair) const;
    // Sets every refreshable text from its pair in the current language.
    void applyLanguage();

    // Sets the dark or light sheet, puts the profile picture back and applies the accent.
    void applyTheme();
    void setAccentColor(const QString& color);
    // Chooses the dark (true) or light (false) sheet and applies it.
    void setDarkTheme(bool dark);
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
        QLineEdit* msgInput;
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

signals:
    void avatarPixmapReady(QPixmap pix);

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
    // Servers rail (ui/servers/servers.cpp).
    void onServersLoaded(const QJsonArray& servers);
    void onServerLoaded(const QJsonObject& server);
    void onServerCreated(const QJsonObject& server);
    void onServerIconUploaded(const QString& groupId, const QString& iconUrl);
    // Periodic refresh (ui/chat/chatview.cpp).
    void refreshData();
    // Settings view (ui/settings/settings.cpp).
    void showSettingsView();
    void showSettingsSection(const QString& section);

private:
    // Construction (mainwindow.cpp and one builder file per page).
    void buildUi(int startLanguageIndex);
    void buildAuthPage(int startLanguageIndex);
    void buildAuthCard(QWidget* center);
    void buildMainPage();
    void buildRail(QWidget* page);
    void buildSidebar(QWidget* page);
    void buildCenterPanel(QWidget* page);
    void buildEmptyState();
    void buildChatPage();
    QWidget* makeHintRow(const QString& icon, const QString& text);
    void connectApi();

    // Navigation.
    void showMessagesView();
    void openSettingsView();
    void showEmptyState();

    // Sign-in flow (ui/auth/authflow.cpp).
    void setAuthBusy(bool busy);
    void clearAuthError();
    void showAuthError(const QString& text);

    // Chat (ui/chat/chatview.cpp).
    bool isEnglish() const;
    void showChat(const QString& peer);
    void openConversation(const QString& peer);
    void renderHistory(const QJsonArray& items);
    void encryptAndSend(const QString& peer, const QString& text, const QJsonArray& recipientKeys,
                        const QJsonArray& senderKeys);
    void onSearchTextChanged(const QString& text);
    void onAddDmClicked();
    void onEmptyActionClicked();
    void onDmItemClicked(QListWidgetItem* item);
    void onSearchResultClicked(QListWidgetItem* item);

    // Profile picture and user menu (ui/profile/profile.cpp).
    void chooseAvatar();
    void showUserMenu(QWidget* anchor);

    // Servers (ui/servers/servers.cpp).
    void showCreateServerDialog();

    // Settings (ui/settings/settings.cpp).
    int showPrivacyDialog();

    // State, in this order.
    ApiClient api;
    QString currentPeer;
    QString myUsername;
    QString pendingText;
    QJsonArray myDeviceKeys;
    QTimer* refreshTimer = nullptr;

    // Widgets the window changes later; owned by their parents.
    QStackedWidget* pageStack = nullptr;
    GridWidget* authPage = nullptr;
    QWidget* mainPage = nullptr;
    QComboBox* langCombo = nullptr;
    QLabel* authTitle = nullptr;
    QLabel* authSubtitle = nullptr;
    QLineEdit* usernameInput = nullptr;
    QLineEdit* passwordInput = nullptr;
    QCheckBox* rememberCheck = nullptr;
    QLabel* authError = nullptr;
    QPushButton* primaryButton = nullptr;
    QPushButton* ghostButton = nullptr;
    QPushButton* railMessagesButton = nullptr;
    QWidget* serversContainer = nullptr;
    QPushButton* addServerButton = nullptr;
    QPushButton* railSettingsButton = nullptr;
    QLabel* sidebarTitle = nullptr;
    QPushButton* addDmBtn = nullptr;
    QLineEdit* sideSearch = nullptr;
    QListWidget* searchResults = nullptr;
    QListWidget* dmList = nullptr;
    QWidget* sideFooter = nullptr;
    QLabel* footerAvatar = nullptr;
    QLabel* myName = nullptr;
    QLabel* myStatus = nullptr;
    QPushButton* tailvaneBtn = nullptr;
    QStackedWidget* centerStack = nullptr;
    QWidget* emptyState = nullptr;
    QPushButton* emptyActionBtn = nullptr;
    QWidget* chatPage = nullptr;
    QLabel* peerAvatar = nullptr;
    QLabel* centerTitle = nullptr;
    QLabel* centerSubtitle = nullptr;
    QListWidget* messageList = nullptr;
    QLineEdit* msgInput = nullptr;
    QPushButton* sendButton = nullptr;
    // The settings view, built the first time it is opened.
    QWidget* settingsPage = nullptr;
    QStackedWidget* settingsStack = nullptr;
    QListWidget* settingsNavList = nullptr;

    QPixmap avatarPixmap;
    QJsonArray servers;
    QString currentServerId;
    QString accentColor = QString::fromLatin1(kDefaultAccent);
    bool darkTheme = true;

    // The inputs the conversation list and the message list were last built from.
    ChatCore::ViewInputs shownConversations;
    ChatCore::ViewInputs shownHistory;
};
