// Desktop notifications against the real local service, on a session bus of
// the test's own with a notification server that records every call: bob
// writes to alice, whose window notifies once per conversation (the next
// one replaces it), stays quiet for the conversation she reads and under
// "Do not disturb", hides the text when asked, and opens the conversation
// when the notification is chosen. Hidden, the window goes on polling.
//
// Whether a notification was left out is seen from the next one that must
// come: the calls reach the server in order, so a call that should not have
// been made would be the one seen first.
#include "app/startup.h"
#include "chat/chatsession.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"
#include "tests/support/fakenotificationservice.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/privatebus.h"
#include "tests/ui/windowdriver.h"
#include "ui/notify/unreadtracker.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"

#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
constexpr int kEnglish = 1;
// A real service and a real bus: generous, as every wait ends as soon as its condition holds.
constexpr int kWaitMs = 15000;
const QString kPassword = QStringLiteral("correct horse battery");
const QString kBob = QStringLiteral("bob");
} // namespace

class TestNotificationsService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aMessageGivesOneNotification();
    void aSecondReplacesIt();
    void theDefaultActionOpensTheConversation();
    void nothingForTheConversationBeingRead();
    void nothingUnderDoNotDisturb();
    void theTextHiddenSaysNewMessage(); // and the sound off plays none
    void hiddenTheWindowGoesOnPolling();

private:
    // bob sends `text` to alice; the window polls once (as its timer does).
    bool bobSends(const QString& text);
    // The next notification after `before` calls: exactly one more, for bob.
    bool nextNotification(int before, FakeNotificationService::Shown* shown);
    // Alice leaves bob's conversation for the settings view.
    void leaveTheConversation();
    Preferences& preferences() { return window_->preferences(); }

    PrivateBus bus_;
    FakeNotificationService notifications_;
    ServiceProcess service_;
    std::unique_ptr<IsolatedAppData> home_;
    std::unique_ptr<ServiceClient> bob_;
    std::unique_ptr<MainWindow> window_;
    WindowParts w_;
    FakeNotificationService::Shown first_;
};

void TestNotificationsService::initTestCase()
{
    // The bus first: a process keeps the session bus it first talks to.
    QString why;
    QVERIFY2(bus_.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
    QVERIFY2(notifications_.start(bus_.address(), &why), qPrintable(why));
    Startup::setApplicationIdentity();
    // bob's messages are plain ones, a short way of writing them: who wrote
    // them is not what is tested here (test_proof_service checks previews).
    ChatSession::setProofCheckForTests(false);
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrl().toString().toUtf8());
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    bob_ = std::make_unique<ServiceClient>(service_.baseUrl());
    QVERIFY(bob_->signUpAndIn(kBob));

    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    w_ = WindowParts(*window_);
    QVERIFY(WindowDriver::signIn(*window_, w_, QStringLiteral("alice"), kPassword, true));
    // Only the test's own polls from here, until the window hides.
    w_.refreshTimer->stop();
    leaveTheConversation();
}

void TestNotificationsService::cleanupTestCase()
{
    window_.reset();
    home_.reset();
}

bool TestNotificationsService::bobSends(const QString& text)
{
    const HttpReply sent = bob_->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("alice"), text));
    if (sent.status != 201)
        return false;
    return QMetaObject::invokeMethod(window_.get(), "refreshData");
}

bool TestNotificationsService::nextNotification(int before, FakeNotificationService::Shown* shown)
{
    if (!QTest::qWaitFor([&] { return int(notifications_.notifications().size()) > before; }, kWaitMs))
        return false;
    if (int(notifications_.notifications().size()) != before + 1)
        return false;
    *shown = notifications_.notifications().last();
    return shown->summary == kBob;
}

void TestNotificationsService::leaveTheConversation() { QTest::mouseClick(w_.railSettingsButton, Qt::LeftButton); }

