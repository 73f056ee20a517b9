// The sign-in page: its widgets, its texts and the sign-in and registration flow.
#include "ui/auth/authpage.h"

#include "api/apiclient.h"
#include "api/serviceurl.h"
#include "chat/chatformat.h"
#include "chat/preferences.h"
#include "chat/servicewords.h"
#include "ui/shell/widgetbuild.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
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
// An error of up to this many lines fits the room kept for it.
constexpr int kErrorLines = 2;
// From this status on an answer is the service refusing, in its own words.
constexpr int kFirstRefusalStatus = 400;

// Invalid shares the general text at the end with None, which takeServiceAddress filters out
// before it asks. Without a default case, a compiler that checks enum switches can point out a
// Problem value added later.
const TextPair& problemText(ServiceUrl::Problem problem)
{
    switch (problem) {
    case ServiceUrl::Problem::NotOrigin:
        return Texts::serviceAddressNotOrigin;
    case ServiceUrl::Problem::NotHttps:
        return Texts::serviceAddressNotHttps;
    case ServiceUrl::Problem::PlainRemote:
        return Texts::serviceAddressPlainRemote;
    case ServiceUrl::Problem::Invalid:
    case ServiceUrl::Problem::None:
        break;
    }
    return Texts::serviceAddressInvalid;
}
} // namespace

using WidgetBuild::makeLabel;

// The build order matters: buildTopbar needs the page layout, buildCard puts langCombo at the end
// of the tab order, and retranslate writes to widgets from both. The page sends its requests
// through api_ and hears the outcome through the signals connected at the end.
AuthPage::AuthPage(ApiClient& client, Preferences& preferences, QWidget* parent)
    : GridWidget(parent), api_(client), settings_(preferences)
{
    setObjectName(QStringLiteral("authPage"));
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    // Top bar first, so the selector holds the start language before any text is chosen.
    buildTopbar();

    auto* center = new QWidget(this);
    center->setObjectName(QStringLiteral("authCenter"));
    auto* centerLayout = new QVBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    // This stretch and the one after the card share the spare height, which keeps the card in the
    // middle of the page.
    centerLayout->addStretch();
    buildCard(center);
    centerLayout->addStretch();
    pageLayout->addWidget(center, 1);
    // Most labels and buttons are built without text and get it here, so every widget retranslate
    // touches must exist by now.
    retranslate();
    // Typing starts in the user name, not in the language selector; in the
    // password when the name of the last sign-in here is offered.
    offerLastUsername();

    // The replies to the requests this page makes.
    connect(&api_, &ApiClient::loginSucceeded, this, &AuthPage::onLoginSucceeded);
    connect(&api_, &ApiClient::loginFailed, this, &AuthPage::onLoginFailed);
    connect(&api_, &ApiClient::registerSucceeded, this, &AuthPage::onRegisterSucceeded);
    connect(&api_, &ApiClient::registerFailed, this, &AuthPage::onRegisterFailed);
    connect(&api_, &ApiClient::meLoaded, this, &AuthPage::onMeLoaded);
    connect(&api_, &ApiClient::meFailed, this, &AuthPage::onMeFailed);
}

AuthPage::~AuthPage() = default;

void AuthPage::buildTopbar()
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
    // The position of an item is the index that languageIndex and languageFromIndex work with, so
    // a change to this order must match both.
    langCombo->addItem(QStringLiteral("Svenska"));
    langCombo->addItem(QStringLiteral("English"));
    // Set before the connection below is made, so showing the start language does not run the
    // handler for a choice.
    langCombo->setCurrentIndex(languageIndex(settings_.language()));
    connect(langCombo, &QComboBox::currentIndexChanged, &settings_, [this](int index) {
        // The user's own choice is kept for the next start; the selector
        // merely following a change made elsewhere stores nothing.
        const Language chosen = languageFromIndex(index);
        if (chosen == settings_.language())
            return;
        settings_.chooseLanguage(chosen);
    });
    // Whoever changes the language, the selector shows it.
    connect(&settings_, &Preferences::languageChanged, langCombo,
            [this](Language language) { langCombo->setCurrentIndex(languageIndex(language)); });
    topLayout->addWidget(langCombo);
    // layout() is the page's vertical layout from the constructor. The bar lands on top because it
    // is added before the centre widget.
    layout()->addWidget(topbar);
}

