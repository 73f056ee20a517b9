// The window: composition of the components, navigation, the sign-in's turn
// to the main page, and the read-only views for tests and tools.
#include "ui/shell/mainwindow.h"

#include "ui/auth/authpage.h"
#include "ui/auth/sessionkeeper.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/chat/emptystate.h"
#include "ui/profile/avatarcheck.h"
#include "ui/profile/profilefooter.h"
#include "ui/servers/serversrail.h"
#include "ui/settings/appearancepage.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/restart.h"

#include "api/serviceurl.h"
#include "chat/clientsettings.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kInitialWidth = 1100;
constexpr int kInitialHeight = 720;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 560;
} // namespace

MainWindow::MainWindow(int startLanguageIndex, QWidget* parent)
    : QMainWindow(parent), applicationSettings(languageFromIndex(startLanguageIndex))
{
    // The environment's address, else the one last signed in to, else the built-in one.
    api.setBaseUrl(ServiceUrl::startOrigin(ClientSettings().serviceAddress()));
    sessionKeeper = new SessionKeeper(api, this);
    buildUi();
    applyTheme();
    applyLanguage();
    connectApi();
    connectComponents();

    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer->setInterval(kRefreshIntervalMs);
    connect(refreshTimer, &QTimer::timeout, this, &MainWindow::refreshData);

    showEmptyState();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildUi()
{
    setWindowTitle(QStringLiteral("Kestrune"));
    resize(kInitialWidth, kInitialHeight);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    pageStack = new QStackedWidget(central);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    centralLayout->addWidget(pageStack);
    setCentralWidget(central);

    authPage = new AuthPage(api, applicationSettings, pageStack);
    pageStack->addWidget(authPage);
    buildMainPage();
    pageStack->setCurrentWidget(authPage);
    settingsView = new SettingsView(api, centerStack, this);

    // Every push button of the window, and the footer, invite a click.
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->setCursor(Qt::PointingHandCursor);
    footer->setCursor(Qt::PointingHandCursor);
}

// The replies to what the window asks itself; every component connects those
// of its own requests.
void MainWindow::connectApi()
{
    connect(&api, &ApiClient::meLoaded, this, &MainWindow::onMeLoaded);
    connect(&api, &ApiClient::avatarLoaded, this, &MainWindow::onAvatarLoaded);
    connect(&api, &ApiClient::avatarLoaded, &contactPictures, &ContactPictures::onAvatarLoaded);
    connect(&api, &ApiClient::avatarUnchanged, &contactPictures, &ContactPictures::onAvatarUnchanged);
    connect(&api, &ApiClient::avatarLoadFailed, &contactPictures, &ContactPictures::onAvatarLoadFailed);
    // A failed fetch of the own picture changes nothing: without a picture the initials stay.
}

void MainWindow::connectComponents()
{
    connect(&applicationSettings, &AppSettings::languageChanged, this, &MainWindow::applyLanguage);
    connect(sidebar, &ChatSidebar::conversationRequested, this, &MainWindow::openConversation);
    connect(emptyState, &EmptyState::actionClicked, sidebar, &ChatSidebar::focusSearch);
    connect(footer, &ProfileFooter::avatarClicked, footer, &ProfileFooter::changePicture);
    connect(footer, &ProfileFooter::pictureChanged, this, &MainWindow::showAvatar);
    connect(footer, &ProfileFooter::menuRequested, footer, [this] { footer->showUserMenu(footer); });
    connect(footer, &ProfileFooter::privacyRequested, this, [this] { settingsView->showPrivacyDialog(language()); });
    connect(footer, &ProfileFooter::profileRequested, this, [this] { openSettingsFromMenu(true); });
    connect(footer, &ProfileFooter::settingsRequested, this, [this] { openSettingsFromMenu(false); });
    connect(footer, &ProfileFooter::logoutRequested, this, &MainWindow::confirmLogout);
    connect(&session, &ChatSession::sendRefused, this,
            [this](const QString& text) { MessageBoxes::warning(this, text); });
    connectTrust();
    // servers
    connect(serversRail, &ServersRail::serverOpened, this, &MainWindow::showServerPage);
    connect(serversRail, &ServersRail::openServerIconShown, chatPage, &ChatPage::showServerIcon);
    // other people's pictures, in the rows and the chat header
    const auto pictureOf = [this](const QString& name) { return contactPictures.picture(name); };
    sidebar->setPictureSource(pictureOf);
    chatPage->setPictureSource(pictureOf);
    connect(&contactPictures, &ContactPictures::pictureChanged, sidebar, &ChatSidebar::showPicture);
    connect(&contactPictures, &ContactPictures::pictureChanged, chatPage, &ChatPage::showPicture);
    connect(this, &MainWindow::signedOut, &contactPictures, &ContactPictures::clear);
    connectKeyboard();
    connectSessionKeeper();

    // --- settings view ---
    connect(settingsView, &SettingsView::backRequested, this, &MainWindow::showMessagesView);
    connect(settingsView, &SettingsView::avatarChangeRequested, footer, &ProfileFooter::changePicture);
    connect(settingsView, &SettingsView::profileSaved, this,
            [this] { footer->showConfirmation(localized(Texts::accountSaved), language()); });
    connect(this, &MainWindow::avatarPixmapReady, settingsView, &SettingsView::showPicture);
    connect(settingsView, &SettingsView::themeChosen, this,
            [this](int index) { setDarkTheme(AppearancePage::isDark(index)); });
    connect(settingsView, &SettingsView::accentChosen, this, &MainWindow::setAccentColor);
    settingsView->setDeviceSource([this] { return session.ownDevices(); });
    settingsView->setCacheClearer([this] { clearCaches(); });
}

void MainWindow::connectKeyboard()
{
    // Escape in the search returns to the message field of the open conversation.
    connect(sidebar, &ChatSidebar::searchLeft, this, [this] {
        if (!chatPage->currentPeer().isEmpty() && centerStack->currentWidget() == chatPage)
            chatPage->focusInput();
    });
    // Ctrl+K: the search field, from anywhere on the main page. Ctrl+F: the
    // find bar of the open conversation, else the search field.
    auto* searchShortcut =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), mainPage, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(searchShortcut, &QShortcut::activated, sidebar, &ChatSidebar::focusSearch);
    auto* findShortcut =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), mainPage, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        if (!chatPage->currentPeer().isEmpty() && centerStack->currentWidget() == chatPage)
            chatPage->openFind();
        else
            sidebar->focusSearch();
    });
    // Alt+Up and Alt+Down: the previous or next conversation of the list.
    for (const auto& [key, step] : {std::pair{Qt::Key_Up, -1}, std::pair{Qt::Key_Down, 1}}) {
        auto* shortcut =
            new QShortcut(QKeySequence(Qt::ALT | key), mainPage, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            const QString peer = sidebar->adjacentPeer(step);
            if (!peer.isEmpty())
                openConversation(peer);
        });
    }
}

