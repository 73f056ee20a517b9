// The window: composition of the components, navigation, the sign-in's turn
// to the main page, and the read-only views for tests and tools.
#include "ui/shell/mainwindow.h"

#include "api/deviceidentity.h"
#include "crypto/chatcrypto.h"

#include "ui/auth/authpage.h"
#include "ui/auth/sessionkeeper.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/chat/emptystate.h"
#include "ui/chat/offlinebar.h"
#include "ui/notify/colorscheme.h"
#include "ui/notify/desktopnotifier.h"
#include "ui/notify/trayicon.h"
#include "ui/notify/unreadtracker.h"
#include "ui/profile/avatarcheck.h"
#include "ui/profile/profilefooter.h"
#include "ui/servers/serversrail.h"
#include "ui/settings/appearancepage.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/clock.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/restart.h"

#include "api/serviceurl.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kInitialWidth = 1100;
constexpr int kInitialHeight = 720;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 560;
constexpr int kUnauthorized = 401; // the service no longer knows the session
} // namespace

MainWindow::MainWindow(int startLanguageIndex, QWidget* parent)
    : QMainWindow(parent), preferences_(languageFromIndex(startLanguageIndex))
{
    // The environment's address, else the one last signed in to, else the built-in one.
    api_.setBaseUrl(ServiceUrl::startOrigin(preferences_.serviceAddress()));
    sessionKeeper_ = new SessionKeeper(api_, this);
    buildUi();
    buildNotifications();
    const QString storedAccent = preferences_.accent();
    accentColor_ = storedAccent.isEmpty() ? QString::fromLatin1(kDefaultAccent) : storedAccent;
    colorScheme_ = new ColorScheme(QDBusConnection::sessionBus(), this);
    applyChosenTheme();
    applyLanguage();
    connectApi();
    connectComponents();
    connectPreferences();
    connectNotifications();
    // The desktop's answer, when it comes, changes the sheet only for the theme "System".
    colorScheme_->refresh();

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer_->setInterval(kRefreshIntervalMs);
    connect(refreshTimer_, &QTimer::timeout, this, &MainWindow::refreshData);
    connectEvents();

    showEmptyState();
    showKnownAccounts();
}

void MainWindow::showKnownAccounts()
{
    authPage_->setKnownAccounts(DeviceIdentity::accounts(ChatCrypto::appDataDirectory()));
}

MainWindow::~MainWindow()
{
    // A quit from the tray or by a signal closes no window: the place is kept here too.
    rememberWindowGeometry();
    // What was typed and not sent is found again at the next start.
    chatPage_->writeDrafts();
}

