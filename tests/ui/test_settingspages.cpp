// The preference, Appearance and About pages of the settings view: toggle
// states, what each toggle does and that it is there after a restart, the
// controls that are not available, the theme and accent choices, clearing and
// resetting, the version, and the account's devices.
#include "tests/ui/chatwindowfixture.h"

#include "chat/autostart.h"
#include "chat/preferences.h"

#include "ui/profile/profilefooter.h"
#include "ui/settings/appearancepage.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/theme.h"
#include "ui/shell/traycheck.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <memory>

using namespace ChatWindowTest;

namespace {
const QString kMe = QStringLiteral("alice");
// Passed on to the window as its language. Rows are looked up by their English labels, so tests
// that use toggleNamed() run with this one.
constexpr int kEnglish = 1;
constexpr int kSwedish = 0;

// Positions in the settings stack, where 0 is the Account page and is not needed here. The enum is
// unscoped so that a value can be passed to page() as an int; a section inserted in the view
// shifts the numbers after it.
enum Page { Privacy = 1, Security = 2, Notifications = 3, Chat = 4, Appearance = 5, Advanced = 6, About = 7 };

// Toggles share one object name, so this finds them without knowing the labels, in any language.
QList<QPushButton*> toggles(QWidget* page)
{
    return page->findChildren<QPushButton*>(QStringLiteral("settingsToggle"));
}

// The accessible name is the row's title. The first match wins, so a title has to be unique on its
// page; with no match the result is null and the caller must check it before use.
QPushButton* toggleNamed(QWidget* page, const QString& label)
{
    for (QPushButton* toggle : toggles(page))
        if (toggle->accessibleName() == label)
            return toggle;
    return nullptr;
}

// Goes through the page at any depth, hidden labels included, as it reads texts and not what is
// painted.
QStringList labelTexts(QWidget* page)
{
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

// What shows that a switch works, seen from outside the window.
enum class Effect {
    NotificationRule, // the rules the notifications follow read it
    SendKey,          // Return in the message field sends, or breaks the line
    Density,          // the rows of both lists and the bubbles are set tighter
    Clock,            // today's times on the 24-hour clock or with AM/PM
    Fade,             // the pages fade in
    Stored,           // read where it applies (drafts, the tray)
};

// Today's conversation and message, at 18:40 on the fixed day.
QJsonArray itemsAtTwenty()
{
    // Taken as local time and sent as UTC, the form of the service's times. Converted back for
    // display it is 18:40 again, whatever time zone the test runs in.
    const QString at = QDateTime(fixedNow().date(), QTime(18, 40)).toUTC().toString(Qt::ISODate);
    // One item makes one conversation, which effectShown() then reads as row 0.
    return QJsonArray{QJsonObject{{"peer", "bob"}, {"from", "bob"}, {"text", "hi"}, {"createdAt", at}}};
}

// The effect of `which` at `on`, in a window whose sidebar shows itemsAtTwenty().
bool effectShown(MainWindow& window, Effect effect, Preferences::Switch which, bool on)
{
    // Found by type and not through the fixture's parts, because the function is also given a
    // plain MainWindow that stands for the next start.
    auto* sidebar = window.findChild<ChatSidebar*>();
    // Looks the label up at each call instead of keeping it, so a list that was filled anew cannot
    // leave an old pointer behind.
    const auto rowLabel = [sidebar](const char* name) {
        QWidget* row = sidebar->dmList->itemWidget(sidebar->dmList->item(0));
        return row ? row->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    };
    switch (effect) {
    case Effect::NotificationRule: {
        // Asks the rules handed to the notifications, not the stored switch. A switch that is
        // saved but not passed on to the rules is caught this way.
        const NotificationPolicy::Settings rules = window.preferences().notificationSettings();
        const QMap<Preferences::Switch, bool> read{
            {Preferences::Switch::NotificationsEnabled, rules.enabled},
            {Preferences::Switch::NotificationSound, rules.sound},
            {Preferences::Switch::DoNotDisturb, rules.doNotDisturb},
            {Preferences::Switch::DirectMessageNotifications, rules.directMessages},
            {Preferences::Switch::BackgroundNotifications, rules.background},
            {Preferences::Switch::ShowMessageText, rules.showText}};
        // contains() comes first because value() gives false for a missing key, and a switch that
        // is not in the map would then pass at `on` == false.
        return read.contains(which) && read.value(which) == on;
    }
    case Effect::Density: {
        // The expected sizes come from the layout's own table, so new measurements there do not
        // need a change here.
        const ChatLayout::RowMetrics& metrics =
            ChatLayout::metricsOf(on ? ChatLayout::Density::Compact : ChatLayout::Density::Comfortable);
        // The count is tested before item(0) is touched, so an empty list gives false instead of a
        // null pointer.
        return sidebar->dmList->count() == 1
               && sidebar->dmList->item(0)->sizeHint().height() == metrics.conversationRowHeight
               && rowLabel("conversationBadge")->width() == metrics.conversationBadgeSize;
    }
    case Effect::Clock:
        // One time in both forms: 18:40 is 6:40 PM, as 18 - 12 = 6. An hour before noon would tell
        // them apart less clearly.
        return rowLabel("conversationTime")->text() == (on ? QStringLiteral("18:40") : QStringLiteral("6:40 PM"));
    // Tried on a page of its own: fadeIn() either attaches an effect to it or leaves it bare, and
    // that has to agree with the switch.
    case Effect::Fade: {
        QWidget page;
        window.fadeIn(&page);
        return (page.graphicsEffect() != nullptr) == on;
    }
    // For these two the stored value is compared below. What Return does is typed out in
    // toggleDoesWhatItSaysAndPersists, as it needs an open conversation.
    case Effect::SendKey:
    case Effect::Stored:
        break;
    }
    return window.preferences().isOn(which) == on;
}

// The fingerprint as the user reads it, computed here without the client's code.
QString expectedFingerprint(const QByteArray& der)
{
    // The first 16 hex digits are the first 8 bytes of the SHA-256 of the key in its DER form, not
    // of its Base64 text.
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().left(16);
    // Four groups of four with a space between them, so 0123456789abcdef reads 0123 4567 89ab
    // cdef.
    return QString::fromLatin1(hex.mid(0, 4) + ' ' + hex.mid(4, 4) + ' ' + hex.mid(8, 4) + ' ' + hex.mid(12, 4));
}
} // namespace

// The macro has to stand outside any namespace and before the first addColumn with the type, which
// is why it follows the unnamed namespace directly.
Q_DECLARE_METATYPE(Effect)
Q_DECLARE_METATYPE(Preferences::Switch)

class TestSettingsPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void toggleStartsAsTheTableSays_data();
    void toggleStartsAsTheTableSays();
    void togglesSurviveLeavingTheView();
    void toggleDoesWhatItSaysAndPersists_data();
    void toggleDoesWhatItSaysAndPersists();
    void compactAndClockChangeTheOpenConversation();
    void trayTogglesNeedATray();
    void themeAndAccentSurviveARestart();
    void unavailableControlsSaySo_data();
    void unavailableControlsSaySo();
    void themeChoice();
    void accentChoiceSurvivesATheme();
    void clearAndResetDoTheirWorkFirst();
    void aboutShowsTheProjectVersion();
    void startAtLoginWritesTheAutostartEntry();
    void devicesListedWithTheirFingerprints();
    void removingADevice_data();
    void removingADevice();
    void everyPageFitsAtTheLeastWidth_data();
    void everyPageFitsAtTheLeastWidth();

private:
    // Signs in and also opens the settings, because page() finds something once the view is built.
    // `otherDevices` are the account's devices besides this one.
    bool start(int language = kEnglish, const QJsonArray& otherDevices = {});
    SettingsView* view() const { return fixture_->window->settings(); }
    // Returns null for an index outside the stack.
    QWidget* page(int index) const { return view()->settingsStack->widget(index); }
    void openSettings() { QTest::mouseClick(fixture_->w.railSettingsButton, Qt::LeftButton); }
    void leaveSettings() { QTest::mouseClick(view()->settingsBackBtn, Qt::LeftButton); }

