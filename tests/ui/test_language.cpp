// The live language switch: the refreshed texts follow the selector, the texts
// chosen while building keep the start language.
#include "isolatedappdata.h"
#include "shell/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {
QLabel* label(const MainWindow& window, const char* name)
{
    return window.findChild<QLabel*>(QString::fromLatin1(name));
}

QPushButton* button(const MainWindow& window, const char* name)
{
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// The texts of the refresh table, rows 1 to 14, in order.
QStringList refreshedTexts(const MainWindow& window)
{
    const MainWindow::Widgets w = window.widgets();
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

QStringList onceTexts(const MainWindow& window)
{
    const MainWindow::Widgets w = window.widgets();
    QStringList texts{
        w.rememberCheck->text(),   label(window, "authDividerText")->text(), w.addServerButton->toolTip(),
        w.footerAvatar->toolTip(), button(window, "tailvaneBtn")->text(),    w.msgInput->placeholderText()};
    for (QLabel* hint : window.findChildren<QLabel*>(QStringLiteral("hintText")))
        texts.append(hint->text());
    return texts;
}

const QStringList kRefreshedSwedish{
    QStringLiteral("Välkommen tillbaka!"),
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
    QStringLiteral("Welcome back!"),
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
const QStringList kOnceSwedish{
    QStringLiteral("Kom ihåg mig i 30 dagar"),
    QStringLiteral("eller"),
    QStringLiteral("Skapa server"),
    QStringLiteral("Klicka för att ändra profilbild"),
    QStringLiteral("Tailvane"),
    QStringLiteral("Skriv ett meddelande..."),
    QStringLiteral("End-to-end krypterade meddelanden"),
    QStringLiteral("Snabb och säker kommunikation"),
    QStringLiteral("Fungerar överallt"),
};
const QStringList kOnceEnglish{
    QStringLiteral("Remember me for 30 days"),
    QStringLiteral("or"),
    QStringLiteral("Create server"),
    QStringLiteral("Click to change profile picture"),
    QStringLiteral("Tailvane"),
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

private:
    IsolatedAppData appData;
};

void TestLanguage::initTestCase() { QVERIFY(appData.isValid()); }

void TestLanguage::startLanguageReachesEveryText_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("refreshed");
    QTest::addColumn<QStringList>("once");

    QTest::newRow("Swedish") << 0 << kRefreshedSwedish << kOnceSwedish;
    QTest::newRow("English") << 1 << kRefreshedEnglish << kOnceEnglish;
}

void TestLanguage::startLanguageReachesEveryText()
{
    QFETCH(int, language);
    QFETCH(QStringList, refreshed);
    QFETCH(QStringList, once);

    MainWindow window(language);
    window.setLanguageIndex(language);
    QCOMPARE(window.widgets().langCombo->currentIndex(), language);
    QCOMPARE(refreshedTexts(window), refreshed);
    QCOMPARE(onceTexts(window), once);
    // The selector's own items and the one-language texts never change.
    QCOMPARE(window.widgets().langCombo->itemText(0), QStringLiteral("Svenska"));
    QCOMPARE(window.widgets().langCombo->itemText(1), QStringLiteral("English"));
    QCOMPARE(label(window, "secBadgeText")->text(), QStringLiteral("End-to-end encrypted · TLS 1.3"));
}

void TestLanguage::liveSwitch_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("refreshedFrom");
    QTest::addColumn<QStringList>("refreshedTo");
    QTest::addColumn<QStringList>("once");

    QTest::newRow("Svenska to English") << 0 << kRefreshedSwedish << kRefreshedEnglish << kOnceSwedish;
    QTest::newRow("English to Svenska") << 1 << kRefreshedEnglish << kRefreshedSwedish << kOnceEnglish;
}

void TestLanguage::liveSwitch()
{
    QFETCH(int, from);
    QFETCH(QStringList, refreshedFrom);
    QFETCH(QStringList, refreshedTo);
    QFETCH(QStringList, once);

    MainWindow window(from);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox* combo = window.widgets().langCombo;

    combo->setCurrentIndex(1 - from);
    QCOMPARE(refreshedTexts(window), refreshedTo);
    QCOMPARE(onceTexts(window), once);

    window.setLanguageIndex(from);
    QCOMPARE(refreshedTexts(window), refreshedFrom);
    QCOMPARE(onceTexts(window), once);
}

void TestLanguage::localizedFollowsSelector()
{
    MainWindow window(0);
    QCOMPARE(window.localized(QStringLiteral("sv"), QStringLiteral("en")), QStringLiteral("sv"));
    window.setLanguageIndex(1);
    QCOMPARE(window.localized(QStringLiteral("sv"), QStringLiteral("en")), QStringLiteral("en"));
    QCOMPARE(window.localized(Texts::signInButton), QStringLiteral("Sign in"));
}

QTEST_MAIN(TestLanguage)
#include "test_language.moc"