void MainWindow::restoreWindowGeometry()
{
    const QByteArray geometry = preferences_.windowGeometry();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void MainWindow::rememberWindowGeometry() { preferences_.setWindowGeometry(saveGeometry()); }

void MainWindow::buildUi()
{
    setWindowTitle(titleWithUnread(0));
    resize(kInitialWidth, kInitialHeight);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    pageStack_ = new QStackedWidget(central);
    pageStack_->setObjectName(QStringLiteral("pageStack"));
    centralLayout->addWidget(pageStack_);
    setCentralWidget(central);

    authPage_ = new AuthPage(api_, preferences_, pageStack_);
    pageStack_->addWidget(authPage_);
    buildMainPage();
    pageStack_->setCurrentWidget(authPage_);
    settingsView_ = new SettingsView(api_, preferences_, centerStack_, this);

    // Every push button of the window, and the footer, invite a click.
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->setCursor(Qt::PointingHandCursor);
    footer_->setCursor(Qt::PointingHandCursor);
}

// The replies to what the window asks itself; every component connects those
// of its own requests.
void MainWindow::connectApi()
{
    connect(&api_, &ApiClient::meLoaded, this, &MainWindow::onMeLoaded);
    connect(&api_, &ApiClient::avatarLoaded, this, &MainWindow::onAvatarLoaded);
    connect(&api_, &ApiClient::avatarLoaded, &contactPictures_, &ContactPictures::onAvatarLoaded);
    connect(&api_, &ApiClient::avatarUnchanged, &contactPictures_, &ContactPictures::onAvatarUnchanged);
    connect(&api_, &ApiClient::avatarLoadFailed, &contactPictures_, &ContactPictures::onAvatarLoadFailed);
    // A failed fetch of the own picture changes nothing: without a picture the initials stay.
}

void MainWindow::connectComponents()
{
    connect(&preferences_, &Preferences::languageChanged, this, &MainWindow::applyLanguage);
    connect(sidebar_, &ChatSidebar::conversationRequested, this, &MainWindow::openConversation);
    connect(emptyState_, &EmptyState::actionClicked, sidebar_, &ChatSidebar::focusSearch);
    connect(footer_, &ProfileFooter::avatarClicked, footer_, &ProfileFooter::changePicture);
    connect(footer_, &ProfileFooter::pictureChanged, this, &MainWindow::showAvatar);
    connect(footer_, &ProfileFooter::menuRequested, footer_, [this] { footer_->showUserMenu(footer_); });
    connect(footer_, &ProfileFooter::privacyRequested, this, [this] { settingsView_->showPrivacyDialog(language()); });
    connect(footer_, &ProfileFooter::profileRequested, this, [this] { openSettingsFromMenu(true); });
    connect(footer_, &ProfileFooter::settingsRequested, this, [this] { openSettingsFromMenu(false); });
    connect(footer_, &ProfileFooter::logoutRequested, this, &MainWindow::confirmLogout);
    connect(&session_, &ChatSession::sendRefused, this,
            [this](const QString& text) { MessageBoxes::warning(this, text); });
    // Polls that fail back off, and the conversation says so; the first answer ends it.
    connect(sidebar_, &ChatSidebar::pollFailed, this, [this](int status) {
        if (status == kUnauthorized) {
            endSessionByService();
            return;
        }
        polls_.failed(Clock::now(), QRandomGenerator::global()->generateDouble());
        showOffline();
    });
    connect(&api_, &ApiClient::historyFailed, this, [this](int status, const QString&) {
        if (status == kUnauthorized)
            endSessionByService();
    });
    connect(sidebar_, &ChatSidebar::pollAnswered, this, [this] {
        polls_.answered();
        hideOffline();
    });
    const auto retryNow = [this] {
        polls_.answered();
        refreshData();
        showOfflineUntil(QDateTime());
    };
    connect(chatPage_->offlineBar, &OfflineBar::retryNowClicked, this, retryNow);
    connect(idleOfflineBar_, &OfflineBar::retryNowClicked, this, retryNow);
    connect(centerStack_, &QStackedWidget::currentChanged, this, &MainWindow::followCenterPage);
    // The service no longer knows the session: back to the sign-in page, saying
    // why; what waits in the outbox is kept on disk for the next sign-in.
    connect(&session_.outbox(), &Outbox::signedOut, this, &MainWindow::endSessionByService);
    connect(&session_, &ChatSession::thisDeviceRemoved, this, [this] {
        if (pageStack_->currentWidget() == authPage_)
            return;
        logout();
        authPage_->showError(localized(Texts::deviceRemovedHere));
    });
    // A conversation with a draft shows it as its preview.
    sidebar_->setDraftSource([this](const QString& peer) { return chatPage_->draftOf(peer); });
    connect(chatPage_, &ChatPage::draftsChanged, sidebar_, &ChatSidebar::showDrafts);
    connectTrust();
    // servers
    connect(serversRail_, &ServersRail::serverOpened, this, &MainWindow::showServerPage);
    connect(serversRail_, &ServersRail::openServerIconShown, chatPage_, &ChatPage::showServerIcon);
    // other people's pictures, in the rows and the chat header
    const auto pictureOf = [this](const QString& name) { return contactPictures_.picture(name); };
    sidebar_->setPictureSource(pictureOf);
    chatPage_->setPictureSource([this](const QString& name) {
        return contactPictures_.picture(name, ContactPictures::kReadingRecheckSeconds);
    });
    connect(&contactPictures_, &ContactPictures::pictureChanged, sidebar_, &ChatSidebar::showPicture);
    connect(&contactPictures_, &ContactPictures::pictureChanged, chatPage_, &ChatPage::showPicture);
    connect(this, &MainWindow::signedOut, &contactPictures_, &ContactPictures::clear);
    connectKeyboard();
    connectSessionKeeper();

    // --- settings view ---
    connect(settingsView_, &SettingsView::backRequested, this, &MainWindow::showMessagesView);
    connect(settingsView_, &SettingsView::avatarChangeRequested, footer_, &ProfileFooter::changePicture);
    connect(settingsView_, &SettingsView::profileSaved, this,
            [this] { footer_->showConfirmation(localized(Texts::accountSaved), language()); });
    connect(this, &MainWindow::avatarPixmapReady, settingsView_, &SettingsView::showPicture);
    // The pages' choices are stored; the stored choice is what the window applies.
    connect(settingsView_, &SettingsView::themeChosen, this,
            [this](int index) { preferences_.setTheme(AppearancePage::themeOf(index)); });
    connect(settingsView_, &SettingsView::accentChosen, &preferences_, &Preferences::setAccent);
    settingsView_->setDeviceSource([this] { return session_.ownDevices(); });
    settingsView_->setCacheClearer([this] { clearCaches(); });
}

void MainWindow::connectPreferences()
{
    connect(&preferences_, &Preferences::switched, this, &MainWindow::followSwitch);
    connect(&preferences_, &Preferences::themeChanged, this, &MainWindow::applyChosenTheme);
    connect(&preferences_, &Preferences::accentChanged, this, [this](const QString& color) {
        setAccentColor(color.isEmpty() ? QString::fromLatin1(kDefaultAccent) : color);
    });
    connect(colorScheme_, &ColorScheme::changed, this, [this] {
        if (preferences_.theme() == Preferences::Theme::System)
            applyChosenTheme();
    });
    for (const Preferences::Switch which :
         {Preferences::Switch::SendWithEnter, Preferences::Switch::CompactMode, Preferences::Switch::Use24HourClock})
        followSwitch(which, preferences_.isOn(which));
}

ChatFormat::ClockStyle MainWindow::clockStyle() const
{
    return preferences_.isOn(Preferences::Switch::Use24HourClock) ? ChatFormat::ClockStyle::TwentyFourHour
                                                                  : ChatFormat::ClockStyle::TwelveHour;
}

void MainWindow::followSwitch(Preferences::Switch which, bool on)
{
    switch (which) {
    case Preferences::Switch::SendWithEnter:
        chatPage_->setSendWithEnter(on);
        break;
    case Preferences::Switch::CompactMode: {
        const ChatLayout::Density density = on ? ChatLayout::Density::Compact : ChatLayout::Density::Comfortable;
        sidebar_->setDensity(density);
        chatPage_->setDensity(density);
        break;
    }
    case Preferences::Switch::Use24HourClock:
        sidebar_->setClockStyle(clockStyle());
        chatPage_->setClockStyle(clockStyle());
        break;
    case Preferences::Switch::SaveDrafts:
        // Signed out, the next sign-in follows the switch.
        if (!session_.username().isEmpty())
            chatPage_->keepDrafts(on);
        break;
    default:
        // The notification and tray switches are read where they apply, when they apply.
        break;
    }
}

void MainWindow::connectKeyboard()
{
    // Escape in the search returns to the message field of the open conversation.
    connect(sidebar_, &ChatSidebar::searchLeft, this, [this] {
        if (!chatPage_->currentPeer().isEmpty() && centerStack_->currentWidget() == chatPage_)
            chatPage_->focusInput();
    });
    // Ctrl+K: the search field, from anywhere on the main page. Ctrl+F: the
    // find bar of the open conversation, else the search field.
    auto* searchShortcut =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), mainPage_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(searchShortcut, &QShortcut::activated, sidebar_, &ChatSidebar::focusSearch);
    auto* findShortcut =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), mainPage_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        if (!chatPage_->currentPeer().isEmpty() && centerStack_->currentWidget() == chatPage_)
            chatPage_->openFind();
        else
            sidebar_->focusSearch();
    });
    // Alt+Up and Alt+Down: the previous or next conversation of the list.
    for (const auto& [key, step] : {std::pair{Qt::Key_Up, -1}, std::pair{Qt::Key_Down, 1}}) {
        auto* shortcut =
            new QShortcut(QKeySequence(Qt::ALT | key), mainPage_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            const QString peer = sidebar_->adjacentPeer(step);
            if (!peer.isEmpty())
                openConversation(peer);
        });
    }
}

