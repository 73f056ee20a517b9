// The desktop's services on a session bus of the test's own. Notifications:
// one per conversation, replaced rather than stacked, the sound named or
// suppressed, the default action opening the conversation. The launcher
// entry's count. The portal's colour scheme, read and followed.
#include "tests/support/fakenotificationservice.h"
#include "tests/support/fakeportal.h"
#include "tests/support/privatebus.h"
#include "ui/notify/colorscheme.h"
#include "ui/notify/desktopnotifier.h"
#include "ui/notify/launcherbadge.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

namespace {
// Runs the notifier, the launcher badge and the colour scheme reader against fakes on one private
// bus, and checks what reaches the other side. initTestCase() brings up the bus, then the
// services, and the later tests depend on that order. The fakes are shared by the tests and
// nothing here clears what they record, so a test counts from a size it took itself or looks at
// the last entry. Calls and answers travel through the event loop, which is why most checks poll
// up to this limit instead of comparing at once.
constexpr int kWaitMs = 5000;

// The peer fills the first two fields, so the summary that reaches the service can be compared
// with the name passed to isShowing() and withdraw().
NotificationPolicy::Notification notification(const QString& peer, const QString& body, bool sound = true)
{
    return {peer, peer, body, sound};
}
} // namespace

// Records the launcher entry updates sent on the bus.
class LauncherListener : public QObject
{
    Q_OBJECT

public:
    // Filled together with uris: the same index in both lists belongs to the same signal. Neither
    // is cleared, so a badge update sent by an earlier test would upset the exact count expected
    // in launcherEntryShowsTheTotal().
    QList<QVariantMap> updates;
    QStringList uris;

    bool start(const QString& address)
    {
        // A named connection stays open in Qt after this local object goes out of scope, so the
        // subscription outlives start().
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("launcher-listener"));
        // The empty service name accepts the signal from whichever connection sends it. The slot's
        // argument types must fit the signal's, a string and a string-to-variant map, or nothing
        // is delivered. False is returned if the subscription fails.
        return bus.connect(QString(), QString::fromLatin1(LauncherBadge::kPath),
                           QString::fromLatin1(LauncherBadge::kInterface), QStringLiteral("Update"), this,
                           SLOT(onUpdate(QString, QVariantMap)));
    }

public slots:
    void onUpdate(const QString& uri, const QVariantMap& properties)
    {
        uris.append(uri);
        updates.append(properties);
    }
};

class TestDesktopBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneNotificationPerConversation();
    void defaultActionOpensTheConversation();
    void withdrawnWhenRead();
    void launcherEntryShowsTheTotal();
    void colorSchemeFromThePortal_data();
    void colorSchemeFromThePortal();
    void colorSchemeFollowsItsChanges();

private:
    // Declared first and so destroyed last: the fakes and the listener go before the bus they are
    // connected to.
    PrivateBus bus_;
    FakeNotificationService service_;
    FakePortal portal_;
    LauncherListener launcher_;
};

