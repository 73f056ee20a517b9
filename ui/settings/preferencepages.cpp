// The Privacy, Notifications, Chat, Security and Advanced pages.
#include "ui/settings/preferencepages.h"

#include "chat/autostart.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/traycheck.h"
#include "ui/shell/widgetbuild.h"

#include <QCoreApplication>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using WidgetBuild::makeLabel;

namespace PreferencePages {

namespace {
// Builds five settings pages, most of whose switches come from small tables of toggles.
// makeTableToggle turns a table entry into a row; when the entry names a switch and preferences
// are given, the row reads its state there, writes changes back and follows changes made
// elsewhere, and otherwise it shows a fixed state. SecurityPage gets its devices, removal action
// and trust summary as functions and rebuilds its cards from their answers. AdvancedPage wraps the
// cache and reset work in messages and handles autostart outside Preferences. Controls with no
// work behind them are disabled and carry a hint.
constexpr int kTrustMarginH = 20;
constexpr int kTrustMarginV = 16;
constexpr int kCardMarginH = 16;
constexpr int kCardMarginV = 12;
constexpr int kCardSpacing = 6;

// The rows keep the table's order. `preferences` may be null, and every toggle then shows its
// fixed state.
QList<QWidget*> tableRows(const QList<Toggle>& toggles, Language language, Preferences* preferences)
{
    QList<QWidget*> rows;
    for (const Toggle& toggle : toggles)
        rows.append(makeTableToggle(toggle, language, preferences));
    return rows;
}

// Adds one section for each table entry. Leaving `preferences` out suits a page on which no toggle
// is bound.
SettingsPage* tablePage(const QString& title, const QList<Section>& sections, Language language,
                        Preferences* preferences = nullptr)
{
    auto* page = new SettingsPage(title);
    for (const Section& section : sections)
        page->addSection(pick(section.header, language), tableRows(section.toggles, language, preferences));
    return page;
}

// Gives null when the row holds no button of this name. Callers use the result without a check, so
// pass a row from makeButtonRow.
QPushButton* rowButton(QWidget* row) { return row->findChild<QPushButton*>(QStringLiteral("settingsRowButton")); }

// Marks a control whose work is not there: disabled, and saying why where it stands.
void markUnavailable(QPushButton* control, const QString& hint)
{
    control->setEnabled(false);
    // A disabled widget still shows its tooltip. The description on the next line says the same to
    // screen readers.
    control->setToolTip(hint);
    control->setAccessibleDescription(hint);
}

QWidget* makeCard()
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    return card;
}
} // namespace

// The form for callers outside this namespace, with the general hint that the function is not
// available.
void markUnavailable(QPushButton* control, Language language)
{
    markUnavailable(control, pick(Texts::settingsNotAvailable, language));
}

// Works out the hint, then the state, then the row, and last the links to the preferences. The
// row's click handler and the connection both use `preferences`, so it must outlive the row.
QWidget* makeTableToggle(const Toggle& toggle, Language language, Preferences* preferences)
{
    // At most one hint is shown. An unavailable toggle says so even when a tray is missing too;
    // the tray is checked only for an available toggle that needs one.
    QString hint;
    if (!toggle.available)
        hint = pick(Texts::settingsNotAvailable, language);
    else if (toggle.needsTray && !TrayCheck::available())
        hint = pick(Texts::settingsNoTray, language);
    QString subLabel = pick(toggle.subLabel, language);
    if (!hint.isEmpty())
        subLabel += QStringLiteral(" · ") + hint;
    // Both parts are needed: a toggle that names a switch but gets no preferences stays unbound.
    const bool bound = preferences && toggle.choice;
    // For a bound toggle the stored state wins and the table's own value is ignored.
    const bool on = bound ? preferences->isOn(*toggle.choice) : toggle.on;
    std::function<void(bool)> changed;
    // The switch is copied into the handler, because the toggle is often a temporary that ends
    // with the call.
    if (bound)
        changed = [preferences, which = *toggle.choice](bool state) { preferences->set(which, state); };
    QWidget* row = SettingsRows::makeToggleRow(pick(toggle.label, language), subLabel, on, std::move(changed));
    auto* control = row->findChild<QPushButton*>(QStringLiteral("settingsToggle"));
    if (bound) {
        // A reset goes back to where a new installation starts; a change made
        // elsewhere (a reset, another page built before a language switch) shows here.
        control->setProperty(SettingsRows::kInitialStateProperty, Preferences::defaultOf(*toggle.choice));
        // With the control as the context, the connection ends when the control is deleted, so
        // pages that are rebuilt leave no handlers behind.
        QObject::connect(preferences, &Preferences::switched, control,
                         [control, which = *toggle.choice](Preferences::Switch changedSwitch, bool state) {
                             // The signal is sent for every switch. Changes to others, and the
                             // echo of this control's own click, end here.
                             if (changedSwitch != which || control->isChecked() == state)
                                 return;
                             // Without the blocker, setting the state would count as a change by
                             // the user and be written to the preferences again.
                             const QSignalBlocker blocker(control);
                             control->setChecked(state);
                         });
    }
    // This comes last and also covers bound toggles: one that lacks a tray still shows its stored
    // state and follows changes, but cannot be pressed.
    if (!hint.isEmpty())
        markUnavailable(control, hint);
    return row;
}