void MainWindow::setLanguageIndex(int index) { preferences_.setLanguage(languageFromIndex(index)); }

Language MainWindow::language() const { return preferences_.language(); }

QString MainWindow::localized(const QString& sv, const QString& en) const
{
    return language() == Language::English ? en : sv;
}

QString MainWindow::localized(const TextPair& pair) const { return pick(pair, language()); }

void MainWindow::applyLanguage()
{
    const Language current = language();
    authPage_->retranslate();
    sidebar_->retranslate(current);
    railMessagesButton_->setToolTip(pick(Texts::railMessagesTooltip, current));
    railSettingsButton_->setToolTip(pick(Texts::railSettingsTooltip, current));
    railMessagesButton_->setAccessibleName(pick(Texts::railMessagesTooltip, current));
    railSettingsButton_->setAccessibleName(pick(Texts::railSettingsTooltip, current));
    addServerButton_->setAccessibleName(pick(Texts::addServerTooltip, current));
    addServerButton_->setToolTip(pick(Texts::addServerTooltip, current));
    footer_->retranslate(current);
    emptyState_->retranslate(current);
    settingsView_->retranslate(current);
    chatPage_->retranslate(current);
    idleOfflineBar_->retranslate(current);
    serversRail_->retranslate(current);
    if (tray_)
        tray_->retranslate(current);
    showUnread();
    api_.setRefusalTexts({localized(Texts::serviceRedirectRefused), localized(Texts::serviceAnswerTooLarge),
                          localized(Texts::serviceAnswerUnreadable), localized(Texts::serviceTlsRefused)});
}

