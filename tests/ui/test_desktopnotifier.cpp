// Desktop notifications against a notification service on a bus of the
// test's own: one per conversation, replaced rather than stacked, the sound
// named or suppressed, the default action opening the conversation.
#include "fakenotificationservice.h"
#include "notify/desktopnotifier.h"
#include "privatebus.h"

#include <QSignalSpy>
#include <QTest>

namespace {
constexpr int kWaitMs = 5000;

NotificationPolicy::Notification notification(const QString& peer, const QString& body, bool sound = true)
{
    return {peer, peer, body, sound};
}
} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneNotificationPerConversation();
    void defaultActionOpensTheConversation();
    void withdrawnWhenRead();

private:
    PrivateBus bus;
    FakeNotificationService service;
};

void TestDesktopNotifier::initTestCase()
{
    QString why;
    QVERIFY2(bus.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
    QVERIFY(!DesktopNotifier().available()); // nobody serves notifications yet
    QVERIFY2(service.start(bus.address(), &why), qPrintable(why));
    QVERIFY(DesktopNotifier().available());
}

void TestDesktopNotifier::oneNotificationPerConversation()
{
    DesktopNotifier notifier;
    const int before = int(service.notifications().size());
    notifier.show(notification(QStringLiteral("bob"), QStringLiteral("hej")), QStringLiteral("Open"));
    QTRY_COMPARE_WITH_TIMEOUT(int(service.notifications().size()), before + 1, kWaitMs);
    const auto first = service.notifications().last();
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, QStringLiteral("bob"));
    QCOMPARE(first.body, QStringLiteral("hej"));
    QCOMPARE(first.appName, QStringLiteral("Kestrune"));
    QVERIFY(first.actions.contains(QLatin1String(DesktopNotifier::kDefaultAction)));
    QCOMPARE(first.hints.value(QStringLiteral("sound-name")).toString(), QLatin1String(DesktopNotifier::kSoundName));
    QVERIFY(!first.hints.contains(QStringLiteral("suppress-sound")));

    // Shown again at once, before the first call is answered: it still replaces it.
    notifier.show(notification(QStringLiteral("bob"), QStringLiteral("2 new messages"), false), QStringLiteral("Open"));
    QTRY_COMPARE_WITH_TIMEOUT(int(service.notifications().size()), before + 2, kWaitMs);
    const auto second = service.notifications().last();
    QCOMPARE(second.replacesId, first.id);
    QCOMPARE(second.body, QStringLiteral("2 new messages"));
    QVERIFY(second.hints.value(QStringLiteral("suppress-sound")).toBool());
    QVERIFY(!second.hints.contains(QStringLiteral("sound-name")));

    // Another conversation has a notification of its own.
    notifier.show(notification(QStringLiteral("carol"), QStringLiteral("hallå")), QStringLiteral("Open"));
    QTRY_COMPARE_WITH_TIMEOUT(int(service.notifications().size()), before + 3, kWaitMs);
    QCOMPARE(service.notifications().last().replacesId, 0u);
    QVERIFY(service.notifications().last().id != first.id);
}

void TestDesktopNotifier::defaultActionOpensTheConversation()
{
    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    notifier.show(notification(QStringLiteral("dave"), QStringLiteral("hej")), QStringLiteral("Open"));
    QTRY_VERIFY_WITH_TIMEOUT(!service.notifications().isEmpty()
                                 && service.notifications().last().summary == QStringLiteral("dave"),
                             kWaitMs);
    const uint id = service.notifications().last().id;
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isShowing(QStringLiteral("dave")), kWaitMs);

    service.invoke(id + 1000, QStringLiteral("default")); // another program's notification
    service.invoke(id, QStringLiteral("other"));          // not the default action
    service.invoke(id, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, kWaitMs);
    // The two calls before it came first on the same connection and opened nothing.
    QCOMPARE(activated.first().first().toString(), QStringLiteral("dave"));
}

void TestDesktopNotifier::withdrawnWhenRead()
{
    DesktopNotifier notifier;
    notifier.show(notification(QStringLiteral("erin"), QStringLiteral("hej")), QStringLiteral("Open"));
    QTRY_VERIFY_WITH_TIMEOUT(!service.notifications().isEmpty()
                                 && service.notifications().last().summary == QStringLiteral("erin"),
                             kWaitMs);
    const uint id = service.notifications().last().id;
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isShowing(QStringLiteral("erin")), kWaitMs);
    notifier.withdraw(QStringLiteral("erin"));
    QTRY_VERIFY_WITH_TIMEOUT(service.closed().contains(id), kWaitMs);
    QVERIFY(!notifier.isShowing(QStringLiteral("erin")));
    notifier.withdraw(QStringLiteral("erin")); // nothing shown any more: no second call

    // After it was read, a new message starts a new notification.
    notifier.show(notification(QStringLiteral("erin"), QStringLiteral("igen")), QStringLiteral("Open"));
    QTRY_COMPARE_WITH_TIMEOUT(service.notifications().last().body, QStringLiteral("igen"), kWaitMs);
    QCOMPARE(service.notifications().last().replacesId, 0u);
    QCOMPARE(service.closed().count(id), 1);
}

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktopnotifier.moc"