// Builds the card from top to bottom in the order the widgets are seen. Widgets whose text depends
// on the language start empty, and the notes and the error start hidden until a later call fills
// them.
void AuthPage::buildCard(QWidget* center)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* card = new QFrame(center);
    card->setObjectName(QStringLiteral("authCard"));
    card->setFixedWidth(kCardWidth);
    row->addWidget(card);
    row->addStretch();
    // The cast is unchecked: center must already carry a QVBoxLayout, as the constructor sees to.
    // The call also hands the row, made without a parent, to that layout.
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

    authTitle_ = makeLabel(QString(), "authTitle", card);
    authTitle_->setAlignment(Qt::AlignCenter);
    layout->addWidget(authTitle_);
    layout->addSpacing(4);
    authSubtitle_ = makeLabel(QString(), "authSubtitle", card);
    authSubtitle_->setWordWrap(true);
    authSubtitle_->setAlignment(Qt::AlignCenter);
    layout->addWidget(authSubtitle_);
    accountsNote = makeLabel(QString(), "authAccounts", card);
    accountsNote->setWordWrap(true);
    accountsNote->setAlignment(Qt::AlignCenter);
    // Names as typed by people: never read as markup.
    accountsNote->setTextFormat(Qt::PlainText);
    // Takes no room until setKnownAccounts brings at least one name.
    accountsNote->hide();
    layout->addWidget(accountsNote);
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
    badgeText = makeLabel(QString(), "secBadgeText", badge);
    badgeLayout->addWidget(badgeText);
    badgeLayout->addStretch();
    layout->addWidget(badge);
    layout->addSpacing(18);

    usernameInput = new QLineEdit(card);
    // Both input fields carry this object name, so a style rule for it reaches the two of them,
    // and a search by name alone does not tell them apart.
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
    rememberCheck = new QCheckBox(card);
    rememberCheck->setObjectName(QStringLiteral("rememberCheck"));
    // As the user left it at the last sign-in.
    rememberCheck->setChecked(settings_.rememberSession());
    rememberRow->addWidget(rememberCheck);
    rememberRow->addStretch();
    layout->addLayout(rememberRow);
    // Why the box is off, where this desktop keeps no secrets: a line, not a box over the window.
    rememberNote = makeLabel(QString(), "rememberNote", card);
    rememberNote->setWordWrap(true);
    // Shown by setRememberAvailable when remembering is not possible, with the reason as its text.
    rememberNote->hide();
    layout->addWidget(rememberNote);
    layout->addSpacing(4);

    authError = makeLabel(QString(), "authError", card);
    authError->setWordWrap(true);
    authError->setAlignment(Qt::AlignCenter);
    // Hidden, it keeps its room: the buttons below do not move when it shows.
    QSizePolicy errorPolicy = authError->sizePolicy();
    // Without this a hidden label would give up its place in the layout. How much room that is
    // comes from reserveErrorSpace.
    errorPolicy.setRetainSizeWhenHidden(true);
    authError->setSizePolicy(errorPolicy);
    // A new font or style changes how tall two lines are, so eventFilter measures the label again
    // on either event.
    authError->installEventFilter(this);
    // Return on the focused box signs in, as it does in the fields around it.
    rememberCheck->installEventFilter(this);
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
    dividerText_ = makeLabel(QString(), "authDividerText", card);
    dividerText_->setAlignment(Qt::AlignCenter);
    dividerRow->addWidget(dividerText_);
    dividerRow->addWidget(makeDivider(), 1);
    layout->addLayout(dividerRow);
    layout->addSpacing(10);

    ghostButton = new QPushButton(card);
    ghostButton->setObjectName(QStringLiteral("ghostButton"));
    ghostButton->setMinimumHeight(kGhostMinHeight);
    layout->addWidget(ghostButton);
    // Has to run before the tab order is set, since it creates advancedToggle and serviceInput.
    buildAdvanced(card, layout);

    // Tab follows the card from top to bottom; the language selector comes last.
    setTabOrder(usernameInput, passwordInput);
    // Each call starts from the widget the previous one ended with; the chain depends on being set
    // in this sequence.
    setTabOrder(passwordInput, rememberCheck);
    setTabOrder(rememberCheck, primaryButton);
    setTabOrder(primaryButton, ghostButton);
    setTabOrder(ghostButton, advancedToggle);
    setTabOrder(advancedToggle, serviceInput);
    setTabOrder(serviceInput, langCombo);

    connect(primaryButton, &QPushButton::clicked, this, &AuthPage::onLoginClicked);
    connect(ghostButton, &QPushButton::clicked, this, &AuthPage::onRegisterClicked);
    // textChanged also fires when code changes the text, as reset and offerLastUsername do. An
    // error meant to stay on show must therefore be set after such a change.
    connect(usernameInput, &QLineEdit::textChanged, this, &AuthPage::clearError);
    connect(passwordInput, &QLineEdit::textChanged, this, &AuthPage::clearError);
    connect(usernameInput, &QLineEdit::returnPressed, this, &AuthPage::onLoginClicked);
    connect(passwordInput, &QLineEdit::returnPressed, this, &AuthPage::onLoginClicked);
}

