// The settings view and the privacy dialog.
#include "ui/settings/settingsview.h"

#include "ui/settings/accountpage.h"
#include "ui/settings/appearancepage.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsrows.h"
#include "ui/shell/widgetbuild.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

using WidgetBuild::makeLabel;

namespace {
// Builds the settings page on first use, rebuilds it for another language, and makes a separate
// read-only privacy dialog. buildSettingsView joins a navigation list to a stack of pages in the
// same order, so a row number picks the page. The user, picture and callbacks live in members,
// which lets the setters run before a page exists: each stores its value, and some also pass it to
// a built page. retranslate reads the state off the old pages, deletes them, builds anew and
// writes the state back.
constexpr int kNavMarginH = 8;
constexpr int kNavMarginV = 16;
constexpr int kNavSpacing = 2;
constexpr int kPrivacyWidth = 400;
constexpr int kPrivacyMargin = 24;
constexpr int kPrivacySpacing = 16;
constexpr int kOptionMarginH = 14;
constexpr int kOptionMarginV = 12;
constexpr int kOptionSpacing = 4;
constexpr int kCloseGap = 4;

struct Section
{
    const char* icon;
    TextPair label;
};

// In navigation order; row i shows page i.
const Section kSections[SettingsView::kSectionCount] = {
    {"👤", Texts::settingsNavAccount},       {"🔒", Texts::settingsNavPrivacy},    {"🛡", Texts::settingsNavSecurity},
    {"🔔", Texts::settingsNavNotifications}, {"💬", Texts::settingsNavChat},       {"🎨", Texts::settingsNavAppearance},
    {"⚙", Texts::settingsNavAdvanced},      {"ℹ️", Texts::settingsNavAbout},
};

struct PrivacyOption
{
    TextPair text;
    TextPair detail;
    // What the service does today: anyone signed in finds a user, sees the
    // picture and may write; nobody sees whether another user is active.
    bool inForce;
};

// The dialog makes one card per entry. Only the online status entry has inForce false, so its box
// alone is shown unticked.
const PrivacyOption kPrivacyOptions[] = {
    {Texts::privacyPublicProfile, Texts::privacyPublicProfileDetail, true},
    {Texts::privacyPictureForAll, Texts::privacyPictureForAllDetail, true},
    {Texts::privacyOnlineStatus, Texts::privacyOnlineStatusDetail, false},
    {Texts::privacyDmFromAll, Texts::privacyDmFromAllDetail, true},
};
} // namespace

// `window` becomes the QObject parent and so deletes this object. No widget is made here; `api`
// and `preferences` are held by reference and must outlive the view.
SettingsView::SettingsView(ApiClient& api, Preferences& preferences, QStackedWidget* centerStack, QWidget* window)
    : QObject(window), api_(api), preferences_(preferences), centerStack_(centerStack), window_(window)
{ }

SettingsView::~SettingsView() = default;