SettingsPage* buildSettingsPrivacy(Language language)
{
    // Nothing stores or sends these choices and the service enforces none of
    // them: each shows what holds today. Anyone signed in finds a user, sees
    // the profile and may write; nobody sees presence, activity, reading or
    // typing, and there are no friend requests.
    const bool unavailable = false;
    // No preferences are passed, so the states written in this table are the ones shown.
    return tablePage(pick(Texts::settingsNavPrivacy, language),
                     {
                         {Texts::privacyVisibilityHeader,
                          {{Texts::privacyShowOnline, Texts::privacyShowOnlineSub, false, unavailable},
                           {Texts::privacyLastActivity, Texts::privacyLastActivitySub, false, unavailable},
                           {Texts::privacyPublic, Texts::privacyPublicSub, true, unavailable}}},
                         {Texts::privacyMessagesHeader,
                          {{Texts::privacyDms, Texts::privacyDmsSub, true, unavailable},
                           {Texts::privacyReadReceipts, Texts::privacyReadReceiptsSub, false, unavailable},
                           {Texts::privacyTyping, Texts::privacyTypingSub, false, unavailable}}},
                         {Texts::privacyContactsHeader,
                          {{Texts::privacyFriendRequests, Texts::privacyFriendRequestsSub, false, unavailable}}},
                     },
                     language);
}

SettingsPage* buildSettingsNotifications(Language language, Preferences& preferences)
{
    using S = Preferences::Switch;
    // There are no group chats, and no message names anyone: those two show
    // what holds and are not available.
    const bool unavailable = false;
    // Where there is no tray, the two toggles with this flag are disabled and say so, since a
    // window hidden there could not be brought back from one.
    const bool needsTray = true;
    // For an entry that names a switch, the state shown comes from the preferences and not from
    // the table. The two entries without one are the unavailable ones.
    return tablePage(
        pick(Texts::settingsNavNotifications, language),
        {
            {Texts::notifyDesktopHeader,
             {{Texts::notifyEnable, Texts::notifyEnableSub, true, true, S::NotificationsEnabled},
              {Texts::notifySound, Texts::notifySoundSub, true, true, S::NotificationSound},
              {Texts::notifyDnd, Texts::notifyDndSub, false, true, S::DoNotDisturb},
              {Texts::notifyShowText, Texts::notifyShowTextSub, true, true, S::ShowMessageText}}},
            {Texts::notifyTypesHeader,
             {{Texts::notifyDms, Texts::notifyDmsSub, true, true, S::DirectMessageNotifications},
              {Texts::notifyGroups, Texts::notifyGroupsSub, false, unavailable},
              {Texts::notifyMentions, Texts::notifyMentionsSub, false, unavailable}}},
            {Texts::notifyBehaviorHeader,
             {{Texts::notifyBackground, Texts::notifyBackgroundSub, true, true, S::BackgroundNotifications},
              {Texts::notifyTray, Texts::notifyTraySub, false, true, S::StartInTray, needsTray},
              {Texts::notifyKeepRunning, Texts::notifyKeepRunningSub, false, true, S::KeepRunningInBackground,
               needsTray}}},
        },
        language, &preferences);
}

