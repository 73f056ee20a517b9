// The sign-in page: its widgets, its texts and the sign-in and registration flow.
#include "auth/authpage.h"

#include "apiclient.h"
#include "shell/widgetbuild.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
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

AuthPage::AuthPage(ApiClient& client, Language startLanguage, QWidget* parent) : GridWidget(parent), api(client)
{
    setObjectName(QStringLiteral("authPage"));
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    // Top bar first, so the selector holds the start language before any text is chosen.
    buildTopbar(startLanguage);

    auto* center = new QWidget(this);
    center->setObjectName(QStringLiteral("authCenter"));
    auto* centerLayout = new QVBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->addStretch();
    buildCard(center, startLanguage);
    centerLayout->addStretch();
    pageLayout->addWidget(center, 1);
    retranslate();
}

AuthPage::~AuthPage() = default;

void AuthPage::buildTopbar(Language startLanguage)
{
    auto* topbar = new QWidget(this);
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
    langCombo->setCurrentIndex(languageIndex(startLanguage));
    connect(langCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        retranslate();
        emit languageChanged(languageFromIndex(index));
    });
    topLayout->addWidget(langCombo);
    layout()->addWidget(topbar);
}

void AuthPage::buildCard(QWidget* center, Language startLanguage)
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
    auto* dot = makeLabel(QString(), "secBadgeDot", badge);
    dot->setFixedSize(kBadgeDotSize, kBadgeDotSize);
    badgeLayout->addWidget(dot);
    badgeLayout->addWidget(makeLabel(QStringLiteral("End-to-end encrypted · TLS 1.3"), "secBadgeText", badge));
    badgeLayout->addStretch();
    layout->addWidget(badge);
    layout->addSpacing(18);

    usernameInput = new QLineEdit(card);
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
    // Chosen once: remember-me and the divider word keep the start language.
    rememberCheck = new QCheckBox(pick(Texts::rememberMe, startLanguage), card);
    rememberCheck->setObjectName(QStringLiteral("rememberCheck"));
    rememberRow->addWidget(rememberCheck);
    rememberRow->addStretch();
    layout->addLayout(rememberRow);
    layout->addSpacing(4);

    authError = makeLabel(QString(), "authError", card);
    authError->setWordWrap(true);
    authError->setAlignment(Qt::AlignCenter);
    authError->hide();
    layout->addWidget(authError);
    layout->addSpacing(4);

    primaryButton = new QPushButton(card);
    primaryButton->setObjectName(QStringLiteral("primaryButton"));
    primaryButton->setMinimumHeight(kPrimaryMinHeight);
    layout->addWidget(primaryButton);
    layout->addSpacing(10);

    auto* dividerRow = new QHBoxLayout;
    auto makeDivider = [card]() {
        auto* line = new QFrame(card);
        line->setObjectName(QStringLiteral("authDivider"));
        line->setFrameShape(QFrame::HLine);
        return line;
    };
    dividerRow->addWidget(makeDivider(), 1);
    auto* dividerText = makeLabel(pick(Texts::authDividerWord, startLanguage), "authDividerText", card);
    dividerText->setAlignment(Qt::AlignCenter);
    dividerRow->addWidget(dividerText);
    dividerRow->addWidget(makeDivider(), 1);
    layout->addLayout(dividerRow);
    layout->addSpacing(10);

    ghostButton = new QPushButton(card);
    ghostButton->setObjectName(QStringLiteral("ghostButton"));
    ghostButton->setMinimumHeight(kGhostMinHeight);
    layout->addWidget(ghostButton);

    // Tab follows the card from top to bottom; the language selector comes last.
    setTabOrder(usernameInput, passwordInput);
    setTabOrder(passwordInput, rememberCheck);
    setTabOrder(rememberCheck, primaryButton);
    setTabOrder(primaryButton, ghostButton);
    setTabOrder(ghostButton, langCombo);

    connect(primaryButton, &QPushButton::clicked, this, &AuthPage::onLoginClicked);
    connect(ghostButton, &QPushButton::clicked, this, &AuthPage::onRegisterClicked);
    connect(usernameInput, &QLineEdit::textChanged, this, &AuthPage::clearError);
    connect(passwordInput, &QLineEdit::textChanged, this, &AuthPage::clearError);
    connect(usernameInput, &QLineEdit::returnPressed, this, &AuthPage::onLoginClicked);
    connect(passwordInput, &QLineEdit::returnPressed, this, &AuthPage::onLoginClicked);
}

Language AuthPage::language() const { return languageFromIndex(langCombo->currentIndex()); }

void AuthPage::setLanguage(Language language) { langCombo->setCurrentIndex(languageIndex(language)); }

QString AuthPage::localized(const TextPair& pair) const { return pick(pair, language()); }

void AuthPage::retranslate()
{
    authTitle->setText(localized(Texts::authTitle));
    authSubtitle->setText(localized(Texts::authSubtitle));
    usernameInput->setPlaceholderText(localized(Texts::usernamePlaceholder));
    passwordInput->setPlaceholderText(localized(Texts::passwordPlaceholder));
    primaryButton->setText(localized(Texts::signInButton));
    ghostButton->setText(localized(Texts::createAccountButton));
    langCombo->setAccessibleName(localized(Texts::a11yLanguageSelector));
    usernameInput->setAccessibleName(localized(Texts::usernamePlaceholder));
    passwordInput->setAccessibleName(localized(Texts::passwordPlaceholder));
}

void AuthPage::onLoginClicked()
{
    const QString username = usernameInput->text().trimmed();
    const QString password = passwordInput->text();
    if (username.isEmpty() || password.isEmpty()) {
        showError(localized(Texts::signInMissingFields));
        return;
    }
    clearError();
    setBusy(true);
    api.login(username, password, rememberCheck && rememberCheck->isChecked());
}

void AuthPage::onLoginSucceeded() { api.fetchMe(); }

void AuthPage::onLoginFailed(const QString& message)
{
    setBusy(false);
    showError(message);
}

void AuthPage::onRegisterClicked()
{
    const QString username = usernameInput->text().trimmed();
    const QString password = passwordInput->text();
    if (username.isEmpty() || password.isEmpty()) {
        showError(localized(Texts::registerMissingFields));
        return;
    }
    clearError();
    setBusy(true);
    ghostButton->setText(localized(Texts::creatingAccount));
    api.registerAccount(username, password);
}

void AuthPage::onRegisterSucceeded()
{
    setBusy(false);
    ghostButton->setText(localized(Texts::createAccountButton));
    clearError();
    // A fresh account signs in at once; remember-me stays off whatever the box says.
    api.login(usernameInput->text().trimmed(), passwordInput->text(), false);
}

void AuthPage::onRegisterFailed(const QString& message)
{
    setBusy(false);
    ghostButton->setText(localized(Texts::createAccountButton));
    showError(message);
}

void AuthPage::onMeLoaded() { setBusy(false); }

void AuthPage::onMeFailed(const QString& message)
{
    setBusy(false);
    showError(message);
}

void AuthPage::setBusy(bool busy)
{
    for (QWidget* control : {static_cast<QWidget*>(primaryButton), static_cast<QWidget*>(ghostButton),
                             static_cast<QWidget*>(usernameInput), static_cast<QWidget*>(passwordInput)})
        control->setEnabled(!busy);
    primaryButton->setText(localized(busy ? Texts::signingIn : Texts::signInButton));
}

void AuthPage::clearError()
{
    authError->hide();
    authError->clear();
}

void AuthPage::showError(const QString& text)
{
    authError->setText(text);
    authError->show();
}
