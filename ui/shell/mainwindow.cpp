#include "mainwindow.h"

#include "gridwidget.h"

#include <QComboBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kInitialWidth = 1100;
constexpr int kInitialHeight = 720;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 560;
} // namespace

MainWindow::MainWindow(int startLanguageIndex, QWidget* parent) : QMainWindow(parent)
{
    buildUi(startLanguageIndex);
    applyTheme();
    applyLanguage();
    connectApi();

    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer->setInterval(kRefreshIntervalMs);
    connect(refreshTimer, &QTimer::timeout, this, &MainWindow::refreshData);

    showEmptyState();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildUi(int startLanguageIndex)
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

    buildAuthPage(startLanguageIndex);
    buildMainPage();
    pageStack->setCurrentWidget(authPage);

    // Every push button of the window, and the footer, invite a click.
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->setCursor(Qt::PointingHandCursor);
    sideFooter->setCursor(Qt::PointingHandCursor);
}

void MainWindow::connectApi()
{
    connect(&api, &ApiClient::loginSucceeded, this, &MainWindow::onLoginSucceeded);
    connect(&api, &ApiClient::loginFailed, this, &MainWindow::onLoginFailed);
    connect(&api, &ApiClient::registerSucceeded, this, &MainWindow::onRegisterSucceeded);
    connect(&api, &ApiClient::registerFailed, this, &MainWindow::onRegisterFailed);
    connect(&api, &ApiClient::meLoaded, this, &MainWindow::onMeLoaded);
    connect(&api, &ApiClient::meFailed, this, &MainWindow::onMeFailed);
    connect(&api, &ApiClient::searchLoaded, this, &MainWindow::onSearchLoaded);
    connect(&api, &ApiClient::searchFailed, this, &MainWindow::onSearchFailed);
    connect(&api, &ApiClient::conversationsLoaded, this, &MainWindow::onConversationsLoaded);
    connect(&api, &ApiClient::conversationsFailed, this, &MainWindow::onConversationsFailed);
    connect(&api, &ApiClient::historyLoaded, this, &MainWindow::onHistoryLoaded);
    connect(&api, &ApiClient::historyFailed, this, &MainWindow::onHistoryFailed);
    connect(&api, &ApiClient::messageSent, this, &MainWindow::onMessageSent);
    connect(&api, &ApiClient::messageSendFailed, this, &MainWindow::onMessageSendFailed);
    connect(&api, &ApiClient::deviceKeyRegistered, this, &MainWindow::onDeviceKeyRegistered);
    connect(&api, &ApiClient::deviceKeyRegisterFailed, this, &MainWindow::onDeviceKeyRegisterFailed);
    connect(&api, &ApiClient::userPublicKeysLoaded, this, &MainWindow::onUserPublicKeysLoaded);
    connect(&api, &ApiClient::userPublicKeysFailed, this, &MainWindow::onUserPublicKeysFailed);
    connect(&api, &ApiClient::myDeviceKeysLoaded, this, &MainWindow::onMyDeviceKeysLoaded);
    connect(&api, &ApiClient::avatarUploaded, this, &MainWindow::onAvatarUploaded);
    connect(&api, &ApiClient::serversLoaded, this, &MainWindow::onServersLoaded);
    connect(&api, &ApiClient::serverLoaded, this, &MainWindow::onServerLoaded);
    connect(&api, &ApiClient::serverCreated, this, &MainWindow::onServerCreated);
    connect(&api, &ApiClient::serverIconUploaded, this, &MainWindow::onServerIconUploaded);
    // myDeviceKeysFailed and serversFailed have no handler: a failed fetch changes nothing.
}

void MainWindow::setLanguageIndex(int index)
{
    if (langCombo)
        langCombo->setCurrentIndex(index);
}

void MainWindow::showMessagesView()
{
    railMessagesButton->setChecked(true);
    railSettingsButton->setChecked(false);
    centerStack->setCurrentWidget(emptyState);
    if (!currentPeer.isEmpty())
        showChat(currentPeer);
    else
        currentPeer.clear();
}

void MainWindow::openSettingsView()
{
    railSettingsButton->setChecked(true);
    railMessagesButton->setChecked(false);
    // The settings view itself is built on first use by the settings work.
}

void MainWindow::showEmptyState()
{
    currentPeer.clear();
    centerStack->setCurrentWidget(emptyState);
}

MainWindow::Widgets MainWindow::widgets() const
{
    return Widgets{const_cast<ApiClient*>(&api),
                   pageStack,
                   authPage,
                   mainPage,
                   langCombo,
                   usernameInput,
                   passwordInput,
                   rememberCheck,
                   authError,
                   primaryButton,
                   ghostButton,
                   railMessagesButton,
                   railSettingsButton,
                   serversContainer,
                   addServerButton,
                   sideSearch,
                   searchResults,
                   dmList,
                   sideFooter,
                   footerAvatar,
                   myStatus,
                   centerStack,
                   emptyState,
                   chatPage,
                   msgInput,
                   sendButton,
                   refreshTimer,
                   messageList,
                   centerTitle,
                   myName};
}

MainWindow::State MainWindow::state() const
{
    return State{currentPeer, myUsername, accentColor, darkTheme, pendingText, myDeviceKeys};
}
