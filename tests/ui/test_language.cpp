// The live language switch: every text on screen follows the selector, the
// settings view included, and the pages keep their state.
#include "tests/support/isolatedappdata.h"
#include "ui/settings/accountpage.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {
// Searches all descendants by object name and gives null when no QLabel has it. The callers use
// the result at once, so a name passed here must exist in the window.
QLabel* label(const MainWindow& window, const char* name)
{
    return window.findChild<QLabel*>(QString::fromLatin1(name));
}

// The type is part of the search: a widget of another class with the same object name is not
// found.
QPushButton* button(const MainWindow& window, const char* name)
{
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// The texts of the refresh table, rows 1 to 14, in order.
QStringList refreshedTexts(MainWindow& window)
{
    const WindowParts w(window);
    // The order is the contract with kRefreshedSwedish and kRefreshedEnglish, which are compared
    // entry by entry. "Messages" stands there twice, once for the sidebar title and once for the
    // tooltip of the rail button.
    return {label(window, "authTitle")->text(),
            label(window, "authSubtitle")->text(),
            w.usernameInput->placeholderText(),
            w.passwordInput->placeholderText(),
            w.primaryButton->text(),
            w.ghostButton->text(),
            label(window, "sidebarTitle")->text(),
            w.sideSearch->placeholderText(),
            w.railMessagesButton->toolTip(),
            w.railSettingsButton->toolTip(),
            w.myStatus->text(),
            button(window, "emptyActionBtn")->text(),
            w.emptyState->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
            w.emptyState->findChild<QLabel*>(QStringLiteral("emptySubtitle"))->text()};
}

// The texts set while the window is built, which follow a switch as well.
QStringList builtTexts(MainWindow& window)
{
    const WindowParts w(window);
    QStringList texts{w.rememberCheck->text(),
                      label(window, "authDividerText")->text(),
                      label(window, "secBadgeText")->text(),
                      w.addServerButton->toolTip(),
                      w.footerAvatar->toolTip(),
                      button(window, "tailvaneBtn")->text(),
                      button(window, "tailvaneBtn")->toolTip(),
                      w.msgInput->placeholderText()};
    // Several labels share this object name, so findChild would give just one of them. They come
    // last, in the order of the widget tree, and fill the final three entries of the expected
    // lists.
    for (QLabel* hint : window.findChildren<QLabel*>(QStringLiteral("hintText")))
        texts.append(hint->text());
    return texts;
}

// Every text of the settings view a person sees or hears: labels, buttons,
// the sections, placeholders and accessible names.
QStringList settingsTexts(SettingsView* view)
{
    // The result is a flat list without the widgets' names. Two views compare equal when they hold
    // the same texts equally often, wherever each one stands.
    QStringList texts;
    for (QWidget* widget : view->settingsPage->findChildren<QWidget*>()) {
        // Empty names and tooltips are added too, so a view with one widget more or less also
        // gives a different list.
        texts.append(widget->accessibleName());
        texts.append(widget->toolTip());
        if (auto* text = qobject_cast<QLabel*>(widget))
            texts.append(text->text());
        if (auto* pushButton = qobject_cast<QPushButton*>(widget))
            texts.append(pushButton->text());
        // The placeholder is taken and not the typed text, so a bio being written doesn't change
        // the list.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts.append(edit->placeholderText());
        if (auto* edit = qobject_cast<QTextEdit*>(widget))
            texts.append(edit->placeholderText());
    }
    // The sections are items of the list and not widgets, so the search above doesn't reach them.
    for (int i = 0; i < view->settingsNavList->count(); ++i)
        texts.append(view->settingsNavList->item(i)->text());
    // Sorted so that the order in which the widgets were created plays no part in the comparison.
    texts.sort();
    return texts;
}

// One entry for each text of refreshedTexts(), in its order. A text added there needs its entry at
// the same place in both languages.
const QStringList kRefreshedSwedish{
    QStringLiteral("Välkommen!"),
    QStringLiteral("Logga in eller skapa konto för att fortsätta."),
    QStringLiteral("Användarnamn"),
    QStringLiteral("Lösenord"),
    QStringLiteral("Logga in"),
    QStringLiteral("Skapa konto"),
    QStringLiteral("Meddelanden"),
    QStringLiteral("Sök eller starta konversation..."),
    QStringLiteral("Meddelanden"),
    QStringLiteral("Inställningar"),
    QStringLiteral("● Online"),
    QStringLiteral("➕  Starta ny konversation"),
    QStringLiteral("Välkommen till Kestrune"),
    QStringLiteral("Välj en konversation eller starta en ny för att chatta säkert."),
};
const QStringList kRefreshedEnglish{
    QStringLiteral("Welcome!"),
    QStringLiteral("Sign in or create an account to continue."),
    QStringLiteral("Username"),
    QStringLiteral("Password"),
    QStringLiteral("Sign in"),
    QStringLiteral("Create account"),
    QStringLiteral("Messages"),
    QStringLiteral("Search or start conversation..."),
    QStringLiteral("Messages"),
    QStringLiteral("Settings"),
    QStringLiteral("● Online"),
    QStringLiteral("➕  Start new conversation"),
    QStringLiteral("Welcome to Kestrune"),
    QStringLiteral("Select a conversation or start a new one to chat securely."),
};
// The counterpart of builtTexts(): eight single texts, then the three hints.
const QStringList kBuiltSwedish{
    QStringLiteral("Kom ihåg mig i 30 dagar"),
    QStringLiteral("eller"),
    QStringLiteral("End-to-end-krypterat · lokal anslutning"),
    QStringLiteral("Skapa server"),
    QStringLiteral("Klicka för att ändra profilbild"),
    QStringLiteral("Integritet"),
    QStringLiteral("Visa integritetsinställningarna"),
    QStringLiteral("Skriv ett meddelande..."),
    QStringLiteral("End-to-end krypterade meddelanden"),
    QStringLiteral("Snabb och säker kommunikation"),
    QStringLiteral("Fungerar överallt"),
};
const QStringList kBuiltEnglish{
    QStringLiteral("Remember me for 30 days"),
    QStringLiteral("or"),
    QStringLiteral("End-to-end encrypted · local connection"),
    QStringLiteral("Create server"),
    QStringLiteral("Click to change profile picture"),
    QStringLiteral("Privacy"),
    QStringLiteral("Show the privacy settings"),
    QStringLiteral("Write a message..."),
    QStringLiteral("End-to-end encrypted messages"),
    QStringLiteral("Fast and secure communication"),
    QStringLiteral("Works everywhere"),
};
} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startLanguageReachesEveryText_data();
    void startLanguageReachesEveryText();
    void liveSwitch_data();
    void liveSwitch();
    void localizedFollowsSelector();
    void settingsViewFollowsAndKeepsItsState();

