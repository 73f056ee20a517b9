// Which arrivals become a desktop notification, and what it says.
#include "chat/notificationpolicy.h"

#include <QTest>

using NotificationPolicy::Arrival;
using NotificationPolicy::Settings;
using NotificationPolicy::WindowState;

Q_DECLARE_METATYPE(Settings)
Q_DECLARE_METATYPE(WindowState)
Q_DECLARE_METATYPE(MessageProof::State)

class TestNotificationPolicy : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void proofDecidesTheBody_data();
    void proofDecidesTheBody();
};

namespace {
// Starts from the default settings, so a row shows exactly the one setting it departs in. A plain
// function pointer takes only lambdas without captures; null gives the defaults.
Settings settingsWith(void (*change)(Settings&))
{
    Settings settings;
    if (change)
        change(settings);
    return settings;
}
// The text of every arrival here, so a row that expects it as the body expects the message
// unchanged.
const QString kText = QStringLiteral("ses vid nio?");
} // namespace

// The conversation is bob's in every row; only the sender, the count, the window and the settings
// vary. Where shown is false, body and sound are placeholders that decide() never compares.
void TestNotificationPolicy::decide_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<WindowState>("window");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("body"); // English
    QTest::addColumn<bool>("sound");

    // The two flags are whether the window is active and whether it is visible, then comes the
    // open conversation, as the rows on an inactive and a minimised window show.
    const WindowState elsewhere{false, true, QStringLiteral("carol")};
    const WindowState readingBob{true, true, QStringLiteral("bob")};
    const WindowState hidden{false, false, QStringLiteral("bob")};
    const QString bob = QStringLiteral("bob");
    const QString alice = QStringLiteral("alice");

    QTest::newRow("another conversation open") << Settings{} << elsewhere << bob << 1 << true << kText << true;
    // Held back only because all three hold: the window is active, visible and open at bob. The
    // next two rows each take one of the flags away and get a notification.
    QTest::newRow("this conversation, window active")
        << Settings{} << readingBob << bob << 1 << false << QString() << false;
    QTest::newRow("this conversation, window inactive")
        << Settings{} << WindowState{false, true, bob} << bob << 1 << true << kText << true;
    QTest::newRow("this conversation, window minimised")
        << Settings{} << WindowState{true, false, bob} << bob << 1 << true << kText << true;
    QTest::newRow("own message, from another own device")
        << Settings{} << elsewhere << alice << 1 << false << QString() << false;
    // The own name is compared without regard to case, so "Alice" is still alice and gets no
    // notification.
    QTest::newRow("own name in other case")
        << Settings{} << elsewhere << QStringLiteral("Alice") << 1 << false << QString() << false;
    // With more than one message the body gives their number and none of their text.
    QTest::newRow("several at once") << Settings{} << elsewhere << bob << 3 << true << QStringLiteral("3 new messages")
                                     << true;
    QTest::newRow("text hidden") << settingsWith([](Settings& s) { s.showText = false; }) << elsewhere << bob << 1
                                 << true << QStringLiteral("New message") << true;
    QTest::newRow("sound off") << settingsWith([](Settings& s) { s.sound = false; }) << elsewhere << bob << 1 << true
                               << kText << false;
    QTest::newRow("notifications off") << settingsWith([](Settings& s) { s.enabled = false; }) << elsewhere << bob << 1
                                       << false << QString() << false;
    QTest::newRow("do not disturb") << settingsWith([](Settings& s) { s.doNotDisturb = true; }) << elsewhere << bob << 1
                                    << false << QString() << false;
    QTest::newRow("direct messages off") << settingsWith([](Settings& s) { s.directMessages = false; }) << elsewhere
                                         << bob << 1 << false << QString() << false;
    // The background setting matters only while the window is not visible: the same setting
    // switched off changes nothing in the row with a visible window below.
    QTest::newRow("hidden, background on") << Settings{} << hidden << bob << 1 << true << kText << true;
    QTest::newRow("hidden, background off")
        << settingsWith([](Settings& s) { s.background = false; }) << hidden << bob << 1 << false << QString() << false;
    QTest::newRow("shown, background off")
        << settingsWith([](Settings& s) { s.background = false; }) << elsewhere << bob << 1 << true << kText << true;
    QTest::newRow("nothing new") << Settings{} << elsewhere << bob << 0 << false << QString() << false;
}

void TestNotificationPolicy::decide()
{
    QFETCH(Settings, settings);
    QFETCH(WindowState, window);
    QFETCH(QString, from);
    QFETCH(int, count);
    QFETCH(bool, shown);
    QFETCH(QString, body);
    QFETCH(bool, sound);

    // In order: the conversation, the sender, the own account, the count and the text. The proof
    // is left at its default, with which the text is shown.
    const Arrival arrival{QStringLiteral("bob"), from, QStringLiteral("alice"), count, kText};
    const auto notification = NotificationPolicy::decide(settings, window, arrival, Language::English);
    QCOMPARE(notification.has_value(), shown);
    // Without a notification there are no fields to compare, and the dereference further down
    // would be undefined.
    if (!notification)
        return;
    QCOMPARE(notification->peer, QStringLiteral("bob"));
    QCOMPARE(notification->summary, QStringLiteral("bob"));
    QCOMPARE(notification->body, body);
    QCOMPARE(notification->sound, sound);
    // A locked message never shows a blank body.
    Arrival locked = arrival;
    locked.text.clear();
    // Several messages give a count whatever the text is, so only a single one falls back to the
    // general wording. Dereferencing the result relies on an empty text not changing whether a
    // notification is shown.
    if (count == 1)
        QCOMPARE(NotificationPolicy::decide(settings, window, locked, Language::Swedish)->body,
                 QStringLiteral("Nytt meddelande"));
}

// A text that its history row does not show as bob's is never shown as his here.
void TestNotificationPolicy::proofDecidesTheBody_data()
{
    QTest::addColumn<MessageProof::State>("proof");
    QTest::addColumn<bool>("showText");
    QTest::addColumn<QString>("body"); // English
    const QString forged = QStringLiteral("This message could not be verified and may not be from bob");
    using State = MessageProof::State;
    QTest::newRow("verified") << State::Verified << true << kText;
    QTest::newRow("not signed, bob never signed") << State::Unsigned << true << kText;
    QTest::newRow("could not be verified") << State::Unverified << true << forged;
    // Hiding texts does not hide the warning: the body is the same as in the row before, since it
    // holds nothing of the message.
    QTest::newRow("could not be verified, text hidden") << State::Unverified << false << forged;
    QTest::newRow("not encrypted") << State::NotEncrypted << true
                                   << QStringLiteral(
                                          "Not encrypted: this message came unencrypted and may not be from bob");
    // Before there is a verdict the body neither shows the text as bob's nor warns about him.
    QTest::newRow("bob's devices not known yet") << State::Unchecked << true << QStringLiteral("New message");
}

// The window is open at carol and the other settings keep their defaults, so a notification is due
// in every row and only its body is in question.
void TestNotificationPolicy::proofDecidesTheBody()
{
    QFETCH(MessageProof::State, proof);
    QFETCH(bool, showText);
    QFETCH(QString, body);
    Settings settings;
    settings.showText = showText;
    Arrival arrival{QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("alice"), 1, kText};
    arrival.proof = proof;
    const auto notification = NotificationPolicy::decide(settings, WindowState{false, true, QStringLiteral("carol")},
                                                         arrival, Language::English);
    QVERIFY(notification.has_value());
    QCOMPARE(notification->body, body);
}

QTEST_GUILESS_MAIN(TestNotificationPolicy)
#include "test_notificationpolicy.moc"
