// The main page: the rail, the sidebar with the profile footer, and the centre
// with the empty state and the chat page.
#include "ui/shell/mainwindow.h"

#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/chat/emptystate.h"
#include "ui/profile/profilefooter.h"
#include "ui/servers/serversrail.h"
#include "ui/shell/widgetbuild.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kRailWidth = 56;
constexpr int kRailButtonSize = 36;

QPushButton* makeRailButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("railBtn"));
    button->setFixedSize(kRailButtonSize, kRailButtonSize);
    return button;
}
} // namespace

using WidgetBuild::makeLabel;

void MainWindow::buildMainPage()
{
    mainPage = new QWidget(pageStack);
    mainPage->setObjectName(QStringLiteral("mainPage"));
    auto* layout = new QHBoxLayout(mainPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildRail(mainPage);
    buildSidebar(mainPage);
    buildCenterPanel(mainPage);
    pageStack->addWidget(mainPage);
}

void MainWindow::buildRail(QWidget* page)
{
    const Language startLanguage = language();
    auto* rail = new QWidget(page);
    rail->setObjectName(QStringLiteral("rail"));
    rail->setFixedWidth(kRailWidth);
    auto* layout = new QVBoxLayout(rail);
    layout->setContentsMargins(8, 14, 8, 14);
    layout->setSpacing(6);

    auto* logo = makeLabel(QStringLiteral("KE"), "railLogo", rail);
    logo->setFixedSize(kRailButtonSize, kRailButtonSize);
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    railMessagesButton = makeRailButton(QStringLiteral("💬"), rail);
    railMessagesButton->setCheckable(true);
    railMessagesButton->setChecked(true);
    layout->addWidget(railMessagesButton, 0, Qt::AlignHCenter);

    auto* separator = new QFrame(rail);
    separator->setObjectName(QStringLiteral("railSeparator"));
    separator->setFrameShape(QFrame::HLine);
    layout->addWidget(separator);

    serversRail = new ServersRail(api, session, startLanguage, rail);
    layout->addWidget(serversRail, 0, Qt::AlignHCenter);

    addServerButton = makeRailButton(QStringLiteral("+"), rail);
    addServerButton->setProperty("addServer", true);
    addServerButton->setToolTip(pick(Texts::addServerTooltip, startLanguage));
    layout->addWidget(addServerButton, 0, Qt::AlignHCenter);
    layout->addStretch();

    railSettingsButton = makeRailButton(QStringLiteral("⚙"), rail);
    railSettingsButton->setCheckable(true);
    layout->addWidget(railSettingsButton, 0, Qt::AlignHCenter);

    connect(railMessagesButton, &QPushButton::clicked, this, &MainWindow::showMessagesView);
    connect(railSettingsButton, &QPushButton::clicked, this, &MainWindow::openSettingsView);
    connect(addServerButton, &QPushButton::clicked, serversRail, &ServersRail::showCreateServerDialog);

    page->layout()->addWidget(rail);
}

void MainWindow::buildSidebar(QWidget* page)
{
    sidebar = new ChatSidebar(api, session, page);
    footer = new ProfileFooter(api, language(), sidebar);
    sidebar->addFooter(footer);
    page->layout()->addWidget(sidebar);
}

void MainWindow::buildCenterPanel(QWidget* page)
{
    auto* panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("centerPanel"));
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    centerStack = new QStackedWidget(panel);
    centerStack->setObjectName(QStringLiteral("centerStack"));
    layout->addWidget(centerStack, 1);

    emptyState = new EmptyState(language(), centerStack);
    centerStack->addWidget(emptyState);
    chatPage = new ChatPage(api, session, centerStack);
    centerStack->addWidget(chatPage);

    static_cast<QHBoxLayout*>(page->layout())->addWidget(panel, 1);
}
