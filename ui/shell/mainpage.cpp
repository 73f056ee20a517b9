// The main page: the rail, the sidebar with the profile footer, and the centre
// with the empty state and the chat page.
#include "ui/shell/mainwindow.h"

#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/chat/emptystate.h"
#include "ui/chat/offlinebar.h"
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

// The shared object name lets one style sheet rule cover all the rail's buttons.
QPushButton* makeRailButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("railBtn"));
    button->setFixedSize(kRailButtonSize, kRailButtonSize);
    return button;
}
} // namespace

using WidgetBuild::makeLabel;

// Each builder appends its widget to the page's layout, so the order of the calls is the order in
// the row. The layout has to be installed first, because the builders reach it through
// page->layout(). buildUi() creates pageStack_ before this call and the settings view after it,
// since that view takes centerStack_.
void MainWindow::buildMainPage()
{
    mainPage_ = new QWidget(pageStack_);
    mainPage_->setObjectName(QStringLiteral("mainPage"));
    auto* layout = new QHBoxLayout(mainPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildRail(mainPage_);
    buildSidebar(mainPage_);
    buildCenterPanel(mainPage_);
    pageStack_->addWidget(mainPage_);
}

void MainWindow::buildRail(QWidget* page)
{
    // Serves the widgets that need a language while they are built; later switches reach them
    // through applyLanguage().
    const Language startLanguage = language();
    auto* rail = new QWidget(page);
    rail->setObjectName(QStringLiteral("rail"));
    rail->setFixedWidth(kRailWidth);
    auto* layout = new QVBoxLayout(rail);
    // The side margins leave 40 of the rail's 56 pixels, so a centred 36-pixel button has 2 to
    // spare on either side.
    layout->setContentsMargins(8, 14, 8, 14);
    layout->setSpacing(6);

    auto* logo = makeLabel(QStringLiteral("KE"), "railLogo", rail);
    logo->setFixedSize(kRailButtonSize, kRailButtonSize);
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    // No tooltip is set here: the window's constructor calls applyLanguage() after building, and
    // that sets it.
    railMessagesButton_ = makeRailButton(QStringLiteral("💬"), rail);
    // This button and the settings button form no exclusive group. A click toggles just the one
    // pressed, then showMessagesView() or openSettingsView() sets both, so pressing the active one
    // leaves it checked.
    railMessagesButton_->setCheckable(true);
    railMessagesButton_->setChecked(true);
    layout->addWidget(railMessagesButton_, 0, Qt::AlignHCenter);

    auto* separator = new QFrame(rail);
    separator->setObjectName(QStringLiteral("railSeparator"));
    separator->setFrameShape(QFrame::HLine);
    layout->addWidget(separator);

    serversRail_ = new ServersRail(api_, session_, startLanguage, rail);
    layout->addWidget(serversRail_, 0, Qt::AlignHCenter);

    addServerButton_ = makeRailButton(QStringLiteral("+"), rail);
    // Tells this button apart from the others named railBtn, for example in a style sheet
    // selector.
    addServerButton_->setProperty("addServer", true);
    addServerButton_->setToolTip(pick(Texts::addServerTooltip, startLanguage));
    layout->addWidget(addServerButton_, 0, Qt::AlignHCenter);
    // Takes up the free height, which keeps the settings button at the bottom.
    layout->addStretch();

    railSettingsButton_ = makeRailButton(QStringLiteral("⚙"), rail);
    railSettingsButton_->setCheckable(true);
    layout->addWidget(railSettingsButton_, 0, Qt::AlignHCenter);

    connect(railMessagesButton_, &QPushButton::clicked, this, &MainWindow::showMessagesView);
    connect(railSettingsButton_, &QPushButton::clicked, this, &MainWindow::openSettingsView);
    // Connected directly to the servers rail, so serversRail_ must have been created by now.
    connect(addServerButton_, &QPushButton::clicked, serversRail_, &ServersRail::showCreateServerDialog);

    page->layout()->addWidget(rail);
}

void MainWindow::buildSidebar(QWidget* page)
{
    sidebar_ = new ChatSidebar(api_, session_, page);
    footer_ = new ProfileFooter(api_, language(), sidebar_);
    sidebar_->addFooter(footer_);
    page->layout()->addWidget(sidebar_);
}

void MainWindow::buildCenterPanel(QWidget* page)
{
    auto* panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("centerPanel"));
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Placed outside the stack, the bar would stand over every centre page; followCenterPage()
    // limits it to the empty state.
    idleOfflineBar_ = new OfflineBar(panel);
    idleOfflineBar_->setObjectName(QStringLiteral("idleOfflineBar"));
    layout->addWidget(idleOfflineBar_);
    centerStack_ = new QStackedWidget(panel);
    centerStack_->setObjectName(QStringLiteral("centerStack"));
    layout->addWidget(centerStack_, 1);

    emptyState_ = new EmptyState(language(), centerStack_);
    // The first widget added to a QStackedWidget becomes its current page, so the centre starts
    // with the empty state.
    centerStack_->addWidget(emptyState_);
    chatPage_ = new ChatPage(api_, session_, centerStack_);
    centerStack_->addWidget(chatPage_);

    // QLayout::addWidget takes no stretch factor, hence the cast, which holds because
    // buildMainPage() installs a QHBoxLayout. The factor 1 gives the panel the spare width, as the
    // rail and sidebar are added with 0.
    static_cast<QHBoxLayout*>(page->layout())->addWidget(panel, 1);
}