    // Kept for the whole run and destroyed after fixture_, as members go in reverse order. The
    // stored preferences therefore outlive a window, which the restart tests depend on.
    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
    // Several tests reset it half-way to stand for quitting the program; helpers such as page()
    // must not be called after that until start() has run again.
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestSettingsPages::initTestCase()
{
    // These histories are written as plain items; the signature checks have their own tests.
    ChatSession::setProofCheckForTests(false);
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
    // As on a desktop with a tray; trayTogglesNeedATray takes it away.
    TrayCheck::setAvailableForTests(true);
}

// Qt Test calls this after each row, also after a failed one, so a test that stops half-way does
// not pass its choices on.
void TestSettingsPages::cleanup()
{
    // The window goes before the stored choices are removed, so nothing it might write on its way
    // out comes back into the store.
    fixture_.reset();
    // Every test starts from a new installation's choices.
    QSettings().remove(QStringLiteral("preferences"));
    // Puts back what trayTogglesNeedATray changed, even if that test ended early.
    TrayCheck::setAvailableForTests(true);
}

bool TestSettingsPages::start(int language, const QJsonArray& otherDevices)
{
    fixture_ = std::make_unique<SignedInWindow>();
    // A failure leaves fixture_ set but the settings closed; callers end the test on the false
    // result.
    if (!fixture_->start(language, kMe, myKey_.publicBase64, true, otherDevices))
        return false;
    openSettings();
    // The opening is part of the promise: with true returned, the pages can be used straight away.
    return view()->isBuilt();
}

void TestSettingsPages::toggleStartsAsTheTableSays_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("available");
    // `available` is true unless stated, so the rows with three values are the switches that work,
    // and a fourth value marks those that are shown but cannot be moved.
    const auto row = [](int page, const char* label, bool on, bool available = true) {
        // The page number goes into the row's name, so a failure names the page as well as the
        // label.
        QTest::addRow("%d %s", page, label) << page << QString::fromUtf8(label) << on << available;
    };
    // Privacy: nothing enforces these; each shows what holds today.
    row(Privacy, "Show online status", false, false);
    row(Privacy, "Show last activity", false, false);
    // On and yet unavailable: the two columns are independent, and a disabled toggle still has to
    // show the right state.
    row(Privacy, "Public profile", true, false);
    row(Privacy, "Allow DMs from everyone", true, false);
    row(Privacy, "Read receipts", false, false);
    row(Privacy, "Typing indicator", false, false);
    row(Privacy, "Allow friend requests", false, false);
    row(Security, "2FA enabled", false, false);
    row(Notifications, "Enable notifications", true);
    row(Notifications, "Sound", true);
    row(Notifications, "Do not disturb", false);
    row(Notifications, "Show message text in notifications", true);
    row(Notifications, "Direct messages", true);
    // No group chats, and no message names anyone.
    row(Notifications, "Groups", false, false);
    row(Notifications, "Mentions", false, false);
    row(Notifications, "Background notifications", true);
    row(Notifications, "Start in system tray", false);
    row(Notifications, "Keep running in the background when the window is closed", false);
    row(Chat, "Send with Enter", true);
    // Nothing is fetched for a link or a picture, and no profile shows an id.
    row(Chat, "Link previews", false, false);
    row(Chat, "Show images automatically", false, false);
    row(Chat, "Save drafts", true);
    row(Chat, "Compact mode", false);
    row(Chat, "24-hour format", true);
    row(Chat, "Show user ID", false, false);
    row(Appearance, "Animations", true);
    row(Appearance, "Transparency effects", false, false);
    row(Appearance, "Rounded corners", true, false);
    row(Advanced, "Hardware acceleration", false, false);
    row(Advanced, "Start at login", false);
    // The same stored switch as "Keep running in the background when the window is closed", so
    // both rows must have the same starting state.
    row(Advanced, "Minimize to system tray", false);
    row(Advanced, "Developer mode", false, false);
}

void TestSettingsPages::toggleStartsAsTheTableSays()
{
    QFETCH(int, page);
    QFETCH(QString, row);
    QFETCH(bool, on);
    QFETCH(bool, available);
    QVERIFY(start());
    // Written with this-> because the fetched `page` hides the member function of that name.
    QPushButton* toggle = toggleNamed(this->page(page), row);
    QVERIFY2(toggle, qPrintable(row));
    QCOMPARE(toggle->isChecked(), on);
    QCOMPARE(toggle->isEnabled(), available);
    // A disabled choice cannot be moved, by mouse or by keyboard.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // One click is expected to flip a working toggle and to leave a disabled one alone. The choice
    // it stores is removed again by cleanup().
    QCOMPARE(toggle->isChecked(), available ? !on : on);
}