// Adds the foldable part with the service address below the buttons. The checked state of
// advancedToggle is the record of whether it is open, and setAdvancedShown brings the panel and
// the arrow in line with it.
void AuthPage::buildAdvanced(QWidget* card, QVBoxLayout* layout)
{
    layout->addSpacing(8);
    advancedToggle = new QPushButton(card);
    advancedToggle->setObjectName(QStringLiteral("authAdvancedToggle"));
    advancedToggle->setCheckable(true);
    advancedToggle->setFlat(true);
    layout->addWidget(advancedToggle, 0, Qt::AlignHCenter);

    advancedPanel = new QWidget(card);
    advancedPanel->setObjectName(QStringLiteral("authAdvancedPanel"));
    auto* panelLayout = new QVBoxLayout(advancedPanel);
    panelLayout->setContentsMargins(0, 4, 0, 0);
    panelLayout->setSpacing(4);
    serviceLabel_ = makeLabel(QString(), "authServiceLabel", advancedPanel);
    panelLayout->addWidget(serviceLabel_);
    serviceInput = new QLineEdit(advancedPanel);
    serviceInput->setObjectName(QStringLiteral("serviceInput"));
    serviceInput->setMinimumHeight(kInputMinHeight);
    // The address the client uses now, filled in before textChanged is connected, so it sets off
    // neither clearError nor updateBadge.
    serviceInput->setText(api_.baseUrl());
    // Just a hint that shows while the field is empty; the text read by takeServiceAddress does
    // not include it.
    serviceInput->setPlaceholderText(ServiceUrl::buildTimeOrigin());
    serviceLabel_->setBuddy(serviceInput);
    panelLayout->addWidget(serviceInput);
    advancedPanel->hide();
    layout->addWidget(advancedPanel);

    // A click and a setChecked from code both emit toggled, so either way the panel follows.
    connect(advancedToggle, &QPushButton::toggled, this, &AuthPage::setAdvancedShown);
    connect(serviceInput, &QLineEdit::textChanged, this, [this] {
        clearError();
        updateBadge();
    });
    connect(serviceInput, &QLineEdit::returnPressed, this, &AuthPage::onLoginClicked);
}

// Opens or folds the address panel, from a click or from code. Called with true on a folded panel,
// it checks the toggle, whose signal calls it again with true; that inner call finds the states
// equal and does the work, and the outer one returns. Blocking the toggle's signals would leave
// the panel as it was.
void AuthPage::setAdvancedShown(bool shown)
{
    if (advancedToggle->isChecked() != shown) {
        advancedToggle->setChecked(shown); // comes back here through toggled
        return;
    }
    // Folding the field away does not send the focus on to the language selector.
    if (!shown && advancedPanel->isAncestorOf(QApplication::focusWidget()))
        advancedToggle->setFocus();
    // Comes after the focus has moved, because Qt passes the focus on by itself when the widget
    // holding it is hidden.
    advancedPanel->setVisible(shown);
    // The arrow is part of the visible text alone; retranslate gives the accessible name without
    // it.
    advancedToggle->setText((shown ? QStringLiteral("▾  ") : QStringLiteral("▸  ")) + localized(Texts::authAdvanced));
}