// --- navigation -------------------------------------------------------------------

void MainWindow::showMessagesView()
{
    railMessagesButton_->setChecked(true);
    railSettingsButton_->setChecked(false);
    centerStack_->setCurrentWidget(emptyState_);
    if (!chatPage_->currentPeer().isEmpty())
        showChat(chatPage_->currentPeer());
    else
        showEmptyState();
}

void MainWindow::openSettingsView()
{
    railSettingsButton_->setChecked(true);
    railMessagesButton_->setChecked(false);
    fadeIn(settingsView_->open(language()));
}

void MainWindow::openSettingsFromMenu(bool accountSection)
{
    railSettingsButton_->setChecked(true);
    railMessagesButton_->setChecked(false);
    settingsView_->open(language());
    if (accountSection)
        settingsView_->selectSection(SettingsView::kAccountRow);
}

void MainWindow::showEmptyState()
{
    chatPage_->closeChat();
    sidebar_->markOpen(QString());
    centerStack_->setCurrentWidget(emptyState_);
}

// --- sign-in flow -----------------------------------------------------------------

// What happens when the service confirms who is signed in: the session records
// the user and makes sure of this device's key, the main page opens and the
// periodic refresh starts.
void MainWindow::onMeLoaded(const QJsonObject& me)
{
    hiddenAtStart_ = false; // signed in: the tray icon is the way in
    // The sign-in page has ended its wait already (it takes the reply first).
    sessionKeeper_->signedIn(authPage_->rememberRequested());
    session_.signIn(me);
    // Kept drafts come back before the switch is followed: off, the file goes.
    const bool saveDrafts = preferences_.isOn(Preferences::Switch::SaveDrafts);
    if (saveDrafts)
        chatPage_->restoreDrafts(session_.loadDrafts());
    chatPage_->keepDrafts(saveDrafts);
    unread_->signIn();
    footer_->showUser(session_.username());
    settingsView_->showUser(session_.username(), me.value(QStringLiteral("bio")).toString());
    // A new sign-in may bring another account or a new key pair: the first
    // replies after it always rebuild the views.
    sidebar_->forgetShown();
    chatPage_->forgetShown();
    serversRail_->onSignedIn();

    pageStack_->setCurrentWidget(mainPage_);
    fadeIn(mainPage_);
    sidebar_->refresh();
    serversRail_->refresh();
    api_.fetchAvatar(session_.username());
    if (!refreshTimer_->isActive())
        refreshTimer_->start();
    startEvents();
    showEmptyState();
}

