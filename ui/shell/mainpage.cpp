// The main page's left side: the rail and the conversation sidebar.
#include "mainwindow.h"
#include "widgetbuild.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kRailWidth = 56;
constexpr int kRailButtonSize = 36;
constexpr int kSidebarWidth = 260;
constexpr int kHeaderHeight = 56;
constexpr int kAddDmSize = 28;
constexpr int kSearchHeight = 34;
constexpr int kSearchResultsMaxHeight = 180;
constexpr int kFooterHeight = 58;
constexpr int kFooterAvatarSize = 34;
constexpr int kTailvaneHeight = 24;

const char* const kRailSeparatorStyle = "background: #1a2d40; max-height: 1px; border: none; margin: 0 8px;";
const char* const kAddServerStyle =
    "QPushButton { background: rgba(31,216,130,0.1); border: 1px solid rgba(31,216,130,0.25); "
    "border-radius: 10px; color: #1fd882; font-size: 20px; }"
    "QPushButton:hover { background: rgba(31,216,130,0.2); }";
const char* const kFooterAvatarStyle =
    "background: qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #1e4a70,stop:1 #1a3a55);"
    "border-radius: 17px; border: 2px solid #3b8beb;color: #7ab0f5; font-size: 11px; font-weight: 700;";
const char* const kTailvaneStyle = "background: #1a2e40; color: #5a7a9a; border: 1px solid #1e3a50;"
                                   "border-radius: 6px; font-size: 10px; padding: 0 10px;";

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
    railMessagesButton->setToolTip(localized(Texts::railMessagesTooltip));
    layout->addWidget(railMessagesButton, 0, Qt::AlignHCenter);

    auto* separator = new QFrame(rail);
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(QString::fromLatin1(kRailSeparatorStyle));
    layout->addWidget(separator);

    serversContainer = new QWidget(rail);
    serversContainer->setObjectName(QStringLiteral("serversContainer"));
    auto* serversLayout = new QVBoxLayout(serversContainer);
    serversLayout->setContentsMargins(0, 0, 0, 0);
    serversLayout->setSpacing(4);
    layout->addWidget(serversContainer, 0, Qt::AlignHCenter);

    addServerButton = makeRailButton(QStringLiteral("+"), rail);
    addServerButton->setToolTip(localized(Texts::addServerTooltip));
    addServerButton->setStyleSheet(QString::fromLatin1(kAddServerStyle));
    layout->addWidget(addServerButton, 0, Qt::AlignHCenter);
    layout->addStretch();

    railSettingsButton = makeRailButton(QStringLiteral("⚙"), rail);
    railSettingsButton->setCheckable(true);
    railSettingsButton->setToolTip(localized(Texts::railSettingsTooltip));
    layout->addWidget(railSettingsButton, 0, Qt::AlignHCenter);

    connect(railMessagesButton, &QPushButton::clicked, this, &MainWindow::showMessagesView);
    connect(railSettingsButton, &QPushButton::clicked, this, &MainWindow::openSettingsView);
    connect(addServerButton, &QPushButton::clicked, this, &MainWindow::showCreateServerDialog);

    page->layout()->addWidget(rail);
}

void MainWindow::buildSidebar(QWidget* page)
{
    auto* sidebar = new QWidget(page);
    sidebar->setObjectName(QStringLiteral("leftSidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(sidebar);
    header->setObjectName(QStringLiteral("sideHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 12, 0);
    headerLayout->setSpacing(10);
    sidebarTitle = makeLabel(QString(), "sidebarTitle", header);
    headerLayout->addWidget(sidebarTitle);
    headerLayout->addStretch();
    addDmBtn = new QPushButton(QStringLiteral("+"), header);
    addDmBtn->setObjectName(QStringLiteral("addDmBtn"));
    addDmBtn->setFixedSize(kAddDmSize, kAddDmSize);
    headerLayout->addWidget(addDmBtn);
    layout->addWidget(header);

    auto* searchWrap = new QWidget(sidebar);
    searchWrap->setObjectName(QStringLiteral("searchWrap"));
    auto* searchLayout = new QHBoxLayout(searchWrap);
    searchLayout->setContentsMargins(12, 6, 12, 10);
    sideSearch = new QLineEdit(searchWrap);
    sideSearch->setObjectName(QStringLiteral("sideSearch"));
    sideSearch->setFixedHeight(kSearchHeight);
    searchLayout->addWidget(sideSearch);
    layout->addWidget(searchWrap);

    searchResults = new QListWidget(sidebar);
    searchResults->setObjectName(QStringLiteral("searchResults"));
    searchResults->setMaximumHeight(kSearchResultsMaxHeight);
    searchResults->hide();
    layout->addWidget(searchResults);

    dmList = new QListWidget(sidebar);
    dmList->setObjectName(QStringLiteral("dmList"));
    layout->addWidget(dmList, 1);

    sideFooter = new QWidget(sidebar);
    sideFooter->setObjectName(QStringLiteral("sideFooter"));
    sideFooter->setFixedHeight(kFooterHeight);
    auto* footerLayout = new QHBoxLayout(sideFooter);
    footerLayout->setContentsMargins(14, 0, 14, 0);
    footerLayout->setSpacing(10);
    footerAvatar = makeLabel(QStringLiteral("?"), "footerAvatar", sideFooter);
    footerAvatar->setFixedSize(kFooterAvatarSize, kFooterAvatarSize);
    footerAvatar->setAlignment(Qt::AlignCenter);
    footerAvatar->setStyleSheet(QString::fromLatin1(kFooterAvatarStyle));
    footerAvatar->setToolTip(localized(Texts::footerAvatarTooltip));
    footerLayout->addWidget(footerAvatar);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(2);
    myName = makeLabel(QStringLiteral("—"), "myName", sideFooter);
    myStatus = makeLabel(QStringLiteral("● Online"), "myStatus", sideFooter);
    nameColumn->addWidget(myName);
    nameColumn->addWidget(myStatus);
    footerLayout->addLayout(nameColumn);
    footerLayout->addStretch();
    tailvaneBtn = new QPushButton(localized(Texts::tailvaneButton), sideFooter);
    tailvaneBtn->setObjectName(QStringLiteral("tailvaneBtn"));
    tailvaneBtn->setFixedHeight(kTailvaneHeight);
    tailvaneBtn->setStyleSheet(QString::fromLatin1(kTailvaneStyle));
    footerLayout->addWidget(tailvaneBtn);
    footerLayout->addSpacing(4);
    footerLayout->addWidget(makeLabel(QStringLiteral("›"), "footerChevron", sideFooter));
    sideFooter->installEventFilter(this);
    layout->addWidget(sideFooter);

    connect(tailvaneBtn, &QPushButton::clicked, this, &MainWindow::showPrivacyDialog);
    connect(addDmBtn, &QPushButton::clicked, this, &MainWindow::onAddDmClicked);
    connect(sideSearch, &QLineEdit::textChanged, this, &MainWindow::onSearchTextChanged);
    connect(sideSearch, &QLineEdit::returnPressed, this, &MainWindow::onSearchClicked);
    connect(dmList, &QListWidget::itemClicked, this, &MainWindow::onDmItemClicked);
    connect(searchResults, &QListWidget::itemClicked, this, &MainWindow::onSearchResultClicked);

    page->layout()->addWidget(sidebar);
}