// A failed check here makes Qt Test skip the test functions, so none of them runs against a
// half-started bus.
void TestDesktopBus::initTestCase()
{
    QString why;
    QVERIFY2(bus_.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
    // Whether a service is there is followed from the bus, not asked per notification:
    // one made before the service hears it come, one made after learns it is there.
    const DesktopNotifier early;
    // Holds only while nobody serves notifications, so this check has to stay ahead of
    // service_.start().
    QVERIFY(!early.available());
    QVERIFY2(service_.start(bus_.address(), &why), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(early.available(), kWaitMs);
    const DesktopNotifier late;
    QTRY_VERIFY_WITH_TIMEOUT(late.available(), kWaitMs);
    QVERIFY(portal_.start(bus_.address()));
    QVERIFY(launcher_.start(bus_.address()));
}

void TestDesktopBus::oneNotificationPerConversation()
{
    DesktopNotifier notifier;
    // Taken as a baseline because earlier tests may have left entries in the shared service.
    const int before = int(service_.notifications().size());
    notifier.show(notification(QStringLiteral("bob"), QStringLiteral("hej")), QStringLiteral("Open"));
    QTRY_COMPARE_WITH_TIMEOUT(int(service_.notifications().size()), before + 1, kWaitMs);
    // A copy, since its id is still needed after two more notifications have been recorded.
    const auto first = service_.notifications().last();
    // In the notification protocol 0 asks for a new notification; another value names the one to
    // replace.
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, QStringLiteral("bob"));
    QCOMPARE(first.body, QStringLiteral("hej"));
    QCOMPARE(first.appName, QStringLiteral("Kestrune"));
    QVERIFY(first.actions.contains(QLatin1String(DesktopNotifier::kDefaultAction)));
    QCOMPARE(first.hints.value(QStringLiteral("sound-name")).toString(), QLatin1String(DesktopNotifier::kSoundName));
    QVERIFY(!first.hints.contains(QStringLiteral("suppress-sound")));

    // Shown again at once, before the first call is answered: it still replaces it.
    notifier.show(notification(QStringLiteral("bob"), QStringLiteral("2 new messages"), false), QStringLiteral("Open"));
    // The fake records a replacement as a further entry, so the size grows by one here too. That
    // it replaced the first shows in replacesId, not in the size.
    QTRY_COMPARE_WITH_TIMEOUT(int(service_.notifications().size()), before + 2, kWaitMs);
    const auto second = service_.notifications().last();
    QCOMPARE(second.replacesId, first.id);
    QCOMPARE(second.body, QStringLiteral("2 new messages"));
    // The sound flag picks one of two hints: true gave sound-name alone above, false gives
    // suppress-sound alone.
    QVERIFY(second.hints.value(QStringLiteral("suppress-sound")).toBool());
    QVERIFY(!second.hints.contains(QStringLiteral("sound-name")));

    // Another conversation has a notification of its own.
    notifier.show(notification(QStringLiteral("carol"), QStringLiteral("hallå")), QStringLiteral("Open"));
    QTRY_COMPARE_WITH_TIMEOUT(int(service_.notifications().size()), before + 3, kWaitMs);
    QCOMPARE(service_.notifications().last().replacesId, 0u);
    QVERIFY(service_.notifications().last().id != first.id);
}

void TestDesktopBus::defaultActionOpensTheConversation()
{
    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    notifier.show(notification(QStringLiteral("dave"), QStringLiteral("hej")), QStringLiteral("Open"));
    // A non-empty list proves nothing, as other tests may have filled it; the summary tells that
    // this test's call has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!service_.notifications().isEmpty()
                                 && service_.notifications().last().summary == QStringLiteral("dave"),
                             kWaitMs);
    const uint id = service_.notifications().last().id;
    // The service has recorded the call before its answer is back at the notifier, and the actions
    // invoked below are matched by the id in that answer.
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isShowing(QStringLiteral("dave")), kWaitMs);

    service_.invoke(id + 1000, QStringLiteral("default")); // another program's notification
    service_.invoke(id, QStringLiteral("other"));          // not the default action
    service_.invoke(id, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, kWaitMs);
    // The two calls before it came first on the same connection and opened nothing.
    QCOMPARE(activated.first().first().toString(), QStringLiteral("dave"));
}

void TestDesktopBus::withdrawnWhenRead()
{
    DesktopNotifier notifier;
    notifier.show(notification(QStringLiteral("erin"), QStringLiteral("hej")), QStringLiteral("Open"));
    QTRY_VERIFY_WITH_TIMEOUT(!service_.notifications().isEmpty()
                                 && service_.notifications().last().summary == QStringLiteral("erin"),
                             kWaitMs);
    const uint id = service_.notifications().last().id;
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isShowing(QStringLiteral("erin")), kWaitMs);
    notifier.withdraw(QStringLiteral("erin"));
    QTRY_VERIFY_WITH_TIMEOUT(service_.closed().contains(id), kWaitMs);
    QVERIFY(!notifier.isShowing(QStringLiteral("erin")));
    notifier.withdraw(QStringLiteral("erin")); // nothing shown any more: no second call

    // After it was read, a new message starts a new notification.
    notifier.show(notification(QStringLiteral("erin"), QStringLiteral("igen")), QStringLiteral("Open"));
    QTRY_COMPARE_WITH_TIMEOUT(service_.notifications().last().body, QStringLiteral("igen"), kWaitMs);
    QCOMPARE(service_.notifications().last().replacesId, 0u);
    // A second close for this id would have been sent ahead of the "igen" notification, which has
    // already arrived, so a count of 1 shows that the repeated withdraw() sent nothing.
    QCOMPARE(service_.closed().count(id), 1);

    // Read while its Notify is still on its way: closed once the service has answered.
    notifier.show(notification(QStringLiteral("gus"), QStringLiteral("snabbt")), QStringLiteral("Open"));
    // No event loop runs between show() and this call, so the notifier cannot have the
    // notification's id yet.
    notifier.withdraw(QStringLiteral("gus"));
    QTRY_VERIFY_WITH_TIMEOUT(!service_.notifications().isEmpty()
                                 && service_.notifications().last().summary == QStringLiteral("gus"),
                             kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(service_.closed().contains(service_.notifications().last().id), kWaitMs);
    QVERIFY(!notifier.isShowing(QStringLiteral("gus")));

    // At a sign-out every one shown goes.
    notifier.show(notification(QStringLiteral("frank"), QStringLiteral("hallå")), QStringLiteral("Open"));
    // erin is still up from the "igen" message, so two conversations are showing when
    // withdrawAll() is called.
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isShowing(QStringLiteral("erin")) && notifier.isShowing(QStringLiteral("frank")),
                             kWaitMs);
    const uint erin = service_.notifications().at(service_.notifications().size() - 2).id;
    const uint frank = service_.notifications().last().id;
    notifier.withdrawAll();
    QTRY_VERIFY_WITH_TIMEOUT(service_.closed().contains(erin) && service_.closed().contains(frank), kWaitMs);
    QVERIFY(!notifier.isShowing(QStringLiteral("erin")) && !notifier.isShowing(QStringLiteral("frank")));
}