private:
    // A member, so it is made before initTestCase() and lasts until after the last test: the
    // settings one test writes are not cleared before the next.
    IsolatedAppData appData_;
};

// Runs before the other slots, so the address is set before the first window is built. The "local
// connection" in the expected badge text depends on it.
void TestLanguage::initTestCase()
{
    QVERIFY(appData_.isValid());
    // A loopback service: the badge says so rather than naming TLS.
    qputenv("KESTRUNE_SERVICE_URL", "http://127.0.0.1:1");
}

// The number is the index in the selector as well as the constructor's argument: 0 is Swedish, 1
// is English.
void TestLanguage::startLanguageReachesEveryText_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("refreshed");
    QTest::addColumn<QStringList>("built");

    QTest::newRow("Swedish") << 0 << kRefreshedSwedish << kBuiltSwedish;
    QTest::newRow("English") << 1 << kRefreshedEnglish << kBuiltEnglish;
}

void TestLanguage::startLanguageReachesEveryText()
{
    QFETCH(int, language);
    QFETCH(QStringList, refreshed);
    QFETCH(QStringList, built);

    MainWindow window(language);
    // Sets the language the window was built with once more, which has to leave every text as it
    // is.
    window.setLanguageIndex(language);
    QCOMPARE(WindowParts(window).langCombo->currentIndex(), language);
    QCOMPARE(refreshedTexts(window), refreshed);
    QCOMPARE(builtTexts(window), built);
    // The selector's own items never change.
    QCOMPARE(WindowParts(window).langCombo->itemText(0), QStringLiteral("Svenska"));
    QCOMPARE(WindowParts(window).langCombo->itemText(1), QStringLiteral("English"));
}

// Each row names just the start; the target is 1 - from, so 0 goes to 1 and 1 goes to 0. The
// second row swaps the same lists.
void TestLanguage::liveSwitch_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("refreshedFrom");
    QTest::addColumn<QStringList>("refreshedTo");
    QTest::addColumn<QStringList>("builtFrom");
    QTest::addColumn<QStringList>("builtTo");

    QTest::newRow("Svenska to English") << 0 << kRefreshedSwedish << kRefreshedEnglish << kBuiltSwedish
                                        << kBuiltEnglish;
    QTest::newRow("English to Svenska") << 1 << kRefreshedEnglish << kRefreshedSwedish << kBuiltEnglish
                                        << kBuiltSwedish;
}