void SettingsView::buildSettingsView(Language language)
{
    // The page pointer is the only mark of a built view, so retranslate has to null it or its
    // rebuild would stop here.
    if (settingsPage)
        return;
    builtLanguage_ = language;
    // No parent yet: the centre stack takes ownership in the last step, once the page is complete.
    settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("settingsPage"));
    settingsPage->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(settingsPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildNavigation(language), 0);

    // The pages must be added in the order of kSections. Appearance is entry 5 there, counting
    // from 0, and the sixth page added here; a page inserted in just one of the two places would
    // shift the rows after it.
    settingsStack = new QStackedWidget;
    settingsStack->setObjectName(QStringLiteral("settingsStack"));
    settingsStack->addWidget(buildSettingsKonto(language));
    settingsStack->addWidget(PreferencePages::buildSettingsPrivacy(language));
    securityPage = new SecurityPage(language, deviceSource_);
    // The stored callbacks may still be empty here. A later setDeviceRemoval reaches the built
    // page, but a later setTrustSource is only stored.
    securityPage->setTrustSource(trustSource_);
    securityPage->setRemoval({removalOffered_, removeDevice_});
    settingsStack->addWidget(securityPage);
    settingsStack->addWidget(PreferencePages::buildSettingsNotifications(language, preferences_));
    settingsStack->addWidget(PreferencePages::buildSettingsChat(language, preferences_));
    appearancePage = new AppearancePage(language, preferences_);
    // Signals are passed on through the view, so a listener connected to the view stays connected
    // when retranslate replaces the page.
    connect(appearancePage, &AppearancePage::themeChosen, this, &SettingsView::themeChosen);
    connect(appearancePage, &AppearancePage::accentChosen, this, &SettingsView::accentChosen);
    settingsStack->addWidget(appearancePage);
    // cacheClearer_ is handed over now, so it has to be set before the build. The lambda resets
    // the toggles of all pages in the stack, not just those of this one.
    advancedPage = new AdvancedPage(language, preferences_, cacheClearer_, [this] { resetToggles(); });
    settingsStack->addWidget(advancedPage);
    settingsStack->addWidget(AboutPage::buildSettingsAbout(language, [this] { return AboutFacts::current(api_); }));
    layout->addWidget(settingsStack, 1);

    // Connected after the navigation chose its first row; that choice needs no handling, because a
    // stack shows its first page by default. Row -1 means no current item and leaves the page as
    // it is.
    connect(settingsNavList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (settingsStack && row >= 0)
            settingsStack->setCurrentIndex(row);
    });
    centerStack_->addWidget(settingsPage);
}

// Replays the stored user and picture into the new page, so showUser and showPicture may come
// before the first build, and a rebuild loses neither.
AccountPage* SettingsView::buildSettingsKonto(Language language)
{
    accountPage = new AccountPage(api_, language);
    accountPage->showUser(username_, bio_);
    accountPage->showPicture(picture_);
    connect(accountPage, &AccountPage::avatarChangeRequested, this, &SettingsView::avatarChangeRequested);
    connect(accountPage, &AccountPage::profileSaved, this, &SettingsView::profileSaved);
    return accountPage;
}

// Returns the column without a parent; the page's layout gives it one. It also sets
// settingsNavList, so it must run before buildSettingsView connects that list.
QWidget* SettingsView::buildNavigation(Language language)
{
    auto* nav = new QWidget;
    nav->setObjectName(QStringLiteral("settingsNav"));
    nav->setAttribute(Qt::WA_StyledBackground);
    nav->setFixedWidth(kNavWidth);
    auto* layout = new QVBoxLayout(nav);
    layout->setContentsMargins(kNavMarginH, kNavMarginV, kNavMarginH, kNavMarginV);
    layout->setSpacing(kNavSpacing);
    layout->addWidget(makeLabel(pick(Texts::settingsTitle, language), "settingsNavTitle", nav));

    settingsNavList = new QListWidget(nav);
    settingsNavList->setObjectName(QStringLiteral("settingsNavList"));
    // Reached with Tab; the arrow keys then move between the sections.
    settingsNavList->setFocusPolicy(Qt::StrongFocus);
    settingsNavList->setAccessibleName(pick(Texts::settingsTitle, language));
    for (const Section& section : kSections)
        settingsNavList->addItem(QString::fromUtf8(section.icon) + QStringLiteral("  ")
                                 + pick(section.label, language));
    settingsNavList->setCurrentRow(kAccountRow);
    layout->addWidget(settingsNavList, 1);

    settingsBackBtn = new QPushButton(QStringLiteral("←  ") + pick(Texts::settingsBack, language), nav);
    settingsBackBtn->setObjectName(QStringLiteral("settingsBackBtn"));
    settingsBackBtn->setCursor(Qt::PointingHandCursor);
    settingsBackBtn->setAccessibleName(pick(Texts::settingsBack, language));
    SettingsRows::clickOnReturn(settingsBackBtn);
    connect(settingsBackBtn, &QPushButton::clicked, this, &SettingsView::backRequested);
    layout->addWidget(settingsBackBtn);
    return nav;
}