// --- chat -------------------------------------------------------------------------

void MainWindow::refreshData()
{
    if (session_.username().isEmpty())
        return; // signed out: nothing to poll for
    if (!pollWanted()) {
        // The channel brings the messages; a new picture of the one being read still comes within a minute.
        chatPage_->askPicture();
        return;
    }
    if (!polls_.due(Clock::now()))
        return;
    if (polls_.offline())
        showOfflineUntil(QDateTime());
    sidebar_->refresh();
    chatPage_->pollHistory();
}

void MainWindow::openConversation(const QString& peer)
{
    const QString name = peer.trimmed();
    if (name.isEmpty())
        return;
    showChat(name);
    chatPage_->pollHistory();
}

void MainWindow::showChat(const QString& peer)
{
    // A server created just before does not take the page over from this conversation.
    serversRail_->forgetPendingOpen();
    chatPage_->showChat(peer);
    sidebar_->markOpen(peer);
    centerStack_->setCurrentWidget(chatPage_);
    fadeIn(chatPage_);
    chatPage_->focusInput();
    noteReading();
}

// --- profile, servers, settings ---------------------------------------------------

// The picture the service keeps for the signed-in user, shown quietly; one that
// does not decode as an accepted picture leaves the initials.
void MainWindow::onAvatarLoaded(const QString& username, const QByteArray& image)
{
    if (username != session_.username())
        return;
    QBuffer buffer;
    buffer.setData(image);
    if (!buffer.open(QIODevice::ReadOnly))
        return;
    const QImage decoded = AvatarCheck::decode(&buffer);
    if (!decoded.isNull())
        showAvatar(QPixmap::fromImage(decoded));
}

void MainWindow::showAvatar(const QPixmap& picture)
{
    avatarPixmap_ = CircularAvatar::render(picture, ProfileFooter::kFooterPictureSize);
    footer_->showPicture(avatarPixmap_);
    emit avatarPixmapReady(CircularAvatar::render(picture, ProfileFooter::kSharedPictureSize));
}

void MainWindow::confirmLogout()
{
    const MessageBoxes::Question question{localized(Texts::confirmLogout), localized(Texts::confirmLogoutButton),
                                          localized(Texts::confirmCancel)};
    if (!session_.canRemoveItself()) {
        if (MessageBoxes::confirm(this, question))
            logout();
        return;
    }
    // On a computer more than one account used, leaving the device behind is the exception.
    const bool shared = DeviceIdentity::accountCount(ChatCrypto::appDataDirectory()) > 1;
    switch (MessageBoxes::choose(this, {question, localized(Texts::confirmLogoutRemoveDevice), shared})) {
    case MessageBoxes::Choice::Confirm:
        logout();
        return;
    case MessageBoxes::Choice::Alternative:
        logout(true);
        return;
    case MessageBoxes::Choice::Cancel:
        return;
    }
}

void MainWindow::endSessionByService()
{
    // Several polls may meet the ended session; the first one signs out.
    if (pageStack_->currentWidget() == authPage_)
        return;
    logout();
    authPage_->showError(pick(Texts::sessionEndedByService, language()));
}

void MainWindow::showOffline() { showOfflineUntil(polls_.next()); }

void MainWindow::showOfflineUntil(const QDateTime& next)
{
    offlineShown_ = true;
    chatPage_->offlineBar->showUntil(next, language());
    idleOfflineBar_->showUntil(next, language());
    followCenterPage();
}

