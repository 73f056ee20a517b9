// The sign-in page: top bar with the language selector, and the centred card.
#include "mainwindow.h"
#include "widgetbuild.h"

#include "gridwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Lays out the sign-in page and connects its controls to the main window. buildAuthPage makes the
// top bar with the language selector, then a centre area, and calls buildAuthCard between two
// stretches so that the card ends up centred. The selector has to exist first, because the card
// already asks for localized texts. Both buttons, the Return key and edits in the two fields lead
// to slots of MainWindow; nothing is checked or sent here.
constexpr int kTopbarHeight = 40;
constexpr int kTopbarLogoSize = 24;
constexpr int kLangComboWidth = 120;
constexpr int kCardWidth = 340;
constexpr int kCardMargin = 30;
constexpr int kCardLogoSize = 40;
constexpr int kBadgeDotSize = 6;
constexpr int kInputMinHeight = 38;
constexpr int kPrimaryMinHeight = 40;
constexpr int kGhostMinHeight = 36;
} // namespace

using WidgetBuild::makeLabel;

// Needs pageStack to exist, as the page is created in it and added to it at the end.
// `startLanguageIndex` follows the order of the selector's items: 0 is Svenska, 1 is English.
void MainWindow::buildAuthPage(int startLanguageIndex)
{
    authPage = new GridWidget(pageStack);
    authPage->setObjectName(QStringLiteral("authPage"));
    auto* pageLayout = new QVBoxLayout(authPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    // Top bar first, so the selector holds the start language before any text is chosen.
    auto* topbar = new QWidget(authPage);
    topbar->setObjectName(QStringLiteral("authTopbar"));
    topbar->setFixedHeight(kTopbarHeight);
    auto* topLayout = new QHBoxLayout(topbar);
    topLayout->setContentsMargins(16, 0, 16, 0);
    topLayout->setSpacing(8);
    auto* tbLogo = makeLabel(QStringLiteral("KE"), "tbLogo", topbar);
    tbLogo->setFixedSize(kTopbarLogoSize, kTopbarLogoSize);
    tbLogo->setAlignment(Qt::AlignCenter);
    topLayout->addWidget(tbLogo);
    topLayout->addWidget(makeLabel(QStringLiteral("Kestrune"), "tbLogoName", topbar));
    topLayout->addStretch();
    langCombo = new QComboBox(topbar);
    langCombo->setObjectName(QStringLiteral("langCombo"));
    langCombo->setFixedWidth(kLangComboWidth);
    langCombo->addItem(QStringLiteral("Svenska"));
    langCombo->addItem(QStringLiteral("English"));
    // Set before the connect below, so choosing the start language does not call applyLanguage
    // while the card is still unbuilt.
    langCombo->setCurrentIndex(startLanguageIndex);
    connect(langCombo, &QComboBox::currentIndexChanged, this, [this](int) { applyLanguage(); });
    topLayout->addWidget(langCombo);
    pageLayout->addWidget(topbar);

    auto* center = new QWidget(authPage);
    center->setObjectName(QStringLiteral("authCenter"));
    auto* centerLayout = new QVBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->addStretch();
    // The card adds its row to the centre layout at this point, so the call must stay between the
    // two stretches. They share the free height equally.
    buildAuthCard(center);
    centerLayout->addStretch();
    // The stretch of 1 gives the centre all the height that the fixed 40 px top bar leaves.
    pageLayout->addWidget(center, 1);

    pageStack->addWidget(authPage);
}

// `center` must already have a QVBoxLayout, since its layout is cast to that type without a check.
// The row's two stretches centre the card horizontally.
void MainWindow::buildAuthCard(QWidget* center)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* card = new QFrame(center);
    card->setObjectName(QStringLiteral("authCard"));
    card->setFixedWidth(kCardWidth);
    row->addWidget(card);
    row->addStretch();
    static_cast<QVBoxLayout*>(center->layout())->addLayout(row);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    // With no spacing of its own, the layout leaves exactly the gaps given by the addSpacing
    // calls. The card's content is 340 - 2 × 30 = 280 px wide.
    layout->setSpacing(0);

    auto* logoRow = new QHBoxLayout;
    logoRow->addStretch();
    auto* cardLogo = makeLabel(QStringLiteral("KE"), "cardBrandIco", card);
    cardLogo->setFixedSize(kCardLogoSize, kCardLogoSize);
    cardLogo->setAlignment(Qt::AlignCenter);
    logoRow->addWidget(cardLogo);
    logoRow->addStretch();
    layout->addLayout(logoRow);
    layout->addSpacing(12);

    // Title and subtitle start empty, as do both buttons and the placeholders of the fields: this
    // method only creates them.
    authTitle = makeLabel(QString(), "authTitle", card);
    authTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(authTitle);
    layout->addSpacing(4);
    authSubtitle = makeLabel(QString(), "authSubtitle", card);
    authSubtitle->setWordWrap(true);
    authSubtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(authSubtitle);
    layout->addSpacing(16);

    auto* badge = new QWidget(card);
    badge->setObjectName(QStringLiteral("secBadge"));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(10, 5, 10, 5);
    badgeLayout->setSpacing(6);
    badgeLayout->addStretch();
    // A label without text, so its fixed size of 6 × 6 px is what gives the dot its extent.
    auto* dot = makeLabel(QString(), "secBadgeDot", badge);
    dot->setFixedSize(kBadgeDotSize, kBadgeDotSize);
    badgeLayout->addWidget(dot);
    badgeLayout->addWidget(makeLabel(QStringLiteral("End-to-end encrypted · TLS 1.3"), "secBadgeText", badge));
    badgeLayout->addStretch();
    layout->addWidget(badge);
    layout->addSpacing(18);

    usernameInput = new QLineEdit(card);
    // Both fields carry the same object name, so one style rule covers them. Code that needs a
    // particular field has to use the member pointer, not a search by name.
    usernameInput->setObjectName(QStringLiteral("authInput"));
    usernameInput->setMinimumHeight(kInputMinHeight);
    layout->addWidget(usernameInput);
    layout->addSpacing(8);
    passwordInput = new QLineEdit(card);
    passwordInput->setObjectName(QStringLiteral("authInput"));
    passwordInput->setEchoMode(QLineEdit::Password);
    passwordInput->setMinimumHeight(kInputMinHeight);
    layout->addWidget(passwordInput);
    layout->addSpacing(8);

    auto* rememberRow = new QHBoxLayout;
    rememberCheck = new QCheckBox(localized(Texts::rememberMe), card);
    rememberCheck->setObjectName(QStringLiteral("rememberCheck"));
    // A style sheet set on the widget itself wins over conflicting rules from the application or a
    // parent, so these colours do not follow a theme sheet.
    rememberCheck->setStyleSheet(QStringLiteral("color: #7070a0; font-size: 11px;"));
    rememberRow->addWidget(rememberCheck);
    rememberRow->addStretch();
    layout->addLayout(rememberRow);
    layout->addSpacing(4);

    authError = makeLabel(QString(), "authError", card);
    authError->setWordWrap(true);
    authError->setAlignment(Qt::AlignCenter);
    // A hidden widget takes no room in the layout, but the spacers around it stay: 4 + 4 = 8 px
    // lie between the remember row and the button until an error is shown, and then the card
    // grows.
    authError->hide();
    layout->addWidget(authError);
    layout->addSpacing(4);

    primaryButton = new QPushButton(card);
    primaryButton->setObjectName(QStringLiteral("primaryButton"));
    primaryButton->setMinimumHeight(kPrimaryMinHeight);
    layout->addWidget(primaryButton);
    layout->addSpacing(10);

    auto* dividerRow = new QHBoxLayout;
    // Each call makes a new line owned by the card. The equal stretch of 1 on both keeps the word
    // between them centred, whatever its length in the chosen language.
    auto makeDivider = [card]() {
        auto* line = new QFrame(card);
        line->setObjectName(QStringLiteral("authDivider"));
        line->setFrameShape(QFrame::HLine);
        return line;
    };
    dividerRow->addWidget(makeDivider(), 1);
    auto* dividerText = makeLabel(localized(Texts::authDividerWord), "authDividerText", card);
    dividerText->setAlignment(Qt::AlignCenter);
    dividerRow->addWidget(dividerText);
    dividerRow->addWidget(makeDivider(), 1);
    layout->addLayout(dividerRow);
    layout->addSpacing(10);

    ghostButton = new QPushButton(card);
    ghostButton->setObjectName(QStringLiteral("ghostButton"));
    ghostButton->setMinimumHeight(kGhostMinHeight);
    layout->addWidget(ghostButton);

    connect(primaryButton, &QPushButton::clicked, this, &MainWindow::onLoginClicked);
    connect(ghostButton, &QPushButton::clicked, this, &MainWindow::onRegisterClicked);
    // textChanged also fires when code sets the text, so a message shown before a field is emptied
    // would be cleared again; show the error last.
    connect(usernameInput, &QLineEdit::textChanged, this, &MainWindow::clearAuthError);
    connect(passwordInput, &QLineEdit::textChanged, this, &MainWindow::clearAuthError);
    // Return in either field takes the same path as the primary button, even when the other field
    // is still empty.
    connect(usernameInput, &QLineEdit::returnPressed, this, &MainWindow::onLoginClicked);
    connect(passwordInput, &QLineEdit::returnPressed, this, &MainWindow::onLoginClicked);
}