void TestSettingsPages::togglesSurviveLeavingTheView()
{
    QVERIFY(start());
    // The two pointers are used again after leaving and coming back, which works because the view
    // is kept and not rebuilt.
    QPushButton* dnd = toggleNamed(page(Notifications), QStringLiteral("Do not disturb"));
    QPushButton* enter = toggleNamed(page(Chat), QStringLiteral("Send with Enter"));
    QTest::mouseClick(dnd, Qt::LeftButton);
    // One switch goes from off to on and the other from on to off, so a view that went back to its
    // defaults, or to one common state, fails on at least one of them.
    QTest::mouseClick(enter, Qt::LeftButton);
    leaveSettings();
    // Makes sure the settings were really left, otherwise the check after reopening would prove
    // nothing.
    QCOMPARE(fixture_->w.centerStack->currentWidget(), fixture_->w.emptyState);
    openSettings();
    QVERIFY(dnd->isChecked());
    QVERIFY(!enter->isChecked());
}

void TestSettingsPages::toggleDoesWhatItSaysAndPersists_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    QTest::addColumn<Preferences::Switch>("which");
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<bool>("state");
    using S = Preferences::Switch;
    // Adds two rows per call, one for each end state. The 14 calls below make 28 rows, each with
    // its own window and restart.
    const auto both = [](int page, const char* label, S which, Effect effect) {
        for (const bool state : {true, false})
            QTest::addRow("%s %s", label, state ? "on" : "off")
                << page << QString::fromUtf8(label) << which << effect << state;
    };
    both(Notifications, "Enable notifications", S::NotificationsEnabled, Effect::NotificationRule);
    both(Notifications, "Sound", S::NotificationSound, Effect::NotificationRule);
    both(Notifications, "Do not disturb", S::DoNotDisturb, Effect::NotificationRule);
    both(Notifications, "Show message text in notifications", S::ShowMessageText, Effect::NotificationRule);
    both(Notifications, "Direct messages", S::DirectMessageNotifications, Effect::NotificationRule);
    both(Notifications, "Background notifications", S::BackgroundNotifications, Effect::NotificationRule);
    both(Notifications, "Start in system tray", S::StartInTray, Effect::Stored);
    both(Notifications, "Keep running in the background when the window is closed", S::KeepRunningInBackground,
         Effect::Stored);
    // The same switch as the entry before it, this time moved from the Advanced page, so the link
    // between the two toggles is tried from both sides.
    both(Advanced, "Minimize to system tray", S::KeepRunningInBackground, Effect::Stored);
    both(Chat, "Send with Enter", S::SendWithEnter, Effect::SendKey);
    both(Chat, "Save drafts", S::SaveDrafts, Effect::Stored);
    both(Chat, "Compact mode", S::CompactMode, Effect::Density);
    both(Chat, "24-hour format", S::Use24HourClock, Effect::Clock);
    both(Appearance, "Animations", S::Animations, Effect::Fade);
}

// Three steps for each switch: move it as a user would, look at its effect in the running window,
// then look again in a new window that knows nothing but the stored preferences.
void TestSettingsPages::toggleDoesWhatItSaysAndPersists()
{
    QFETCH(int, page);
    QFETCH(QString, label);
    QFETCH(Preferences::Switch, which);
    QFETCH(Effect, effect);
    QFETCH(bool, state);
    QVERIFY(start());
    // The density and clock checks read the first conversation row, so there has to be one before
    // effectShown() is called.
    emit fixture_->w.api->conversationsLoaded(itemsAtTwenty());
    QPushButton* toggle = toggleNamed(this->page(page), label);
    QVERIFY(toggle && toggle->isEnabled());
    // Moved there by the user: the switch passes the other state on its way to `state`.
    if (toggle->isChecked() == state)
        QTest::mouseClick(toggle, Qt::LeftButton);
    // The last click is a real change into `state`. A switch that starts on and is to end on is
    // clicked off and on again; one that is to end off is clicked once.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->isChecked(), state);
    // Asked without a wait, so the effect has to be there when the click returns.
    QVERIFY(effectShown(*fixture_->window, effect, which, state));
    // Another toggle of the same switch (on the Advanced page) shows the change at once.
    if (which == Preferences::Switch::KeepRunningInBackground) {
        const QString keepRunning = QStringLiteral("Keep running in the background when the window is closed");
        // Whichever of the two was clicked, both are read; one of these lines repeats what is
        // known and the other checks the mirrored toggle.
        QCOMPARE(toggleNamed(this->page(Notifications), keepRunning)->isChecked(), state);
        QCOMPARE(toggleNamed(this->page(Advanced), QStringLiteral("Minimize to system tray"))->isChecked(), state);
    }
    if (effect == Effect::SendKey) {
        QVERIFY(fixture_->openChat(QStringLiteral("bob")));
        // Leaves the requests of opening the conversation behind before the key is pressed.
        fixture_->requests.clear();
        fixture_->w.msgInput->setText(QStringLiteral("hej"));
        QTest::keyClick(fixture_->w.msgInput, Qt::Key_Return);
        // With the switch on, Return passes "hej" on as pending; with it off, nothing may be
        // pending and the text gains a line break instead.
        QCOMPARE(fixture_->window->state().pendingText, state ? QStringLiteral("hej") : QString());
        // A sent text leaves the field at once (the outbox has it); a new line stays in it.
        QCOMPARE(fixture_->w.msgInput->text(), state ? QString() : QStringLiteral("hej\n"));
        // Lets the sending that Return may have started finish before the window is destroyed
        // below.
        QVERIFY(fixture_->settle());
    }

    // The next start: a new window on the same preference store.
    fixture_.reset();
    // The new window is made without the fixture, so the day is fixed here again. The item has to
    // count as today's for its row to show a time and not a date.
    Clock::setFixed(fixedNow());
    // Not signed in and connected to no server: what it shows of the switch can come from the
    // store alone.
    MainWindow again(kEnglish);
    QCOMPARE(again.preferences().isOn(which), state);
    // Handed straight to the sidebar, as this window gets no conversations from a service.
    again.findChild<ChatSidebar*>()->onConversationsLoaded(itemsAtTwenty());
    QVERIFY(effectShown(again, effect, which, state));
    if (effect == Effect::SendKey && !state) { // on, it would ask a service for keys
        auto* chatPage = again.findChild<ChatPage*>();
        chatPage->showChat(QStringLiteral("bob"));
        chatPage->msgInput->setText(QStringLiteral("hej"));
        QTest::keyClick(chatPage->msgInput, Qt::Key_Return);
        QCOMPARE(chatPage->msgInput->text(), state ? QStringLiteral("hej") : QStringLiteral("hej\n"));
    }
    // Built directly and in English, because the toggle is then looked up by its English label.
    again.settings()->buildSettingsView(Language::English);
    QPushButton* shown = toggleNamed(again.settings()->settingsStack->widget(page), label);
    QVERIFY(shown);
    // The effect was checked above; here the new page's toggle must agree with it, or the user
    // would see a switch that contradicts what the program does.
    QCOMPARE(shown->isChecked(), state);
    Clock::setFixed(QDateTime());
}