SettingsPage* buildSettingsChat(Language language, Preferences& preferences)
{
    using S = Preferences::Switch;
    // Nothing is fetched for a link (fetching it would tell its site who
    // reads it) and no picture is loaded by itself; no profile shows an id.
    const bool unavailable = false;
    // Four toggles are bound: sending with Enter, drafts, compact mode and the 24-hour clock. The
    // other three show a fixed off.
    return tablePage(pick(Texts::settingsNavChat, language),
                     {
                         {Texts::chatMessagesHeader,
                          {{Texts::chatSendEnter, Texts::chatSendEnterSub, true, true, S::SendWithEnter},
                           {Texts::chatLinkPreviews, Texts::chatLinkPreviewsSub, false, unavailable},
                           {Texts::chatImages, Texts::chatImagesSub, false, unavailable},
                           {Texts::chatDrafts, Texts::chatDraftsSub, true, true, S::SaveDrafts}}},
                         {Texts::chatDisplayHeader,
                          {{Texts::chatCompact, Texts::chatCompactSub, false, true, S::CompactMode},
                           {Texts::chat24h, Texts::chat24hSub, true, true, S::Use24HourClock},
                           {Texts::chatUserId, Texts::chatUserIdSub, false, unavailable}}},
                     },
                     language, &preferences);
}

} // namespace PreferencePages

using PreferencePages::markUnavailable;

namespace {
// "Remove" beside a device, wide enough for its text in either language.
constexpr int kRemoveButtonWidth = 96;
} // namespace

// Builds every card once, and later calls only refill them. The device list and the notices start
// hidden. The trust and removal functions are set afterwards, so the page must also work without
// them.
SecurityPage::SecurityPage(Language language, DeviceSource devices, QWidget* parent)
    : SettingsPage(pick(Texts::settingsNavSecurity, language), kSpacing, parent), language_(language),
      devices_(std::move(devices))
{
    addWidget(buildTrustCard());

    // The entry names no switch, so the toggle is a fixed off and is disabled.
    QWidget* twoFactorRow = PreferencePages::makeTableToggle(
        {Texts::securityTwoFactor, Texts::securityTwoFactorSub, false, false}, language);
    twoFactorToggle = twoFactorRow->findChild<QPushButton*>(QStringLiteral("settingsToggle"));
    addSection(pick(Texts::securityTwoFactorHeader, language), {twoFactorRow});

    // showDevices calls devices_ without a check, so the button gets a handler only when there is
    // a source. The member is tested because the parameter has already been moved from.
    QWidget* devicesRow =
        SettingsRows::makeButtonRow(pick(Texts::securityActiveDevices, language),
                                    pick(Texts::securityViewAll, language), SettingsRows::ButtonStyle::Default,
                                    this->devices_ ? std::function<void()>([this] { showDevices(); }) : nullptr);
    viewDevicesBtn = PreferencePages::rowButton(devicesRow);
    QWidget* logoutRow = SettingsRows::makeButtonRow(
        pick(Texts::securityLogoutOthers, language), pick(Texts::securityLogoutButton, language),
        SettingsRows::ButtonStyle::Danger, {}, pick(Texts::settingsNotAvailable, language));
    logoutOthersBtn = PreferencePages::rowButton(logoutRow);
    markUnavailable(logoutOthersBtn, language);
    securityDevices = PreferencePages::makeCard();
    // A layout made with a widget as its parent installs itself there, so the pointer need not be
    // kept; later code asks the card for its layout.
    new QVBoxLayout(securityDevices);
    securityDevices->layout()->setContentsMargins(PreferencePages::kCardMarginH, PreferencePages::kCardMarginV,
                                                  PreferencePages::kCardMarginH, PreferencePages::kCardMarginV);
    securityDevices->layout()->setSpacing(PreferencePages::kCardSpacing);
    // An explicit hide keeps the card closed when the page itself is shown. It is also the state
    // refreshDevices tests.
    securityDevices->hide();
    addSection(pick(Texts::securityDevicesHeader, language), {devicesRow, securityDevices, logoutRow});

    // Devices added to the account that this installation had not seen.
    securityOwnNotices = PreferencePages::makeCard();
    auto* noticesLayout = new QVBoxLayout(securityOwnNotices);
    noticesLayout->setContentsMargins(PreferencePages::kCardMarginH, PreferencePages::kCardMarginV,
                                      PreferencePages::kCardMarginH, PreferencePages::kCardMarginV);
    noticesLayout->setSpacing(PreferencePages::kCardSpacing);
    // The header is kept and added on its own instead of through addSection, so that it can be
    // hidden along with its card.
    ownNoticesHeader_ = SettingsRows::makeSectionHeader(pick(Texts::securityOwnNoticesHeader, language));
    addWidget(ownNoticesHeader_);
    addWidget(securityOwnNotices);
    setOwnNoticesVisible(false);

    QWidget* activity = PreferencePages::makeCard();
    auto* activityLayout = new QVBoxLayout(activity);
    activityLayout->setContentsMargins(PreferencePages::kCardMarginH, PreferencePages::kCardMarginV,
                                       PreferencePages::kCardMarginH, PreferencePages::kCardMarginV);
    activityLayout->setSpacing(PreferencePages::kCardSpacing);
    activityLayout->addWidget(makeLabel(pick(Texts::securityActivityText, language), "securityActivityText", activity));
    addSection(pick(Texts::securityActivityHeader, language), {activity});
}