void MainWindow::hideOffline()
{
    offlineShown_ = false;
    chatPage_->offlineBar->hide();
    idleOfflineBar_->hide();
}

void MainWindow::followCenterPage()
{
    // The chat page has a bar of its own; the other bar stands over the empty state only.
    idleOfflineBar_->setVisible(offlineShown_ && centerStack_->currentWidget() == emptyState_);
}

void MainWindow::logout(bool removeThisDevice)
{
    refreshTimer_->stop();
    stopEvents();
    polls_.answered();
    hideOffline();
    sessionKeeper_->forget();
    chatPage_->writeDrafts();
    session_.signOut(removeThisDevice);
    unread_->signOut();
    notifier_->withdrawAll(); // nothing of the account stays on the desktop
    avatarPixmap_ = QPixmap();
    footer_->clear();
    sidebar_->clear();
    chatPage_->clear();
    settingsView_->clear();
    // No servers, and no new server waited for.
    serversRail_->forgetPendingOpen();
    serversRail_->onServersLoaded(QJsonArray());
    showKnownAccounts();
    railMessagesButton_->setChecked(true);
    railSettingsButton_->setChecked(false);
    centerStack_->setCurrentWidget(emptyState_);
    pageStack_->setCurrentWidget(authPage_);
    // The page on screen: the focus goes where typing goes on.
    authPage_->reset();
    emit signedOut();
}

void MainWindow::useSecretStore(SecretStore* store)
{
    sessionKeeper_->setStore(store);
    sessionKeeper_->resume();
}

void MainWindow::connectSessionKeeper()
{
    connect(sessionKeeper_, &SessionKeeper::resumeStarted, authPage_, [this] { authPage_->setBusy(true); });
    connect(sessionKeeper_, &SessionKeeper::resumeFailed, authPage_, [this](bool ended, const QString& message) {
        authPage_->setBusy(false);
        authPage_->showError(ended ? localized(Texts::sessionEnded)
                                   : localized(Texts::sessionResumeFailed).arg(message),
                             authPage_->usernameInput);
        showForSignIn();
    });
    // Asked again by itself; meanwhile the form is there for a password sign-in.
    connect(sessionKeeper_, &SessionKeeper::resumeRetrying, authPage_, [this](const QString& message) {
        authPage_->setBusy(false);
        authPage_->showError(localized(Texts::sessionResumeRetrying).arg(message), authPage_->usernameInput);
    });
    connect(sessionKeeper_, &SessionKeeper::nothingKept, this, &MainWindow::showForSignIn);
    connect(sessionKeeper_, &SessionKeeper::cannotRemember, this, [this] {
        // Said once, on the sign-in page under the box; no box over the window.
        authPage_->setRememberAvailable(false, localized(Texts::sessionNotRememberable));
    });
}
void MainWindow::clearCaches()
{
    session_.clearCaches();
    QPixmapCache::clear();
}
void MainWindow::showServerPage(const QString& title, const QString& initial)
{
    // Text waiting for the previous peer's keys is dropped with the conversation.
    session_.cancelSend();
    chatPage_->showServer(title, initial);
    centerStack_->setCurrentWidget(chatPage_);
    fadeIn(chatPage_);
}
void MainWindow::showSettingsView()
{
    if (QWidget* page = settingsView_->showSettingsView())
        fadeIn(page);
}
void MainWindow::showSettingsSection(const QString& section)
{
    if (QWidget* page = settingsView_->showSettingsSection(section))
        fadeIn(page);
}

// --- events -----------------------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (Restart::kOnCtrlR && event->key() == Qt::Key_R && (event->modifiers() & Qt::ControlModifier)) {
        Restart::restartApplication();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// --- views for tests and tools ----------------------------------------------------

MainWindow::State MainWindow::state() const
{
    return State{chatPage_->currentPeer(), session_.username(),     accentColor_, darkTheme_,
                 session_.pendingText(),   session_.ownDeviceKeys()};
}