// Checks the message rows that are already on screen, while toggleDoesWhatItSaysAndPersists looks
// at the sidebar's rows.
void TestSettingsPages::compactAndClockChangeTheOpenConversation()
{
    QVERIFY(start());
    QVERIFY(fixture_->openChat(QStringLiteral("bob")));
    auto* chatPage = static_cast<ChatPage*>(fixture_->w.chatPage);
    // The history is put in directly, so the row's text and time are known and no request is
    // needed.
    chatPage->renderHistory(itemsAtTwenty());
    HistoryView* list = chatPage->messageList;
    // The newest message row: its time as painted, and the room above its text in the bubble.
    const auto last = [list] { return list->count() - 1; };
    // A lambda and not a stored value, as the time is read once before and once after the change.
    const auto time = [list, &last] { return list->rows().rowAt(last()).message.timeText; };
    // Measures from the bubble's top edge to the first thing in it, which is the author's line if
    // there is one and the text otherwise.
    const auto paddingAbove = [list, &last] {
        const RowPainter::Geometry parts = list->geometryOf(last());
        return (parts.author.isEmpty() ? parts.text : parts.author).top() - parts.bubble.top();
    };
    // Geometry and height are read next, and they are final once the rows have settled.
    QVERIFY(fixture_->rowsSettled());
    // A history may hold rows of other kinds; the measurements mean something for a message row,
    // so the last one has to be that.
    QCOMPARE(list->rows().rowAt(last()).kind, ChatCore::HistoryRow::Kind::Message);
    QCOMPARE(time(), QStringLiteral("18:40"));
    // Taken before the switch is moved, as the comparison at the end needs the old height.
    const int comfortableHeight = list->sizeHintForRow(last());
    QCOMPARE(paddingAbove(), ChatLayout::kComfortableRows.bubbleMargins.top());

    // Both apply at once, to what is on screen.
    toggleNamed(page(Chat), QStringLiteral("Compact mode"))->click();
    // click() does not need the button on screen, and here the conversation is in front of the
    // settings.
    toggleNamed(page(Chat), QStringLiteral("24-hour format"))->click();
    // Gives the list the chance to lay out its rows anew before they are measured.
    QCoreApplication::processEvents();
    QCOMPARE(paddingAbove(), ChatLayout::kCompactRows.bubbleMargins.top());
    QCOMPARE(time(), QStringLiteral("6:40 PM"));
    QVERIFY(list->sizeHintForRow(last()) < comfortableHeight);
}

void TestSettingsPages::trayTogglesNeedATray()
{
    // Set before start(), since the pages are built there and take the tray's absence into account
    // while being built.
    TrayCheck::setAvailableForTests(false);
    QVERIFY(start());
    // Three toggles on two pages, the ones that would leave the program without any window to
    // return to or with nothing to start into.
    const std::pair<int, const char*> needingATray[] = {
        {Notifications, "Start in system tray"},
        {Notifications, "Keep running in the background when the window is closed"},
        {Advanced, "Minimize to system tray"}};
    for (const auto& [onPage, label] : needingATray) {
        QPushButton* toggle = toggleNamed(page(onPage), QString::fromUtf8(label));
        QVERIFY2(toggle, label);
        QVERIFY(!toggle->isEnabled());
        QCOMPARE(toggle->toolTip(), QStringLiteral("The desktop has no system tray"));
        // The description may begin with the row's own line, so the reason is looked for at its
        // end; the tooltip holds the reason alone.
        QVERIFY(toggle->accessibleDescription().endsWith(QStringLiteral("The desktop has no system tray")));
    }
    // The others stay as they are.
    QVERIFY(toggleNamed(page(Notifications), QStringLiteral("Background notifications"))->isEnabled());
}

// Chooses a theme and an accent, drops the window and checks that a new one has both in its state,
// in its sheet and in the marks on the page.
void TestSettingsPages::themeAndAccentSurviveARestart()
{
    QVERIFY(start());
    auto* appearance = qobject_cast<AppearancePage*>(page(Appearance));
    const QString pink = QStringLiteral("#ec4899");
    QTest::mouseClick(appearance->themeButtons[AppearancePage::Light], Qt::LeftButton);
    // Swatch 5 is the last of the six and carries the colour in `pink`; accentChoiceSurvivesATheme
    // pins down their order.
    QTest::mouseClick(appearance->swatches[5], Qt::LeftButton);
    fixture_.reset();

    // Made after the first window is gone, so the choices can reach it through the stored
    // preferences and not from a living object.
    MainWindow again(kEnglish);
    QVERIFY(!again.state().darkTheme);
    QCOMPARE(again.state().accentColor, pink);
    // The complete sheet is compared, which fails if either the theme or the accent was restored
    // without the other.
    QCOMPARE(again.styleSheet(), Theme::styleSheet(false, pink));
    again.settings()->buildSettingsView(Language::English);
    AppearancePage* shown = again.settings()->appearancePage;
    // Cast because QCOMPARE wants the same type on both sides and the enum is not an int.
    QCOMPARE(shown->markedTheme(), int(AppearancePage::Light));
    QCOMPARE(shown->chosenSwatch(), 5);
}

void TestSettingsPages::unavailableControlsSaySo_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("hint");
    // Sentences that must not stand on the Security page, in the language of the row.
    QTest::addColumn<QStringList>("claims");
    QTest::newRow("Swedish") << kSwedish << QStringLiteral("Inte tillgängligt ännu")
                             << QStringList{"Ditt konto är verifierat och säkert", "✓ Verified"};
    QTest::newRow("English") << kEnglish << QStringLiteral("Not available yet")
                             << QStringList{"Your account is verified and secure", "✓ Verified"};
}