void TestNotificationsService::aMessageGivesOneNotification()
{
    const int before = int(notifications_.notifications().size());
    QVERIFY(bobSends(QStringLiteral("hej alice")));
    QVERIFY(nextNotification(before, &first_));
    QCOMPARE(first_.body, QStringLiteral("hej alice"));
    QCOMPARE(first_.replacesId, 0u);
    QCOMPARE(first_.appName, QStringLiteral("Kestrune"));
    QVERIFY(first_.actions.contains(QStringLiteral("default")));
    QCOMPARE(first_.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    QCOMPARE(window_->unreadCounts().count(kBob), 1);
    QCOMPARE(window_->windowTitle(), QStringLiteral("(1) Kestrune"));
}

void TestNotificationsService::aSecondReplacesIt()
{
    const int before = int(notifications_.notifications().size());
    QVERIFY(bobSends(QStringLiteral("are you there?")));
    FakeNotificationService::Shown second;
    QVERIFY(nextNotification(before, &second));
    QCOMPARE(second.replacesId, first_.id);
    QCOMPARE(second.body, QStringLiteral("2 new messages"));
    QCOMPARE(window_->unreadCounts().count(kBob), 2);
}

void TestNotificationsService::theDefaultActionOpensTheConversation()
{
    const uint shown = notifications_.notifications().last().id;
    notifications_.invoke(shown, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(window_->state().currentPeer, kBob, kWaitMs);
    QCOMPARE(w_.centerStack->currentWidget(), w_.chatPage);
    QVERIFY(window_->isActiveWindow());
    // Read now: the count goes, and so does the notification.
    QTRY_COMPARE_WITH_TIMEOUT(window_->unreadCounts().count(kBob), 0, kWaitMs);
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kestrune"));
    QTRY_VERIFY_WITH_TIMEOUT(notifications_.closed().contains(shown), kWaitMs);
}

void TestNotificationsService::nothingForTheConversationBeingRead()
{
    const int before = int(notifications_.notifications().size());
    QVERIFY(bobSends(QStringLiteral("you read this as it comes")));
    QTRY_VERIFY_WITH_TIMEOUT(w_.dmList->item(0)
                                 ->data(Qt::AccessibleTextRole)
                                 .toString()
                                 .endsWith(QStringLiteral("you read this as it comes")),
                             kWaitMs);
    QCOMPARE(window_->unreadCounts().count(kBob), 0);
    // Away from the conversation, the next message is notified, and it is the first since.
    leaveTheConversation();
    QVERIFY(bobSends(QStringLiteral("and this one later")));
    FakeNotificationService::Shown next;
    QVERIFY(nextNotification(before, &next));
    QCOMPARE(next.body, QStringLiteral("and this one later"));
}

void TestNotificationsService::nothingUnderDoNotDisturb()
{
    preferences().set(Preferences::Switch::DoNotDisturb, true);
    const int before = int(notifications_.notifications().size());
    QVERIFY(bobSends(QStringLiteral("quiet please")));
    // Counted all the same.
    QTRY_COMPARE_WITH_TIMEOUT(window_->unreadCounts().count(kBob), 2, kWaitMs);
    preferences().set(Preferences::Switch::DoNotDisturb, false);
    QVERIFY(bobSends(QStringLiteral("loud again")));
    FakeNotificationService::Shown next;
    QVERIFY(nextNotification(before, &next));
    QCOMPARE(next.body, QStringLiteral("3 new messages"));
}

void TestNotificationsService::theTextHiddenSaysNewMessage()
{
    // Read bob's conversation first, so that the next message is the only one.
    QTest::mouseClick(w_.railMessagesButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window_->unreadCounts().count(kBob), 0, kWaitMs);
    leaveTheConversation();
    preferences().set(Preferences::Switch::ShowMessageText, false);
    preferences().set(Preferences::Switch::NotificationSound, false);
    const int before = int(notifications_.notifications().size());
    QVERIFY(bobSends(QStringLiteral("a secret")));
    FakeNotificationService::Shown next;
    QVERIFY(nextNotification(before, &next));
    QCOMPARE(next.body, QStringLiteral("New message"));
    // Sound off: the service is told to play none.
    QVERIFY(next.hints.value(QStringLiteral("suppress-sound")).toBool());
    QVERIFY(!next.hints.contains(QStringLiteral("sound-name")));
    preferences().set(Preferences::Switch::ShowMessageText, true);
    preferences().set(Preferences::Switch::NotificationSound, true);
}

void TestNotificationsService::hiddenTheWindowGoesOnPolling()
{
    w_.refreshTimer->start();
    window_->hide();
    QVERIFY(w_.refreshTimer->isActive());
    // Polled by the timer alone: bob's message is counted and notified.
    int before = int(notifications_.notifications().size());
    QCOMPARE(
        bob_->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("alice"), QStringLiteral("ping")))
            .status,
        201);
    FakeNotificationService::Shown next;
    QVERIFY(nextNotification(before, &next));
    QCOMPARE(next.body, QStringLiteral("2 new messages"));
    QVERIFY(w_.refreshTimer->isActive());

    // "Background notifications" off: counted, not notified while hidden.
    preferences().set(Preferences::Switch::BackgroundNotifications, false);
    before = int(notifications_.notifications().size());
    QCOMPARE(
        bob_->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("alice"), QStringLiteral("pong")))
            .status,
        201);
    QTRY_COMPARE_WITH_TIMEOUT(window_->unreadCounts().count(kBob), 3, kWaitMs);
    window_->show();
    preferences().set(Preferences::Switch::BackgroundNotifications, true);
    QVERIFY(bobSends(QStringLiteral("back")));
    QVERIFY(nextNotification(before, &next));
    QCOMPARE(next.body, QStringLiteral("4 new messages"));
    w_.refreshTimer->stop();
}

QTEST_MAIN(TestNotificationsService)
#include "test_notifications_service.moc"