QWidget* SecurityPage::buildTrustCard()
{
    QWidget* card = PreferencePages::makeCard();
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(PreferencePages::kTrustMarginH, PreferencePages::kTrustMarginV,
                               PreferencePages::kTrustMarginH, PreferencePages::kTrustMarginV);
    layout->addWidget(makeLabel(QStringLiteral("🔒"), "securityTrustIcon", card));
    auto* column = new QVBoxLayout;
    column->addWidget(makeLabel(pick(Texts::securityTrustTitle, language_), "securityTrustTitle", card));
    // Nothing verifies the account itself: the card says what the client
    // checks (the contacts' devices) and how many contacts are verified.
    securityTrustText = makeLabel(pick(Texts::securityTrustSummary, language_).arg(0), "securityTrustText", card);
    securityTrustText->setWordWrap(true);
    column->addWidget(securityTrustText);
    layout->addLayout(column, 1);
    return card;
}

// The new source is asked at once, so a page already on screen does not wait for the next show. An
// empty source takes the page back to the default summary.
void SecurityPage::setTrustSource(TrustSource source)
{
    trust_ = std::move(source);
    showTrust();
}

void SecurityPage::showEvent(QShowEvent* event)
{
    // The summary is asked for on each show, because contacts may have been verified since the
    // last one.
    showTrust();
    SettingsPage::showEvent(event);
}

// The header and the card go together, so that no heading stands over nothing.
void SecurityPage::setOwnNoticesVisible(bool visible)
{
    securityOwnNotices->setVisible(visible);
    ownNoticesHeader_->setVisible(visible);
}

// Rewrites the count and all notices from one summary, so the two belong to the same moment. With
// two notices the card shows two lines; if the next summary has none, the card and its header
// disappear.
void SecurityPage::showTrust()
{
    const DeviceTrust::Summary summary = trust_ ? trust_(language_) : DeviceTrust::Summary{};
    securityTrustText->setText(pick(Texts::securityTrustSummary, language_).arg(summary.verifiedContacts));
    QLayout* layout = securityOwnNotices->layout();
    // The old lines must go first, or each show would add the same notices again. Taking an item
    // out deletes neither it nor its label, so both are deleted here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& text : summary.ownNotices) {
        QLabel* line = makeLabel(text, "securityOwnNotice", securityOwnNotices);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    setOwnNoticesVisible(!summary.ownNotices.isEmpty());
}

// Empties the card as well as hiding it. showDevices begins with this call, so a list is never
// added below an older one.
void SecurityPage::hideDevices()
{
    QLayout* layout = securityDevices->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    securityDevices->hide();
}

// The lines depend on the removal action, which decides whether they have buttons, so an open list
// is built again.
void SecurityPage::setRemoval(DeviceRemoval action)
{
    removal_ = std::move(action);
    refreshDevices();
}

void SecurityPage::refreshDevices()
{
    // isHidden tells whether the card itself was hidden, not whether it is on screen. A list left
    // open is therefore refreshed even while another page is shown.
    if (!securityDevices->isHidden())
        showDevices();
}

