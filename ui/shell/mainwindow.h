#pragma once

#include "api/apiclient.h"
#include "chat/chatsession.h"
#include "chat/eventchannelpolicy.h"
#include "chat/notificationpolicy.h"
#include "chat/pollbackoff.h"
#include "chat/preferences.h"
#include "ui/shell/contactpictures.h"
#include "ui/texts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QPixmap>
#include <QString>

class AuthPage;
class ChatPage;
class ColorScheme;
class ChatSidebar;
class DesktopNotifier;
class LauncherBadge;
class OfflineBar;
class QLabel;
class TrayIcon;
class UnreadTracker;
class EmptyState;
class EventStream;
class ProfileFooter;
class SecretStore;
class SessionKeeper;
class ServersRail;
class SettingsView;
class QKeyEvent;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;

// The application's only top-level window. It composes one component per
// feature (auth/ sign-in page, chat/ sidebar, chat page and empty state,
// profile/ footer, servers/ rail, settings/ view), built once at construction;
// each component connects the replies to the requests it makes. The window
// navigates between the pages, applies the theme and the language, and takes
// the replies of what it asks itself: who signed in (the sign-in's turn to the
// main page) and the own picture. It owns the page stack, the rail's fixed
// buttons, the refresh timer and the application's settings.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The accent the style sheets are written with.
    static constexpr const char* kDefaultAccent = "#3b8beb";
    static constexpr int kRefreshIntervalMs = 3000;

    explicit MainWindow(int startLanguageIndex = 0, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Sets the application's language to `index` (0 Swedish, 1 English).
    void setLanguageIndex(int index);
    // The application's language.
    Language language() const;

    // The English text when the language is English, else the Swedish one.
    QString localized(const QString& sv, const QString& en) const;
    QString localized(const TextPair& pair) const;
    // Every component sets its refreshable texts in the current language.
    void applyLanguage();

    // Sets the dark or light sheet, puts the profile picture back and applies the accent.
    void applyTheme();
    // The theme chosen in the preferences: Dark, Light, or System, which
    // follows the desktop's colour scheme (dark where the desktop says nothing).
    void applyChosenTheme();
    void setAccentColor(const QString& color);
    // Chooses the dark (true) or light (false) sheet and applies it.
    void setDarkTheme(bool dark);
    // "(3) Kestrune", or "Kestrune" with nothing unread.
    static QString titleWithUnread(int unread);
    // Shows the window, or only the tray icon when the user chose to start
    // in the tray, the desktop has one and a remembered session is being
    // taken up (call useSecretStore first); the window comes when that
    // session does not.
    void showAtStart();
    // What quitting now leaves waiting ("3 messages are waiting to be sent…"), empty when nothing.
    QString waitingAtQuit() const;
    // Takes the size and place the window had when it was last closed (the
    // application's start does; tests and tools keep their own sizes).
    void restoreWindowGeometry();
    // The unread counts of the signed-in account, for tests and tools.
    const UnreadTracker& unreadCounts() const { return *unread_; }
    // Drops every in-memory cache of decrypted texts (the chat layer's, through
    // ChatSession::cachesCleared) and of pictures (the toolkit's pixmap cache);
    // the pictures on screen stay. The Advanced page's "Clear" runs it.
    void clearCaches();
    // A short opacity fade used whenever a page is shown.
    void fadeIn(QWidget* w);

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
    SettingsView* settings() const { return settingsView_; }
    // The signed-in session, for tests and tools (its clock, its trust file's folder).
    ChatSession& chatSession() { return session_; }
    // The service client, for tests and tools.
    ApiClient& serviceClient() { return api_; }
    // The application's settings: the language the sign-in page's selector
    // edits, and what is kept between runs (switches, theme, accent, last sign-in).
    Preferences& preferences() { return preferences_; }

    // Keeps "Remember me" sessions in `store` (kept by the caller, outliving
    // the window) and takes up the one kept for the service address, if any.
    void useSecretStore(SecretStore* store);

signals:
    void avatarPixmapReady(QPixmap pix);
    // The user signed out; whatever a component keeps for them is to go.
    void signedOut();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Coming back to the window (or leaving it) changes what counts as read.
    void changeEvent(QEvent* event) override;
    // With a tray and "keep running in the background", closing hides the window.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The service confirmed who is signed in: the main page opens.
    void onMeLoaded(const QJsonObject& me);
    // The own picture the window asked for at the sign-in.
    void onAvatarLoaded(const QString& username, const QByteArray& image);
    // Periodic refresh: the conversation list and the open conversation.
    void refreshData();
    // The settings view, opened by tools and tests.
    void showSettingsView();
    void showSettingsSection(const QString& section);

private:
    // Keeps the size and place for the next start (Preferences).
    void rememberWindowGeometry();
    // Construction (mainwindow.cpp and mainpage.cpp).
    void buildUi();
    void buildMainPage();
    void buildSidebar(QWidget* page);
    void buildRail(QWidget* page);
    void buildCenterPanel(QWidget* page);
    void connectApi();
    void connectComponents();
    // Keyboard: the search shortcuts, the way out of the search, the next conversation.
    void connectKeyboard();
    // Known devices: the trust file's problems, new own devices, the Security card.
    void connectTrust();
    // Unread counts, notifications, tray and launcher entry (mainwindow_notify.cpp).
    void buildNotifications();
    void connectNotifications();
    // Whether the reader has `peer`'s conversation in front of them: open in
    // the shown, active window and scrolled to its end.
    bool isReading(const QString& peer) const;
    // What the reader sees may have changed: the open conversation is read when so.
    void noteReading();
    // The counts changed: the rows, the rail, the title, the tray and the launcher entry show them.
    void showUnread();
    // New messages of others: a desktop notification (or the tray's message) when the rules say so.
    void notifyArrival(const NotificationPolicy::Arrival& arrival);
    // The user chose a notification: the window comes to the front with `peer`'s conversation.
    void bringToFront(const QString& peer);
    // A click on the tray icon: the window hides, or shows and comes to the front.
    void toggleFromTray();
    void quitFromTray();
    // Shows the window hidden at the start when a sign-in is needed after all.
    void showForSignIn();
    // Asks before quitting while messages wait to be sent; true to quit.
    bool confirmQuit();

    // Navigation.
    void showMessagesView();
    void openSettingsView();
    void showEmptyState();

    // Chat.
    void showChat(const QString& peer);
    void openConversation(const QString& peer);

    // Profile picture and user menu.
    // Puts `picture` in the footer and hands it on to the Account page.
    void showAvatar(const QPixmap& picture);
    // The user menu's Profile (Account section) and Settings: the view without a fade.
    void openSettingsFromMenu(bool accountSection);
    // Ends the session and leaves nothing of the user on screen or in memory.
    // With `removeThisDevice`, this device is removed from the account as it signs out.
    void logout(bool removeThisDevice = false);
    // The user menu's Log out: asks first.
    void confirmLogout();
    // The sign-in page names the accounts with a device on this installation.
    void showKnownAccounts();
    // Sign-in by a kept session: the page waits, then shows why it failed.
    void connectSessionKeeper();

    // Servers: a server's page on the chat page; the open conversation is closed for sending.
    void showServerPage(const QString& title, const QString& initial);

    // The parts that follow a switch of the preferences: each is told at the
    // start and at every change.
    void connectPreferences();
    void followSwitch(Preferences::Switch which, bool on);
    // The clock the user chose for the times shown.
    ChatFormat::ClockStyle clockStyle() const;

    // State, in this order: the application's settings, the service client, then the signed-in session.
    Preferences preferences_;
    ApiClient api_;
    ChatSession session_{api_};
    ContactPictures contactPictures_{api_};
    SessionKeeper* sessionKeeper_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    // The desktop's colour scheme, for the theme "System".
    ColorScheme* colorScheme_ = nullptr;
    UnreadTracker* unread_ = nullptr;
    DesktopNotifier* notifier_ = nullptr;
    LauncherBadge* launcherBadge_ = nullptr;
    TrayIcon* tray_ = nullptr;   // null where the desktop has no tray
    bool hiddenAtStart_ = false; // started in the tray while a remembered session is taken up
    bool quitting_ = false;      // the tray's Quit: closing really closes
    // The polls' pace while the service does not answer them.
    PollBackoff polls_;
    void showOffline();
    // Both offline bars: the chat page's and the one over the empty state.
    void showOfflineUntil(const QDateTime& next);
    void hideOffline();
    void followCenterPage();
    bool offlineShown_ = false;
    // A 401 to a poll or a send: back to the sign-in page, saying why.
    void endSessionByService();

    // The service's event channel (mainwindow_events.cpp): hints in place of
    // polls while it holds; polling as before while it does not.
    void connectEvents();
    void startEvents();
    void stopEvents();
    // At each tick of the refresh timer: opens the channel again when that is due.
    void tickEvents();
    // Whether this tick of the refresh timer polls.
    bool pollWanted();
    // The conversation list and the open conversation, read now.
    void catchUp();
    void onEventHint(const QJsonObject& hint);
    void onEventsClosed(int status);
    EventStream* events_ = nullptr;
    EventChannelPolicy channel_;

    // The components and the widgets the shell itself changes; owned by their parents.
    QStackedWidget* pageStack_ = nullptr;
    AuthPage* authPage_ = nullptr;
    OfflineBar* idleOfflineBar_ = nullptr; // over the empty state while offline
    QWidget* mainPage_ = nullptr;
    QPushButton* railMessagesButton_ = nullptr;
    QLabel* railUnreadBadge_ = nullptr;
    ServersRail* serversRail_ = nullptr;
    QPushButton* addServerButton_ = nullptr;
    QPushButton* railSettingsButton_ = nullptr;
    ChatSidebar* sidebar_ = nullptr;
    ProfileFooter* footer_ = nullptr;
    QStackedWidget* centerStack_ = nullptr;
    EmptyState* emptyState_ = nullptr;
    ChatPage* chatPage_ = nullptr;
    SettingsView* settingsView_ = nullptr;

    QPixmap avatarPixmap_;
    QString accentColor_ = QString::fromLatin1(kDefaultAccent);
    bool darkTheme_ = true;
};