// Runs on every change in the address field. While the typed text does not pass the check, as with
// a half-typed address, the badge describes the address the client still uses; once it passes, the
// badge describes the typed one, before anything is sent.
void AuthPage::updateBadge()
{
    const QString typed = ServiceUrl::normalized(serviceInput->text());
    const QString origin = ServiceUrl::check(typed) == ServiceUrl::Problem::None ? typed : api_.baseUrl();
    badgeText->setText(localized(ServiceUrl::isLocalPlainHttp(origin) ? Texts::authBadgeLocal : Texts::authBadgeTls));
}

// Hands the typed address to the client if it passes the check. Otherwise the client keeps its old
// address, and the caller must not send.
bool AuthPage::takeServiceAddress()
{
    const QString typed = ServiceUrl::normalized(serviceInput->text());
    const ServiceUrl::Problem problem = ServiceUrl::check(typed);
    if (problem != ServiceUrl::Problem::None) {
        // The panel may be folded, so it opens before showError puts the focus in a field inside
        // it.
        setAdvancedShown(true);
        showError(localized(problemText(problem)), serviceInput);
        return false;
    }
    // The normalized form goes to the client, the same one that was checked, not the raw text of
    // the field.
    api_.setBaseUrl(typed);
    return true;
}

// The common gate for sign-in and registration: fields first, then the address, then the lock. On
// true the controls are already disabled, so the caller must send a request whose reply ends in
// setBusy(false). On false nothing is locked and the error is on show.
bool AuthPage::readyToSend(const TextPair& missingFields)
{
    // Only the name is trimmed. A name of three spaces is missing, while a password of three
    // spaces goes through as typed.
    const QString username = usernameInput->text().trimmed();
    const QString password = passwordInput->text();
    if (username.isEmpty() || password.isEmpty()) {
        // With both fields empty the focus goes to the user name, the upper one.
        showError(localized(missingFields), username.isEmpty() ? usernameInput : passwordInput);
        return false;
    }
    if (!takeServiceAddress())
        return false;
    // An error left from an earlier attempt goes once all checks have passed, so the message of a
    // failed check above is not wiped.
    clearError();
    setBusy(true);
    return true;
}

// Measures the label by giving it a two-line sample for a moment, then puts the text and the
// hidden state back. The sample lines are too short to wrap, so the height is that of exactly two
// lines.
void AuthPage::reserveErrorSpace()
{
    // The room of two lines in the label's own font, padding and border.
    const QString shown = authError->text();
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // page around it is not shown, and an error set by then would be lost from view.
    const bool hidden = authError->isHidden();
    const QSignalBlocker blocker(authError);
    authError->setText(QStringLiteral("X\nX"));
    authError->setMinimumHeight(0);
    const int height = authError->sizeHint().height();
    authError->setText(shown);
    // A minimum, not a fixed height: a message of three lines may still make the label grow and
    // push the buttons down.
    authError->setMinimumHeight(height);
    authError->setHidden(hidden);
    // Changing kErrorLines alone would not change the height, so the build stops until the sample
    // is changed too.
    static_assert(kErrorLines == 2, "the sample text above has two lines");
}

// Serves the two widgets that buildCard registers. The font and style events are only observed and
// go on to the base class; Return on the box is consumed. Other keys pass, so Space still ticks
// the box.
bool AuthPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == authError && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        reserveErrorSpace();
    if (watched == rememberCheck && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The box stays enabled while a request runs, so this can be reached then too;
            // onLoginClicked turns it away because primaryButton is disabled.
            onLoginClicked();
            return true;
        }
    }
    return GridWidget::eventFilter(watched, event);
}

void AuthPage::showEvent(QShowEvent* event)
{
    GridWidget::showEvent(event);
    // Measured again on each show, when the style that applies to the label is in place. The focus
    // rule below leaves the focus alone if an error is showing, since showError has already chosen
    // a field.
    reserveErrorSpace();
    // The name is offered: the password is what is left to type.
    if (!usernameInput->text().isEmpty() && passwordInput->text().isEmpty() && authError->isHidden())
        passwordInput->setFocus();
}

// Makes the page ready for another sign-in: the password goes, the controls unlock and the last
// name is offered again. The address field keeps its text.
void AuthPage::reset()
{
    passwordInput->clear();
    clearError();
    // Must come before offerLastUsername, because a disabled field cannot take the focus.
    setBusy(false);
    // The title depends on the stored name, which onMeLoaded may have set since the text was last
    // chosen.
    authTitle_->setText(localized(titleText()));
    offerLastUsername();
}