// Gives one of three line endings: nothing when no removal action is set, an empty space for this
// device, or a button for any other device, which is disabled when `removable` is false.
QWidget* SecurityPage::buildDeviceLine(const ChatCore::DeviceRow& row, bool removable)
{
    auto* line = new QWidget(securityDevices);
    line->setObjectName(QStringLiteral("securityDevice"));
    line->setProperty("thisDevice", row.thisDevice);
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    const QString name = row.thisDevice ? row.name + pick(Texts::securityThisDevice, language_) : row.name;
    QLabel* nameLabel = makeLabel(name, "securityDeviceName", line);
    // The label carries the property as well as the line, so a sheet can select either of them
    // directly.
    nameLabel->setProperty("thisDevice", row.thisDevice);
    lineLayout->addWidget(nameLabel, 1);
    const QString fingerprint =
        row.fingerprint.isEmpty() ? pick(Texts::securityNoFingerprint, language_) : row.fingerprint;
    lineLayout->addWidget(makeLabel(fingerprint, "securityDeviceFingerprint", line));
    if (!removal_.remove)
        return line;
    if (row.thisDevice) {
        // The room of a button, so that every fingerprint ends in one column and every line is as high.
        auto* room = new QWidget(line);
        room->setFixedSize(kRemoveButtonWidth, SettingsRows::kRowButtonHeight);
        lineLayout->addWidget(room);
        return line;
    }
    auto* remove = new QPushButton(pick(Texts::securityRemoveDevice, language_), line);
    remove->setObjectName(QStringLiteral("securityRemoveDevice"));
    remove->setProperty("deviceId", row.id);
    remove->setFixedSize(kRemoveButtonWidth, SettingsRows::kRowButtonHeight);
    remove->setCursor(Qt::PointingHandCursor);
    // The buttons all show the same text, so the device's name is added for screen readers to tell
    // them apart.
    remove->setAccessibleName(pick(Texts::securityRemoveDevice, language_) + QLatin1Char(' ') + row.name);
    if (removable) {
        // The row is captured by copy, because the list it comes from is local to showDevices and
        // gone when the click comes.
        connect(remove, &QPushButton::clicked, this, [this, row] { confirmRemoval(row); });
    } else {
        const QString hint = pick(Texts::securityRemoveUnavailable, language_);
        remove->setEnabled(false);
        remove->setToolTip(hint);
        remove->setAccessibleDescription(hint);
    }
    lineLayout->addWidget(remove);
    return line;
}

void SecurityPage::confirmRemoval(const ChatCore::DeviceRow& row)
{
    // The groups of the fingerprint stay on one line.
    QString fingerprint = row.fingerprint.isEmpty() ? pick(Texts::securityNoFingerprint, language_) : row.fingerprint;
    // A label may break a line at an ordinary space but not at a no-break space, so "ab cd ef"
    // stays whole.
    fingerprint.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
    // Both values go into one arg call, which fills the places in a single pass. With two calls in
    // a row, a device name holding "%2" would be taken for a place to fill.
    const MessageBoxes::Question question{pick(Texts::confirmRemoveDevice, language_).arg(row.name, fingerprint),
                                          pick(Texts::securityRemoveDevice, language_),
                                          pick(Texts::confirmCancel, language_)};
    // The action is checked after the answer, so one that was set or cleared while the question
    // was open is the one that counts.
    if (MessageBoxes::confirm(window(), question) && removal_.remove)
        removal_.remove(row.id);
}

// Shows the list, or builds it again when it is already open. It needs a devices_ function, which
// holds because the button has a handler only with one, and refreshDevices acts only on an open
// list.
void SecurityPage::showDevices()
{
    hideDevices();
    QLayout* layout = securityDevices->layout();
    const QList<ChatCore::DeviceRow> rows = devices_();
    // An empty list gets a line saying so, since an empty card would look like a failure to load.
    if (rows.isEmpty())
        layout->addWidget(makeLabel(pick(Texts::securityNoDevices, language_), "securityDeviceName", securityDevices));
    // Asked once for the whole list, so all lines agree. Without an `offered` function removal
    // counts as not available.
    const bool removable = removal_.offered && removal_.offered();
    bool unavailableShown = false;
    for (const ChatCore::DeviceRow& row : rows) {
        layout->addWidget(buildDeviceLine(row, removable));
        // Becomes true when another device's line got a disabled button. With this device and two
        // others it is set once and one notice follows; with this device alone it stays false, as
        // that line has no button.
        unavailableShown = unavailableShown || (!row.thisDevice && removal_.remove && !removable);
    }
    // Said once beside the disabled buttons, rather than failing on a click.
    if (unavailableShown)
        layout->addWidget(
            makeLabel(pick(Texts::securityRemoveUnavailable, language_), "securityRemoveUnavailable", securityDevices));
    securityDevices->show();
}