void TestSettingsPages::unavailableControlsSaySo()
{
    QFETCH(int, language);
    QFETCH(QString, hint);
    QFETCH(QStringList, claims);
    QVERIFY(start(language));
    auto* security = qobject_cast<SecurityPage*>(page(Security));
    QVERIFY(security);
    // Both controls must give the hint to the mouse and to assistive technology.
    for (QPushButton* control : {security->twoFactorToggle, security->logoutOthersBtn}) {
        QVERIFY(!control->isEnabled());
        QCOMPARE(control->toolTip(), hint);
        QCOMPARE(control->accessibleDescription(), hint);
    }
    // Goes over the toggles by object name and not by label, as the labels change with the
    // language.
    for (QPushButton* toggle : toggles(page(Privacy))) {
        QVERIFY(!toggle->isEnabled());
        QCOMPARE(toggle->toolTip(), hint);
    }
    // The hint is on screen beside each of them, not only in a tooltip.
    const QStringList privacyTexts = labelTexts(page(Privacy));
    // filter() keeps the labels that contain the hint, so their number must equal the number of
    // toggles: seven rows on this page, seven hints.
    QCOMPARE(privacyTexts.filter(hint).size(), toggles(page(Privacy)).size());
    // At least two, one for each of the controls checked above; the page may have further rows
    // with the same hint.
    QVERIFY(labelTexts(security).filter(hint).size() >= 2);
    // Nothing on the page says the account is verified.
    for (const QString& claim : claims)
        QVERIFY2(!labelTexts(security).contains(claim), qPrintable(claim));
    // It says what the client checks: how many contacts are verified.
    QVERIFY(security->securityTrustText->text().startsWith(language == kEnglish ? "Verified contacts: 0."
                                                                                : "Verifierade kontakter: 0."));
}

void TestSettingsPages::themeChoice()
{
    QVERIFY(start());
    auto* appearance = qobject_cast<AppearancePage*>(page(Appearance));
    QVERIFY(appearance);
    // Verified before the buttons are used by index.
    QCOMPARE(appearance->themeButtons.size(), 3);
    // Reads the marks of the three buttons together, so a comparison also shows that the former
    // choice has lost its mark.
    const auto marks = [appearance] {
        QList<bool> marked;
        for (QPushButton* button : appearance->themeButtons)
            marked.append(button->property("marked").toBool());
        return marked;
    };
    // A new installation starts dark, with the first button marked.
    QCOMPARE(marks(), (QList<bool>{true, false, false}));

    QTest::mouseClick(appearance->themeButtons[AppearancePage::Light], Qt::LeftButton);
    QVERIFY(!fixture_->window->state().darkTheme);
    // The state and the sheet are checked separately, since a changed state alone would leave the
    // window looking as before.
    QCOMPARE(fixture_->window->styleSheet(), Theme::styleSheet(false));
    QCOMPARE(marks(), (QList<bool>{false, true, false}));

    QTest::mouseClick(appearance->themeButtons[AppearancePage::System], Qt::LeftButton);
    // The system's choice is expected to come out dark here. It differs from the first button in
    // the mark and not in the sheet.
    QVERIFY(fixture_->window->state().darkTheme);
    QCOMPARE(fixture_->window->styleSheet(), Theme::styleSheet(true));
    QCOMPARE(marks(), (QList<bool>{false, false, true}));

    // The same choice again: the same sheet, the same marks.
    QTest::mouseClick(appearance->themeButtons[AppearancePage::System], Qt::LeftButton);
    QVERIFY(fixture_->window->state().darkTheme);
    QCOMPARE(fixture_->window->styleSheet(), Theme::styleSheet(true));
    QCOMPARE(marks(), (QList<bool>{false, false, true}));
    // Choosing a theme applies the sheet to the whole window but must not take the user away from
    // the settings page.
    QCOMPARE(fixture_->w.centerStack->currentWidget(), view()->settingsPage);
}

void TestSettingsPages::accentChoiceSurvivesATheme()
{
    QVERIFY(start());
    auto* appearance = qobject_cast<AppearancePage*>(page(Appearance));
    // The page must make one swatch for each colour of the list.
    QCOMPARE(appearance->swatches.size(), AppearancePage::accentColors().size());
    QStringList colours;
    for (QPushButton* swatch : appearance->swatches)
        colours.append(swatch->property("accentColor").toString());
    // The order matters, not just the set: tests address swatches by index, and the sheet colours
    // them by index too.
    QCOMPARE(colours, (QStringList{"#3b8beb", "#5b5bd6", "#25a868", "#e05454", "#f59e0b", "#ec4899"}));

    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    // Gives the footer a picture before the sheets are changed, to see below that applying a new
    // one does not lose it.
    fixture_->window->findChild<ProfileFooter*>()->showPicture(picture);

    const QString green = QStringLiteral("#25a868");
    QTest::mouseClick(appearance->swatches[2], Qt::LeftButton);
    QCOMPARE(fixture_->window->state().accentColor, green);
    // The theme is still the dark one of a new start, so the accent is the single difference from
    // the default sheet.
    QCOMPARE(fixture_->window->styleSheet(), Theme::styleSheet(true, green));
    QVERIFY(appearance->swatches[2]->property("chosen").toBool());
    QVERIFY(!appearance->swatches[0]->property("chosen").toBool());

    QTest::mouseClick(appearance->themeButtons[AppearancePage::Light], Qt::LeftButton);
    // The theme changes and the accent must stay, so the new sheet is the light one made with
    // green.
    QCOMPARE(fixture_->window->state().accentColor, green);
    QCOMPARE(fixture_->window->styleSheet(), Theme::styleSheet(false, green));
    QVERIFY(!fixture_->w.footerAvatar->pixmap().isNull());
    // The blue swatch keeps its own colour whatever the accent: the sheet paints it by index.
    QVERIFY(fixture_->window->styleSheet().contains(QStringLiteral("#3B8BEB")));

    QTest::mouseClick(appearance->swatches[0], Qt::LeftButton);
    // The first swatch is the default accent: choosing it gives the same sheet as naming no accent
    // at all.
    QCOMPARE(fixture_->window->styleSheet(), Theme::styleSheet(false));
}