// The order matters: copy the state out of the widgets, destroy and rebuild them, then write the
// state back. An unbuilt view needs nothing, since open builds it in the language it is given.
void SettingsView::retranslate(Language language)
{
    if (!settingsPage || language == builtLanguage_)
        return;
    // What the user sees and did, read from the pages before they go.
    const bool shown = centerStack_->currentWidget() == settingsPage;
    const int row = settingsNavList->currentRow();
    // One flag per toggle, in findChildren order. The rebuild creates the pages in the same
    // sequence, so position i means the same switch before and after.
    QList<bool> switches;
    for (QPushButton* toggle : settingsStack->findChildren<QPushButton*>(QStringLiteral("settingsToggle")))
        switches.append(toggle->isChecked());
    const int theme = appearancePage->markedTheme();
    const int swatch = appearancePage->chosenSwatch();
    const QString bioDraft = accountPage->bioEdit->toPlainText();
    // isHidden tells whether the list itself was hidden, so the answer holds even while another
    // section or another centre page is in front.
    const bool devicesShown = !securityPage->securityDevices->isHidden();

    // removeWidget takes the page out of the stack without deleting it, hence the explicit delete.
    centerStack_->removeWidget(settingsPage);
    delete settingsPage;
    // The child widgets went with the page, so the pointers to them must not be used until the
    // build sets them again.
    settingsPage = nullptr;
    settingsNavList = nullptr;
    settingsStack = nullptr;
    settingsBackBtn = nullptr;
    accountPage = nullptr;
    securityPage = nullptr;
    appearancePage = nullptr;
    advancedPage = nullptr;
    buildSettingsView(language);

    const QList<QPushButton*> toggles = settingsStack->findChildren<QPushButton*>(QStringLiteral("settingsToggle"));
    for (int i = 0; i < toggles.size() && i < switches.size(); ++i) {
        // Putting the state back is no new choice: nothing it would start runs again.
        const QSignalBlocker blocker(toggles[i]);
        toggles[i]->setChecked(switches[i]);
    }
    appearancePage->showChoice(theme, swatch);
    // Has to follow the build, which showed the stored bio_ and not the unsaved draft.
    accountPage->bioEdit->setPlainText(bioDraft);
    if (devicesShown)
        securityPage->showDevices();
    selectSection(row);
    // Removing the old page made the stack show another one, and adding the new page does not by
    // itself bring it back to the front.
    if (shown)
        centerStack_->setCurrentWidget(settingsPage);
}

// Never returns null, since the build leaves settingsPage set. For a view already built the
// language is ignored; retranslate is the way to change it.
QWidget* SettingsView::open(Language language)
{
    buildSettingsView(language);
    return showSettingsView();
}

QWidget* SettingsView::showSettingsView()
{
    if (!settingsPage)
        return nullptr;
    centerStack_->setCurrentWidget(settingsPage);
    return settingsPage;
}

QWidget* SettingsView::showSettingsSection(const QString&) { return showSettingsView(); }

void SettingsView::selectSection(int row)
{
    if (settingsNavList)
        settingsNavList->setCurrentRow(row);
}

// Going through showUser also drops the stored picture, so a page built later starts empty too.
// The pages themselves stay built.
void SettingsView::clear()
{
    showUser(QString(), QString());
    if (securityPage)
        securityPage->hideDevices();
}

// The stored picture is dropped even when the same user is shown again, so showPicture has to be
// called after this, not before.
void SettingsView::showUser(const QString& name, const QString& text)
{
    username_ = name;
    bio_ = text;
    // A picture belongs to the user who uploaded it.
    picture_ = QPixmap();
    if (accountPage)
        accountPage->showUser(username_, bio_);
}

void SettingsView::showPicture(const QPixmap& pix)
{
    picture_ = pix;
    if (accountPage)
        accountPage->showPicture(pix);
}