// Takes the three ways to change the language in turn: the selector, the preferences, and
// setLanguageIndex(). Only the first is expected to write the stored choice.
void TestLanguage::liveSwitch()
{
    QFETCH(int, from);
    QFETCH(QStringList, refreshedFrom);
    QFETCH(QStringList, refreshedTo);
    QFETCH(QStringList, builtFrom);
    QFETCH(QStringList, builtTo);

    MainWindow window(from);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox* combo = WindowParts(window).langCombo;
    Preferences& settings = window.preferences();
    // Attached after the window is built, so it counts no change made during construction.
    QSignalSpy changes(&settings, &Preferences::languageChanged);

    // The selector edits the application's language, which every text follows,
    // and keeps it for the next start.
    const QString chosenCode = from == 0 ? QStringLiteral("en") : QStringLiteral("sv");
    // Setting the index from code emits the same currentIndexChanged signal as a pick by hand, so
    // this stands for the user's choice.
    combo->setCurrentIndex(1 - from);
    QCOMPARE(settings.language(), languageFromIndex(1 - from));
    QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), chosenCode);
    QCOMPARE(window.language(), languageFromIndex(1 - from));
    QCOMPARE(refreshedTexts(window), refreshedTo);
    QCOMPARE(builtTexts(window), builtTo);

    // Set from elsewhere, the language moves the selector with it; the same one again is no change.
    settings.setLanguage(languageFromIndex(from));
    settings.setLanguage(languageFromIndex(from));
    QCOMPARE(combo->currentIndex(), from);
    QCOMPARE(refreshedTexts(window), refreshedFrom);
    QCOMPARE(builtTexts(window), builtFrom);
    // One from the selector and one from the first setLanguage(); the repeated call adds none.
    QCOMPARE(changes.count(), 2);
    // A change made elsewhere is not the user's choice on the selector.
    QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), chosenCode);

    // Goes there and back, because a text that is missed in one direction only would not show in a
    // single switch.
    window.setLanguageIndex(1 - from);
    QCOMPARE(combo->currentIndex(), 1 - from);
    QCOMPARE(refreshedTexts(window), refreshedTo);
    window.setLanguageIndex(from);
    QCOMPARE(refreshedTexts(window), refreshedFrom);
    QCOMPARE(builtTexts(window), builtFrom);
}

void TestLanguage::settingsViewFollowsAndKeepsItsState()
{
    // What a view built in English shows, to compare with.
    MainWindow english(1);
    // The view is filled by open(), without the window being shown; its texts can be read all the
    // same.
    english.settings()->open(Language::English);
    const QStringList expected = settingsTexts(english.settings());

    MainWindow window(0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SettingsView* view = window.settings();
    // open() returns the page to display, and the caller puts it in the stack. After the switch
    // the same stack must still show the view's page.
    WindowParts(window).centerStack->setCurrentWidget(view->open(Language::Swedish));
    const QStringList swedish = settingsTexts(view);
    // Without a difference between the languages the comparison after the switch would prove
    // nothing.
    QVERIFY(swedish != expected);
    // Some state on several pages: a section, a switch, a bio being written.
    view->selectSection(3);
    QPushButton* first = view->settingsStack->findChildren<QPushButton*>(QStringLiteral("settingsToggle")).first();
    // The opposite of what the page started with, so a page that fell back to its initial state
    // would be noticed.
    const bool switched = !first->isChecked();
    first->setChecked(switched);
    view->accountPage->bioEdit->setPlainText(QStringLiteral("half a sentence"));

    WindowParts(window).langCombo->setCurrentIndex(1);
    // The switched view must equal one built in English from the start, so a single text left in
    // Swedish fails here.
    QCOMPARE(settingsTexts(view), expected);
    QCOMPARE(view->settingsNavList->currentRow(), 3);
    QCOMPARE(view->settingsStack->currentIndex(), 3);
    // Looked up again instead of using the earlier pointer, so the check holds whether the switch
    // keeps the pages or builds them anew.
    QCOMPARE(view->settingsStack->findChildren<QPushButton*>(QStringLiteral("settingsToggle")).first()->isChecked(),
             switched);
    QCOMPARE(view->accountPage->bioEdit->toPlainText(), QStringLiteral("half a sentence"));
    QCOMPARE(WindowParts(window).centerStack->currentWidget(), view->settingsPage);

    WindowParts(window).langCombo->setCurrentIndex(0);
    // Back in Swedish the texts must equal those read before the state was changed, so nothing in
    // English stays behind.
    QCOMPARE(settingsTexts(view), swedish);
}

// The form with two strings gives the first in Swedish and the second in English; the other form
// picks from an entry of Texts. Both go by the language at the time of the call.
void TestLanguage::localizedFollowsSelector()
{
    MainWindow window(0);
    QCOMPARE(window.localized(QStringLiteral("sv"), QStringLiteral("en")), QStringLiteral("sv"));
    window.setLanguageIndex(1);
    QCOMPARE(window.localized(QStringLiteral("sv"), QStringLiteral("en")), QStringLiteral("en"));
    QCOMPARE(window.localized(Texts::signInButton), QStringLiteral("Sign in"));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