// Both buttons report in a message box. The test looks at what was done as well as at the text, so
// a message without the work behind it fails.
void TestSettingsPages::clearAndResetDoTheirWorkFirst()
{
    QVERIFY(start());
    auto* advanced = qobject_cast<AdvancedPage*>(page(Advanced));
    QVERIFY(advanced);

    const QString key = QStringLiteral("kestrune-test-picture");
    QPixmap picture(8, 8);
    picture.fill(Qt::blue);
    QVERIFY(QPixmapCache::insert(key, picture));
    QPixmap found;
    // Found before the click, so that its absence afterwards is the button's doing.
    QVERIFY(QPixmapCache::find(key, &found));
    QVERIFY(advanced->clearCacheBtn->isEnabled());
    QTest::mouseClick(advanced->clearCacheBtn, Qt::LeftButton);
    QVERIFY(!QPixmapCache::find(key, &found));
    // One box and no question: clearing the cache is done at once, while the reset below asks
    // first.
    QCOMPARE(fixture_->boxes.shown().size(), 1);
    QCOMPARE(fixture_->boxes.shown().first().text, QStringLiteral("Cache cleared."));
    QCOMPARE(fixture_->boxes.shown().first().kind, MessageBoxes::Kind::Information);

    // Toggles moved on several pages go back to where they started.
    QPushButton* dnd = toggleNamed(page(Notifications), QStringLiteral("Do not disturb"));
    QPushButton* sound = toggleNamed(page(Notifications), QStringLiteral("Sound"));
    QPushButton* animations = toggleNamed(page(Appearance), QStringLiteral("Animations"));
    // Moves each of the three away from its start: "Do not disturb" goes on, the other two go off.
    for (QPushButton* toggle : {dnd, sound, animations})
        QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(dnd->isChecked() && !sound->isChecked() && !animations->isChecked());
    // Drops the box about the cache, so the counts below belong to the reset.
    fixture_->boxes.clear();
    // Asked first: Cancel changes nothing.
    fixture_->boxes.setAnswer(false);
    QTest::mouseClick(advanced->resetBtn, Qt::LeftButton);
    // Questions and plain messages are recorded apart: asked() holds this one, while shown() has
    // to stay empty after a Cancel.
    QCOMPARE(fixture_->boxes.asked().size(), 1);
    QCOMPARE(fixture_->boxes.asked().first().text, QStringLiteral("Reset every switch of the settings?"));
    QVERIFY(dnd->isChecked() && !sound->isChecked() && !animations->isChecked());
    QVERIFY(fixture_->boxes.shown().isEmpty());
    // The same button again with the opposite answer, so the answer is all that differs between
    // the two presses.
    fixture_->boxes.setAnswer(true);
    QTest::mouseClick(advanced->resetBtn, Qt::LeftButton);
    // Back to the starting values, which is not the same as all off: sound and animations return
    // to on.
    QVERIFY(!dnd->isChecked() && sound->isChecked() && animations->isChecked());
    // The stored choices go back with them.
    QVERIFY(!fixture_->window->preferences().isOn(Preferences::Switch::DoNotDisturb));
    QVERIFY(fixture_->window->preferences().isOn(Preferences::Switch::Animations));
    // The message comes after a confirmed reset; the question is not counted here.
    QCOMPARE(fixture_->boxes.shown().size(), 1);
    QCOMPARE(fixture_->boxes.shown().first().text, QStringLiteral("Resetting..."));
    // An unavailable toggle that starts on must not be switched off by the reset.
    QVERIFY(toggleNamed(page(Privacy), QStringLiteral("Public profile"))->isChecked());
}

void TestSettingsPages::aboutShowsTheProjectVersion()
{
    QVERIFY(start(kSwedish));
    QWidget* about = page(About);
    QLabel* version = about->findChild<QLabel*>(QStringLiteral("aboutVersion"));
    QVERIFY(version);
    // The macro has to be a string literal, because the compiler joins it to the text before it.
    // The page is thus held to the version the test was built with.
    QCOMPARE(version->text(), QStringLiteral("Version " KESTRUNE_TEST_PROJECT_VERSION));
    QStringList texts = labelTexts(about);
    for (const char* fact : {"MIT", "RSA-2048 + AES-256-GCM", "Kryptering", "Licens", "Tjänstens adress", "Qt",
                             "OpenSSL", "HTTP/1.1 utan TLS · lokal anslutning"})
        QVERIFY2(texts.contains(QString::fromUtf8(fact)), fact);
    QVERIFY(texts.contains(fixture_->server.origin()));
    // The version of the Qt library that is running, which can be newer than the one compiled
    // against.
    QVERIFY(texts.contains(QString::fromLatin1(qVersion())));
    // Nothing claimed that the client does not know: no TLS over plain http, no
    // service implementation, and no service row while the service does not name itself.
    for (const QString& text : texts)
        QVERIFY2(!text.contains(QLatin1String("TLS 1.3")) && !text.contains(QLatin1String(".NET")), qPrintable(text));
    // No reply so far has carried a name for the service, so the row for it must be absent, not
    // empty.
    QVERIFY(!texts.contains(QStringLiteral("Tjänst")));

    // A service that names itself is named, the next time the page is shown.
    fixture_->server.setRoute("GET", "/api/chat/conversations",
                              FakeHttpServer::Reply::json(200, QByteArray("[]"))
                                  .withHeader("Server", "kestrune-service/" KESTRUNE_TEST_PROJECT_VERSION));
    // Any reply can bring the header; this request is made to get one.
    fixture_->w.api->fetchConversations();
    // The reply arrives through the event loop, so the test has to wait for it before it turns
    // back to the page.
    QTRY_VERIFY(!fixture_->w.api->connectionFacts().serverHeader.isEmpty());
    // About may already be the current section, and choosing it again would then be no change.
    // Going through another page makes it be shown anew, which is when it takes up the facts.
    view()->selectSection(Appearance);
    view()->selectSection(About);
    // The list holds copies of the texts and has to be read again.
    texts = labelTexts(about);
    QVERIFY(texts.contains(QStringLiteral("Tjänst")));
    // The header's "name/version" appears with a space in place of the slash.
    QVERIFY(texts.contains(QStringLiteral("kestrune-service " KESTRUNE_TEST_PROJECT_VERSION)));
}