void AuthPage::offerLastUsername()
{
    const QString last = settings_.lastUsername();
    // With no stored name this empties the field, and the focus goes there instead of to the
    // password.
    usernameInput->setText(last);
    (last.isEmpty() ? usernameInput : passwordInput)->setFocus();
}

// No stored user name is taken as a first sign-in here, and gets a title of its own.
const TextPair& AuthPage::titleText() const
{
    return settings_.lastUsername().isEmpty() ? Texts::authTitleFirst : Texts::authTitle;
}

// Answers for the attempt last sent, not for the box as it stands now. After a registration it is
// false even if the box is ticked.
bool AuthPage::rememberRequested() const { return rememberForThisSignIn_; }

// When remembering is available the reason is emptied, which clears the tooltip, the description
// and the note together. A box that was unticked here is not ticked again when it becomes
// available.
void AuthPage::setRememberAvailable(bool available, const QString& why)
{
    rememberUnavailableReason_ = available ? QString() : why;
    if (!available)
        rememberCheck->setChecked(false);
    // Disabling does not untick a box, and onLoginClicked reads its checked state, which is why
    // the tick is taken away first.
    rememberCheck->setEnabled(available);
    rememberCheck->setToolTip(rememberUnavailableReason_);
    rememberCheck->setAccessibleDescription(rememberUnavailableReason_);
    rememberNote->setText(rememberUnavailableReason_);
    rememberNote->setVisible(!available);
}

Language AuthPage::language() const { return settings_.language(); }

QString AuthPage::localized(const TextPair& pair) const { return pick(pair, language()); }

// The list is kept, not just the finished sentence, so that retranslate can build the sentence
// again in another language.
void AuthPage::setKnownAccounts(const QStringList& accounts)
{
    knownAccounts_ = accounts;
    showKnownAccounts();
}

void AuthPage::showKnownAccounts()
{
    accountsNote->setVisible(!knownAccounts_.isEmpty());
    // The names are joined before they fill the one placeholder: alice and bob become "alice,
    // bob". An empty list clears the text as well as hiding the label.
    accountsNote->setText(knownAccounts_.isEmpty()
                              ? QString()
                              : localized(Texts::authKnownAccounts).arg(knownAccounts_.join(QStringLiteral(", "))));
}

// Sets all texts that depend on the language and can be called again at any time after the widgets
// are built. A new label on the page needs its line here, or it keeps its old language.
void AuthPage::retranslate()
{
    showKnownAccounts();
    authTitle_->setText(localized(titleText()));
    authSubtitle_->setText(localized(Texts::authSubtitle));
    usernameInput->setPlaceholderText(localized(Texts::usernamePlaceholder));
    passwordInput->setPlaceholderText(localized(Texts::passwordPlaceholder));
    primaryButton->setText(localized(Texts::signInButton));
    ghostButton->setText(localized(Texts::createAccountButton));
    langCombo->setAccessibleName(localized(Texts::a11yLanguageSelector));
    usernameInput->setAccessibleName(localized(Texts::usernamePlaceholder));
    passwordInput->setAccessibleName(localized(Texts::passwordPlaceholder));
    rememberCheck->setText(localized(Texts::rememberMe));
    dividerText_->setText(localized(Texts::authDividerWord));
    serviceLabel_->setText(localized(Texts::authServiceAddress));
    serviceInput->setAccessibleName(localized(Texts::authServiceAddress));
    advancedToggle->setAccessibleName(localized(Texts::authAdvanced));
    // Called with the state the toggle already has, so nothing folds or opens; it only writes the
    // button's text anew.
    setAdvancedShown(advancedToggle->isChecked());
    updateBadge();
}

// Reached from the button, from Return in the three fields and from Return on the box. A disabled
// button means a request is under way, so a second one is not started.
void AuthPage::onLoginClicked()
{
    if (!primaryButton->isEnabled() || !readyToSend(Texts::signInMissingFields))
        return;
    // Fixed at the moment of sending, so ticking the box while the reply is awaited does not
    // change this attempt.
    rememberForThisSignIn_ = rememberCheck->isChecked();
    // Stored with the attempt, before it is known whether the sign-in succeeds.
    settings_.setRememberSession(rememberForThisSignIn_);
    api_.login(usernameInput->text().trimmed(), passwordInput->text(), rememberForThisSignIn_);
}