// The parameters are moved from, so the call to the page below must use the members.
void SettingsView::setDeviceRemoval(std::function<bool()> offered, std::function<void(const QString&)> remove)
{
    removalOffered_ = std::move(offered);
    removeDevice_ = std::move(remove);
    if (securityPage)
        securityPage->setRemoval({removalOffered_, removeDevice_});
}

void SettingsView::refreshDevices()
{
    if (securityPage)
        securityPage->refreshDevices();
}

// Only stored: the function reaches the Security page when that page is next built.
void SettingsView::setDeviceSource(std::function<QList<ChatCore::DeviceRow>()> source)
{
    deviceSource_ = std::move(source);
}

void SettingsView::setCacheClearer(std::function<void()> clearer) { cacheClearer_ = std::move(clearer); }

void SettingsView::setTrustSource(std::function<DeviceTrust::Summary(Language)> source)
{
    trustSource_ = std::move(source);
}

// Unlike in retranslate, signals are not blocked, so a toggle that really changes emits them. One
// already in its start state emits nothing.
void SettingsView::resetToggles()
{
    if (!settingsStack)
        return;
    // A disabled toggle shows what holds and never moved; the others go back to their start.
    for (QPushButton* toggle : settingsStack->findChildren<QPushButton*>(QStringLiteral("settingsToggle")))
        if (toggle->isEnabled())
            toggle->setChecked(toggle->property(SettingsRows::kInitialStateProperty).toBool());
}

QDialog* SettingsView::buildPrivacyDialog(Language language)
{
    auto* dialog = new QDialog(window_);
    dialog->setObjectName(QStringLiteral("privacyDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(pick(Texts::privacyWindowTitle, language));
    // With 400 px fixed, the margins leave 400 - 2 × 24 = 352 px for a card and 352 - 2 × 14 = 324
    // px for its contents. The longer texts therefore wrap.
    dialog->setFixedWidth(kPrivacyWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(kPrivacyMargin, kPrivacyMargin, kPrivacyMargin, kPrivacyMargin);
    layout->setSpacing(kPrivacySpacing);
    layout->addWidget(makeLabel(pick(Texts::privacyTitle, language), "privacyTitle", dialog));
    QLabel* subtitle = makeLabel(pick(Texts::privacySubtitle, language), "privacySubtitle", dialog);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    // Nothing here is stored or sent: the boxes show what holds today and cannot be changed.
    QLabel* unavailable = makeLabel(pick(Texts::privacyUnavailable, language), "privacyUnavailable", dialog);
    unavailable->setWordWrap(true);
    layout->addWidget(unavailable);
    for (const PrivacyOption& option : kPrivacyOptions) {
        auto* card = new QWidget(dialog);
        card->setObjectName(QStringLiteral("privacyOption"));
        card->setAttribute(Qt::WA_StyledBackground);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(kOptionMarginH, kOptionMarginV, kOptionMarginH, kOptionMarginV);
        cardLayout->setSpacing(kOptionSpacing);
        auto* box = new QCheckBox(pick(option.text, language), card);
        box->setObjectName(QStringLiteral("privacyCheck"));
        box->setChecked(option.inForce);
        box->setEnabled(false);
        box->setAccessibleDescription(pick(Texts::settingsNotAvailable, language));
        cardLayout->addWidget(box);
        QLabel* detail = makeLabel(pick(option.detail, language), "privacyOptionDetail", card);
        detail->setWordWrap(true);
        cardLayout->addWidget(detail);
        layout->addWidget(card);
    }
    layout->addSpacing(kCloseGap);
    auto* close = new QPushButton(pick(Texts::privacyClose, language), dialog);
    close->setObjectName(QStringLiteral("privacyCloseBtn"));
    close->setCursor(Qt::PointingHandCursor);
    // Return closes the dialog, as the other controls in it are disabled boxes.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    return dialog;
}

// exec blocks until the dialog closes and then deletes it, so no pointer to it is kept. The close
// button gives QDialog::Accepted (1), Escape gives QDialog::Rejected (0).
int SettingsView::showPrivacyDialog(Language language) { return buildPrivacyDialog(language)->exec(); }