// `clearCaches` and `resetToggles` may be empty, which leaves their buttons disabled.
// `preferences` must outlive the page, because the tray toggle keeps a pointer to it.
AdvancedPage::AdvancedPage(Language language, Preferences& preferences, const std::function<void()>& clearCaches,
                           const std::function<void()>& resetToggles, QWidget* parent)
    : SettingsPage(pick(Texts::settingsNavAdvanced, language), kSpacing, parent)
{
    using PreferencePages::makeTableToggle;
    // The widgets are drawn by the processor and there is no developer mode;
    // minimising to the tray is keeping running when the window is closed.
    const bool unavailable = false;
    const bool needsTray = true;
    // The tray toggle is bound to the same switch as the keep-running toggle on the notifications
    // page. Each follows the preferences' signal, so changing one moves the other.
    addSection(pick(Texts::advancedPerformanceHeader, language),
               {makeTableToggle({Texts::advancedGpu, Texts::advancedGpuSub, false, unavailable}, language),
                buildAutostartRow(language),
                makeTableToggle({Texts::advancedTray, Texts::advancedTraySub, false, true,
                                 Preferences::Switch::KeepRunningInBackground, needsTray},
                                language, &preferences)});

    // Each message comes after its work is done; without the work the button is disabled.
    std::function<void()> clear;
    // The handler is made only when there is work to run, so an empty function reaches the row
    // otherwise. It captures the function by copy, since the parameter is a reference that need
    // not last as long as the page.
    if (clearCaches)
        clear = [this, language, clearCaches] {
            clearCaches();
            MessageBoxes::information(window(), pick(Texts::advancedCacheCleared, language));
        };
    std::function<void()> reset;
    if (resetToggles)
        reset = [this, language, resetToggles] {
            const MessageBoxes::Question question{pick(Texts::confirmReset, language),
                                                  pick(Texts::advancedResetButton, language),
                                                  pick(Texts::confirmCancel, language)};
            // Any answer but yes leaves every setting as it was, and no message follows.
            if (!MessageBoxes::confirm(window(), question))
                return;
            resetToggles();
            MessageBoxes::warning(window(), pick(Texts::advancedResetting, language));
        };
    QWidget* clearRow =
        SettingsRows::makeButtonRow(pick(Texts::advancedClearCache, language), pick(Texts::advancedClear, language),
                                    SettingsRows::ButtonStyle::Default, std::move(clear));
    clearCacheBtn = PreferencePages::rowButton(clearRow);
    QWidget* resetRow =
        SettingsRows::makeButtonRow(pick(Texts::advancedReset, language), pick(Texts::advancedResetButton, language),
                                    SettingsRows::ButtonStyle::Danger, std::move(reset));
    resetBtn = PreferencePages::rowButton(resetRow);
    // The row's own enabled state shows whether it got a handler. A button without one also gets
    // the hint, so the user learns why it does not respond.
    if (!clearCacheBtn->isEnabled())
        markUnavailable(clearCacheBtn, language);
    if (!resetBtn->isEnabled())
        markUnavailable(resetBtn, language);
    addSection(pick(Texts::advancedDeveloperHeader, language),
               {makeTableToggle({Texts::advancedDevMode, Texts::advancedDevModeSub, false, unavailable}, language),
                clearRow, resetRow});
}

// The state comes from Autostart and not from Preferences, so the row gets no change handler and
// is wired by hand below.
QWidget* AdvancedPage::buildAutostartRow(Language language)
{
    QWidget* row = SettingsRows::makeToggleRow(pick(Texts::advancedAutostart, language),
                                               pick(Texts::advancedAutostartSub, language), Autostart::isEnabled(), {});
    autostartToggle = row->findChild<QPushButton*>(QStringLiteral("settingsToggle"));
    // Reset turns it off: off is where a new installation starts.
    autostartToggle->setProperty(SettingsRows::kInitialStateProperty, false);
    // Listens to toggled and not to clicked, so a change made in code, as well as a press, reaches
    // the autostart entry.
    connect(autostartToggle, &QPushButton::toggled, this, [this, language](bool on) {
        // The entry is given the path of the running program, so switching on after the program
        // has moved records its new place.
        if (Autostart::setEnabled(on, QCoreApplication::applicationFilePath()))
            return;
        // The switch shows what holds.
        const QSignalBlocker blocker(autostartToggle);
        // The state is read again instead of simply being reversed, because the failed attempt
        // tells nothing certain about what holds now. The blocker keeps this correction from
        // starting another attempt.
        autostartToggle->setChecked(Autostart::isEnabled());
        MessageBoxes::warning(window(), pick(Texts::autostartFailed, language).arg(Autostart::entryPath()));
    });
    return row;
}