// The lock from readyToSend stays on across this second request; onMeLoaded or onMeFailed lifts
// it.
void AuthPage::onLoginSucceeded() { api_.fetchMe(); }

// Picks the wording by status: 0 gives the unreachable text with address and reason, 200 gives the
// message unchanged, and 401 goes through ServiceWords for the page's language.
QString AuthPage::failureText(const QString& message, int status) const
{
    // No answer came: the address in words, the toolkit's reason on the line below.
    if (status == 0)
        return localized(Texts::serviceUnreachable).arg(api_.baseUrl(), message);
    // The service's own refusal; below 400 the client's own refusal of an answer, already in words.
    return status >= kFirstRefusalStatus ? ServiceWords::shown(message, language()) : message;
}

void AuthPage::onLoginFailed(const QString& message, int status)
{
    // Unlocks first, since showError below can only give the focus to an enabled field.
    setBusy(false);
    // Nothing answered: the address is the field at fault.
    if (status == 0) {
        setAdvancedShown(true);
        showError(failureText(message, status), serviceInput);
        return;
    }
    showError(failureText(message, status), passwordInput);
    // The rejected password is selected, so typing replaces it. Selecting does not change the
    // text, so the error stays until the user types.
    passwordInput->selectAll();
}

void AuthPage::onRegisterClicked()
{
    if (!ghostButton->isEnabled() || !readyToSend(Texts::registerMissingFields))
        return;
    // Follows readyToSend, so a failed check leaves the button's text alone. Both registration
    // replies put the usual text back, as setBusy does not touch it.
    ghostButton->setText(localized(Texts::creatingAccount));
    api_.registerAccount(usernameInput->text().trimmed(), passwordInput->text());
}

// Goes on to a login with the same name and password, whose reply arrives in the login handlers.
// The stored remember setting is left as it was.
void AuthPage::onRegisterSucceeded()
{
    setBusy(false);
    ghostButton->setText(localized(Texts::createAccountButton));
    clearError();
    // A fresh account signs in at once; remember-me stays off whatever the box says.
    rememberForThisSignIn_ = false;
    api_.login(usernameInput->text().trimmed(), passwordInput->text(), false);
}

void AuthPage::onRegisterFailed(const QString& message, int status)
{
    setBusy(false);
    ghostButton->setText(localized(Texts::createAccountButton));
    if (status == 0)
        setAdvancedShown(true);
    // A refusal puts the focus on the user name; without an answer it goes to the address, in the
    // panel opened just above.
    showError(failureText(message, status), status == 0 ? static_cast<QWidget*>(serviceInput) : usernameInput);
}

// The end of a successful sign-in. The address and the name are stored here and not when sent, so
// a mistyped address or name that leads nowhere is not offered at the next start.
void AuthPage::onMeLoaded(const QJsonObject& me)
{
    setBusy(false);
    // The address that worked is the one to offer next time, and the account.
    settings_.setServiceAddress(api_.baseUrl());
    // A reply without a usable name leaves the previously stored one in place.
    if (const QString name = ChatFormat::recordedUsername(me); !name.isEmpty())
        settings_.setLastUsername(name);
}

// No status comes with this failure, so the message is shown as received, without failureText.
void AuthPage::onMeFailed(const QString& message)
{
    setBusy(false);
    showError(message, usernameInput);
}

// Locks or unlocks everything a request depends on. The remember box and the language selector are
// not in the list and stay usable.
void AuthPage::setBusy(bool busy)
{
    // The casts give the list one element type; buttons and line edits mixed would not deduce.
    for (QWidget* control : {static_cast<QWidget*>(primaryButton), static_cast<QWidget*>(ghostButton),
                             static_cast<QWidget*>(usernameInput), static_cast<QWidget*>(passwordInput),
                             static_cast<QWidget*>(serviceInput)})
        control->setEnabled(!busy);
    primaryButton->setText(localized(busy ? Texts::signingIn : Texts::signInButton));
}

void AuthPage::clearError()
{
    authError->hide();
    authError->clear();
}

// Shows the text and moves the focus to the field to correct; a null field leaves the focus where
// it is. The field must be enabled and visible by then, so callers unlock the controls and open
// the panel first.
void AuthPage::showError(const QString& text, QWidget* field)
{
    authError->setText(text);
    authError->show();
    if (field)
        field->setFocus();
}