void TestSettingsPages::startAtLoginWritesTheAutostartEntry()
{
    QVERIFY(start());
    auto* advanced = qobject_cast<AdvancedPage*>(page(Advanced));
    QVERIFY(!advanced->autostartToggle->isChecked());
    QTest::mouseClick(advanced->autostartToggle, Qt::LeftButton);
    // Asked of the autostart code and not of the toggle, so the entry itself has to exist.
    QVERIFY(Autostart::isEnabled());
    QFile entry(Autostart::entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The entry must start this very program. The path goes through execArgument(), as a path may
    // need quoting in such a line.
    QVERIFY(
        entry.readAll().contains("Exec=" + Autostart::execArgument(QCoreApplication::applicationFilePath()).toUtf8()));
    entry.close();
    // A rebuilt view shows what holds; switched off, the entry is gone.
    fixture_.reset();
    // A second start within one test: cleanup() has not run in between, so what the first window
    // left behind is still there.
    QVERIFY(start());
    // The earlier page was destroyed with its window, so the pointer has to be fetched anew.
    advanced = qobject_cast<AdvancedPage*>(page(Advanced));
    QVERIFY(advanced->autostartToggle->isChecked());
    QTest::mouseClick(advanced->autostartToggle, Qt::LeftButton);
    QVERIFY(!Autostart::isEnabled());
    // Switching it off is also the tidying up, since cleanup() removes the preferences and not
    // this file.
    QVERIFY(!QFile::exists(Autostart::entryPath()));
}

void TestSettingsPages::devicesListedWithTheirFingerprints()
{
    // A laptop's public key (P-256 SubjectPublicKeyInfo), DER as the service keeps it.
    const QByteArray laptopDer =
        QByteArray::fromBase64("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEurHakHf4W5/DLFH62MPWSV+GGAaH5cOJG5/932N4nAbujkBM"
                               "ytQP+M0jpxiWwLbd7/p8KIypuRIhiO/hLGxR/w==");
    // One device with a proper key, and one whose key is not Base64 text and so cannot have a
    // fingerprint.
    const QJsonArray others{
        QJsonObject{{"deviceId", "laptop-1"},
                    {"deviceName", "Laptop"},
                    {"publicKeyBase64", QString::fromLatin1(laptopDer.toBase64())}},
        QJsonObject{{"deviceId", "broken-2"}, {"deviceName", "Broken"}, {"publicKeyBase64", "***"}},
    };
    QVERIFY(start(kEnglish, others));
    auto* security = qobject_cast<SecurityPage*>(page(Security));
    // The list stays folded until the button is pressed.
    QVERIFY(security->securityDevices->isHidden());
    QTest::mouseClick(security->viewDevicesBtn, Qt::LeftButton);
    QVERIFY(!security->securityDevices->isHidden());
    QVERIFY(fixture_->boxes.shown().isEmpty());

    const QList<QWidget*> rows = security->securityDevices->findChildren<QWidget*>(QStringLiteral("securityDevice"));
    // The two devices passed in and this one, which comes last.
    QCOMPARE(rows.size(), 3);
    // Reads a named label of row `i`, so the checks can follow the rows as the user sees them.
    const auto text = [&rows](int i, const char* name) {
        return rows[i]->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    QCOMPARE(text(0, "securityDeviceName"), QStringLiteral("Laptop"));
    QCOMPARE(text(0, "securityDeviceFingerprint"), expectedFingerprint(laptopDer));
    // The mark has to be on this device alone of the readable ones, as it decides which row the
    // user takes for the machine in front of them.
    QVERIFY(!rows[0]->property("thisDevice").toBool());
    // A device with a broken key is listed all the same, with a notice where the fingerprint would
    // stand; leaving it out would hide that the account has it.
    QCOMPARE(text(1, "securityDeviceFingerprint"), QStringLiteral("invalid key"));
    // Just the ending is compared, because the name before it is the client's own and not given by
    // the test.
    QVERIFY(text(2, "securityDeviceName").endsWith(QStringLiteral(" (this device)")));
    QVERIFY(rows[2]->property("thisDevice").toBool());
    // Computed from the key the test signed in with, so the row must show this client's real key.
    QCOMPARE(text(2, "securityDeviceFingerprint"),
             expectedFingerprint(QByteArray::fromBase64(myKey_.publicBase64.toLatin1())));

    // Pressed again, the list is rebuilt from what is known now, not appended to.
    QTest::mouseClick(security->viewDevicesBtn, Qt::LeftButton);
    // Still three and not six, so the old rows are out of the list by the time the click returns.
    QCOMPARE(security->securityDevices->findChildren<QWidget*>(QStringLiteral("securityDevice")).size(), 3);
}

void TestSettingsPages::removingADevice_data()
{
    // Removal takes both an offer by the service and a yes from the user, so `removed` is true in
    // the first row alone.
    QTest::addColumn<bool>("offered"); // the service's own list says "removable"
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("removed");
    QTest::newRow("confirmed") << true << true << true;
    QTest::newRow("cancelled") << true << false << false;
    // The answer would be yes, but the question must not come up, since the button is disabled.
    QTest::newRow("a service without removal") << false << true << false;
}

void TestSettingsPages::removingADevice()
{
    QFETCH(bool, offered);
    QFETCH(bool, confirm);
    QFETCH(bool, removed);
    const QByteArray laptopDer =
        QByteArray::fromBase64("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEurHakHf4W5/DLFH62MPWSV+GGAaH5cOJG5/932N4nAbujkBM"
                               "ytQP+M0jpxiWwLbd7/p8KIypuRIhiO/hLGxR/w==");
    const QJsonObject laptop{{"deviceId", "laptop-1"},
                             {"deviceName", "Laptop"},
                             {"publicKeyBase64", QString::fromLatin1(laptopDer.toBase64())}};
    // Signed in without other devices, so the laptop is unknown until the refresh below brings it.
    QVERIFY(start(kEnglish));
    // Has the same id and key as this client, so the list contains the device that is asking.
    const QJsonObject me = deviceEntry(fixture_->w.api->deviceId(), myKey_.publicBase64);
    // Replaces the reply to the account's device list. It is called once with the laptop and once
    // without it, before and after the removal. Where removal is not offered the field is left
    // out, not set to false.
    const auto ownList = [&](const QJsonArray& keys) {
        QJsonObject answer{{"keys", keys}};
        if (offered)
            answer.insert("removable", true);
        fixture_->server.setRoute("GET", "/api/chat/device-keys/me",
                                  FakeHttpServer::Reply::json(200, QJsonDocument(answer)));
    };
    ownList({laptop, me});
    // Fetches the list now; the laptop is then a change against what was known, and that brings up
    // the warning.
    fixture_->window->chatSession().refreshOwnDevices();
    QVERIFY(fixture_->settle());
    // Set in all three rows. A request that should not have been sent shows up in the comparison
    // of the DELETE requests further down.
    fixture_->server.setRoute("DELETE", "/api/chat/device-key/laptop-1",
                              FakeHttpServer::Reply::json(204, QByteArray()));
    // The laptop is new here: the footer warns, and its warning opens the Security page.
    const QString warning = QStringLiteral("⚠ New device");
    QTRY_COMPARE(fixture_->w.myStatus->text(), warning);
    // Moves away first, so that being on the Security page afterwards is the result of clicking
    // the warning.
    view()->selectSection(SettingsView::kAccountRow);
    QTest::mouseClick(fixture_->w.myStatus, Qt::LeftButton);
    QCOMPARE(view()->settingsStack->currentWidget(), page(Security));

    auto* security = qobject_cast<SecurityPage*>(page(Security));
    QTest::mouseClick(security->viewDevicesBtn, Qt::LeftButton);
    const QList<QPushButton*> buttons =
        security->securityDevices->findChildren<QPushButton*>(QStringLiteral("securityRemoveDevice"));
    // One beside the laptop; none beside this device.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->property("deviceId").toString(), QStringLiteral("laptop-1"));
    QCOMPARE(buttons.first()->isEnabled(), offered);
    // The reason stands on the page exactly when the button is disabled, and the line below finds
    // it in the tooltip too.
    QCOMPARE(labelTexts(security).contains(QStringLiteral("Not available on this service")), !offered);
    if (!offered)
        QCOMPARE(buttons.first()->toolTip(), QStringLiteral("Not available on this service"));

    // A copy taken before the removal; the list expected at the end is worked out from it.
    const QList<DeviceTrust::Notice> noticesBefore = fixture_->window->chatSession().trust().own().notices;
    fixture_->boxes.setAnswer(confirm);
    // The service forgets the laptop before the click, so a list fetched after the removal comes
    // without it.
    ownList({me});
    fixture_->requests.clear();
    // Does nothing where removal is not offered, as a disabled button takes no clicks.
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    QVERIFY(fixture_->settle());
    // Asked only where it can be done, naming the device and its fingerprint.
    QCOMPARE(fixture_->boxes.asked().size(), offered ? 1 : 0);
    if (offered) {
        const QString question = fixture_->boxes.asked().first().text;
        // The question shows the fingerprint with no-break spaces, so its groups stay on one line;
        // the expected text is changed to match.
        const QString fingerprint = expectedFingerprint(laptopDer).replace(QLatin1Char(' '), QChar(QChar::Nbsp));
        QVERIFY2(question.contains(QStringLiteral("Laptop")) && question.contains(fingerprint), qPrintable(question));
        QCOMPARE(fixture_->boxes.asked().first().confirm, QStringLiteral("Remove"));
    }
    // Asked for by method alone, so a DELETE to any other path would appear here as well.
    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("DELETE ")),
             removed ? QStringList{QStringLiteral("DELETE /api/chat/device-key/laptop-1")} : QStringList());
    // The list shown follows the account's: the laptop is gone once removed.
    const int listed = security->securityDevices->findChildren<QWidget*>(QStringLiteral("securityDevice")).size();
    // After a removal this device is left; otherwise the laptop and this device are still listed.
    QCOMPARE(listed, removed ? 1 : 2);
    QVERIFY(fixture_->boxes.shown().isEmpty());
    // Removed by the user: no notice of a device gone, and those of its coming go with it.
    QList<DeviceTrust::Notice> noticesAfter = noticesBefore;
    if (removed)
        noticesAfter.removeIf([](const DeviceTrust::Notice& notice) {
            return notice.deviceId == "laptop-1" && notice.change != DeviceTrust::Change::DeviceRemoved;
        });
    // Equal lists also mean that nothing was added: a new notice about the laptop being gone would
    // make the left side longer. In the rows without removal the notices have to be untouched.
    QCOMPARE(fixture_->window->chatSession().trust().own().notices, noticesAfter);
    // Answered by the removal, the warning goes at once.
    QCOMPARE(fixture_->w.myStatus->text() == warning, !removed);
}