void TestDesktopBus::launcherEntryShowsTheTotal()
{
    LauncherBadge badge;
    badge.setCount(3);
    badge.setCount(3); // unchanged: nothing sent
    badge.setCount(0);
    badge.setCount(-2); // as 0
    // Of the four calls two send: 3 is new, the second 3 is the same, 0 is a change, and -2 counts
    // as 0 and so is the same again.
    QTRY_COMPARE_WITH_TIMEOUT(launcher_.updates.size(), 2, kWaitMs);
    QCOMPARE(launcher_.uris.first(), QLatin1String(LauncherBadge::kAppUri));
    QCOMPARE(launcher_.updates.at(0).value(QStringLiteral("count")).toLongLong(), 3);
    QCOMPARE(launcher_.updates.at(0).value(QStringLiteral("count-visible")).toBool(), true);
    // A total of 0 is sent as a hidden count, so the launcher drops the number instead of showing
    // a zero.
    QCOMPARE(launcher_.updates.at(1).value(QStringLiteral("count-visible")).toBool(), false);
}

void TestDesktopBus::colorSchemeFromThePortal_data()
{
    QTest::addColumn<uint>("portalValue");
    // Carried as int, so the rows cast the enum and the test casts the result the same way before
    // comparing.
    QTest::addColumn<int>("preference");
    QTest::newRow("prefers dark") << 1u << int(ColorScheme::Preference::Dark);
    QTest::newRow("prefers light") << 2u << int(ColorScheme::Preference::Light);
    QTest::newRow("no preference") << 0u << int(ColorScheme::Preference::Unknown);
    // Stands for values outside 0 to 2: they must fall back to Unknown, not to dark or light.
    QTest::newRow("a value not known yet") << 7u << int(ColorScheme::Preference::Unknown);
}

void TestDesktopBus::colorSchemeFromThePortal()
{
    QFETCH(uint, portalValue);
    QFETCH(int, preference);
    // Set before refresh(), which asks the portal for the value.
    portal_.scheme = portalValue;
    ColorScheme scheme;
    QSignalSpy changed(&scheme, &ColorScheme::changed);
    scheme.refresh();
    // A new ColorScheme starts as Unknown, so dark or light emits changed() once and can be waited
    // for. An Unknown answer emits nothing, which leaves only a fixed wait.
    if (preference != int(ColorScheme::Preference::Unknown))
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kWaitMs);
    else
        QTest::qWait(200); // the answer comes and changes nothing
    QCOMPARE(int(scheme.preference()), preference);
}

void TestDesktopBus::colorSchemeFollowsItsChanges()
{
    // Starts from light so that the later change to 1, dark, is a real change.
    portal_.scheme = 2;
    ColorScheme scheme;
    scheme.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(scheme.preference(), ColorScheme::Preference::Light, kWaitMs);
    // Created after the first answer has been taken in, so the count of 1 below covers the
    // portal's change alone and not the initial read.
    QSignalSpy changed(&scheme, &ColorScheme::changed);
    portal_.change(1);
    QTRY_COMPARE_WITH_TIMEOUT(scheme.preference(), ColorScheme::Preference::Dark, kWaitMs);
    QCOMPARE(changed.size(), 1);
    // The portal value is expected as a number; a string gives Unknown even when it spells a
    // scheme's name.
    QCOMPARE(ColorScheme::fromPortalValue(QVariant(QStringLiteral("dark"))), ColorScheme::Preference::Unknown);
}

// Runs on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestDesktopBus)
#include "test_desktopbus.moc"