void MainWindow::setLanguageIndex(int index) { applicationSettings.setLanguage(languageFromIndex(index)); }

Language MainWindow::language() const { return applicationSettings.language(); }

QString MainWindow::localized(const QString& sv, const QString& en) const
{
    return language() == Language::English ? en : sv;
}

QString MainWindow::localized(const TextPair& pair) const { return pick(pair, language()); }

void MainWindow::applyLanguage()
{
    const Language current = language();
    authPage->retranslate();
    sidebar->retranslate(current);
    railMessagesButton->setToolTip(pick(Texts::railMessagesTooltip, current));
    railSettingsButton->setToolTip(pick(Texts::railSettingsTooltip, current));
    railMessagesButton->setAccessibleName(pick(Texts::railMessagesTooltip, current));
    railSettingsButton->setAccessibleName(pick(Texts::railSettingsTooltip, current));
    addServerButton->setAccessibleName(pick(Texts::addServerTooltip, current));
    addServerButton->setToolTip(pick(Texts::addServerTooltip, current));
    footer->retranslate(current);
    emptyState->retranslate(current);
    settingsView->retranslate(current);
    chatPage->retranslate(current);
    serversRail->retranslate(current);
    api.setRefusalTexts({localized(Texts::serviceRedirectRefused), localized(Texts::serviceAnswerTooLarge),
                         localized(Texts::serviceAnswerUnreadable), localized(Texts::serviceTlsRefused)});
}

// --- navigation -------------------------------------------------------------------

void MainWindow::showMessagesView()
{
    railMessagesButton->setChecked(true);
    railSettingsButton->setChecked(false);
    centerStack->setCurrentWidget(emptyState);
    if (!chatPage->currentPeer().isEmpty())
        showChat(chatPage->currentPeer());
    else
        showEmptyState();
}

void MainWindow::openSettingsView()
{
    railSettingsButton->setChecked(true);
    railMessagesButton->setChecked(false);
    fadeIn(settingsView->open(language()));
}

void MainWindow::openSettingsFromMenu(bool accountSection)
{
    railSettingsButton->setChecked(true);
    railMessagesButton->setChecked(false);
    settingsView->open(language());
    if (accountSection)
        settingsView->selectSection(SettingsView::kAccountRow);
}

void MainWindow::showEmptyState()
{
    chatPage->closeChat();
    sidebar->markOpen(QString());
    centerStack->setCurrentWidget(emptyState);
}

// --- sign-in flow -----------------------------------------------------------------