// Two languages by eight sections give 16 rows, as texts of different length can fit in one
// language and not in the other.
void TestSettingsPages::everyPageFitsAtTheLeastWidth_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("section");
    for (const int language : {kSwedish, kEnglish}) {
        for (int section = 0; section < 8; ++section)
            QTest::addRow("%s, section %d", language == kSwedish ? "sv" : "en", section) << language << section;
    }
}

// At the window's least size each page fits its column, or scrolls: no text
// is cut at its side, no label is narrower or lower than its text.
void TestSettingsPages::everyPageFitsAtTheLeastWidth()
{
    QFETCH(int, language);
    QFETCH(int, section);
    QVERIFY(start(language));
    // The least size is the hardest case; a wider window gives the same texts more room.
    fixture_->window->resize(fixture_->window->minimumSize());
    view()->settingsStack->setCurrentIndex(section);
    auto* scroll = qobject_cast<QScrollArea*>(page(section));
    // Each section has to be a scroll area, which is what lets a page be taller than the window.
    QVERIFY(scroll);
    // The window system may apply the new size later, and measuring before that would test the old
    // width.
    QTRY_COMPARE(fixture_->window->size(), fixture_->window->minimumSize());
    QTest::qWait(50); // the page laid out for its width
    // Labels and buttons take their sizes in later layout passes: on a loaded
    // machine that takes longer than the wait above, so each check waits too.
    QWidget* viewport = scroll->viewport();
    // Scrolling sideways takes a bar a person can see and drag.
    const bool scrollsSideways =
        scroll->horizontalScrollBar()->isVisible() && scroll->horizontalScrollBar()->height() > 0;
    for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
        // Asks for visibility within the page, so parts hidden on purpose, such as a folded list,
        // are passed over.
        if (!widget->isVisibleTo(scroll))
            continue;
        const QString name = widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className();
        // With a sideways bar a widget may lie outside the viewport and still be reached, so its
        // position is not checked. The sizes below are checked in either case.
        if (!scrollsSideways) {
            // Computed anew at each call, so the retries see the current layout. right() is left +
            // width - 1: a widget 300 wide at 0 ends at 299 and just fits a viewport of 300.
            const auto shown = [&] { return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()); };
            QTRY_VERIFY2(
                shown().left() >= 0 && shown().right() < viewport->width(),
                qPrintable(
                    name
                    + QStringLiteral(" %1..%2 of %3").arg(shown().left()).arg(shown().right()).arg(viewport->width())));
        }
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            // Text that wraps needs enough height for the width it was given; text on one line
            // needs its full width, and a lack of it would cut the text.
            if (label->wordWrap())
                QTRY_VERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(name + label->text()));
            else
                QTRY_VERIFY2(
                    label->width() >= label->minimumSizeHint().width(),
                    qPrintable(name + label->text()
                               + QStringLiteral(" %1 < %2").arg(label->width()).arg(label->minimumSizeHint().width())));
        }
        // Buttons are held to their width, as a label too long for its button is cut at the side.
        // Those without text, such as the toggles, have nothing to cut.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
            QTRY_VERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(name + button->text()));
    }
}

// Makes main() with a QApplication for this class alone. The test is a program of its own, so
// choices about trays and checks set for the whole process end with it.
QTEST_MAIN(TestSettingsPages)
#include "test_settingspages.moc"