// What happens when the service confirms who is signed in: the session records
// the user and makes sure of this device's key, the main page opens and the
// periodic refresh starts.
void MainWindow::onMeLoaded(const QJsonObject& me)
{
    // The sign-in page has ended its wait already (it takes the reply first).
    sessionKeeper->signedIn(authPage->rememberRequested());
    session.signIn(me);
    footer->showUser(session.username());
    settingsView->showUser(session.username(), me.value(QStringLiteral("bio")).toString());
    // A new sign-in may bring another account or a new key pair: the first
    // replies after it always rebuild the views.
    sidebar->forgetShown();
    chatPage->forgetShown();
    serversRail->onSignedIn();

    pageStack->setCurrentWidget(mainPage);
    fadeIn(mainPage);
    sidebar->refresh();
    serversRail->refresh();
    api.fetchAvatar(session.username());
    if (!refreshTimer->isActive())
        refreshTimer->start();
    showEmptyState();
}

// --- chat -------------------------------------------------------------------------

void MainWindow::refreshData()
{
    sidebar->refresh();
    chatPage->pollHistory();
}

void MainWindow::openConversation(const QString& peer)
{
    const QString name = peer.trimmed();
    if (name.isEmpty())
        return;
    showChat(name);
    chatPage->pollHistory();
}

void MainWindow::showChat(const QString& peer)
{
    // A server created just before does not take the page over from this conversation.
    serversRail->forgetPendingOpen();
    chatPage->showChat(peer);
    sidebar->markOpen(peer);
    centerStack->setCurrentWidget(chatPage);
    fadeIn(chatPage);
    chatPage->focusInput();
}

// --- profile, servers, settings ---------------------------------------------------

// The picture the service keeps for the signed-in user, shown quietly; one that
// does not decode as an accepted picture leaves the initials.
void MainWindow::onAvatarLoaded(const QString& username, const QByteArray& image)
{
    if (username != session.username())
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
    avatarPixmap = CircularAvatar::render(picture, ProfileFooter::kFooterPictureSize);
    footer->showPicture(avatarPixmap);
    emit avatarPixmapReady(CircularAvatar::render(picture, ProfileFooter::kSharedPictureSize));
}

void MainWindow::confirmLogout()
{
    if (MessageBoxes::confirm(this, {localized(Texts::confirmLogout), localized(Texts::confirmLogoutButton),
                                     localized(Texts::confirmCancel)}))
        logout();
}

void MainWindow::logout()
{
    refreshTimer->stop();
    sessionKeeper->forget();
    session.signOut();
    avatarPixmap = QPixmap();
    footer->clear();
    sidebar->clear();
    chatPage->clear();
    settingsView->clear();
    // No servers, and no new server waited for.
    serversRail->forgetPendingOpen();
    serversRail->onServersLoaded(QJsonArray());
    authPage->reset();
    railMessagesButton->setChecked(true);
    railSettingsButton->setChecked(false);
    centerStack->setCurrentWidget(emptyState);
    pageStack->setCurrentWidget(authPage);
    authPage->usernameInput->setFocus();
    emit signedOut();
}

void MainWindow::useSecretStore(SecretStore* store)
{
    sessionKeeper->setStore(store);
    sessionKeeper->resume();
}

void MainWindow::connectSessionKeeper()
{
    connect(sessionKeeper, &SessionKeeper::resumeStarted, authPage, [this] { authPage->setBusy(true); });
    connect(sessionKeeper, &SessionKeeper::resumeFailed, authPage, [this](bool ended, const QString& message) {
        authPage->setBusy(false);
        authPage->showError(ended ? localized(Texts::sessionEnded) : localized(Texts::sessionResumeFailed).arg(message),
                            authPage->usernameInput);
    });
    connect(sessionKeeper, &SessionKeeper::cannotRemember, this, [this] {
        const QString text = localized(Texts::sessionNotRememberable);
        authPage->setRememberAvailable(false, text);
        MessageBoxes::information(this, text);
    });
}
void MainWindow::clearCaches()
{
    session.clearCaches();
    QPixmapCache::clear();
}
void MainWindow::showServerPage(const QString& title, const QString& initial)
{
    // Text waiting for the previous peer's keys is dropped with the conversation.
    session.cancelSend();
    chatPage->showServer(title, initial);
    centerStack->setCurrentWidget(chatPage);
    fadeIn(chatPage);
}
void MainWindow::showSettingsView()
{
    if (QWidget* page = settingsView->showSettingsView())
        fadeIn(page);
}
void MainWindow::showSettingsSection(const QString& section)
{
    if (QWidget* page = settingsView->showSettingsSection(section))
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
    return State{chatPage->currentPeer(), session.username(),     accentColor, darkTheme,
                 session.pendingText(),   session.ownDeviceKeys()};
}
