// The window with a tray icon (the desktop's tray played: the offscreen
// platform has none) and without: closing hides it to the tray only when
// "Keep running in the background" is on and there is a tray, starting in
// the tray only with one and a remembered session to sign in with, the icon's click shows and hides the window, and
// the icon (and the launcher entry) carry the unread total, and its message
// stands in for a notification service.
#include "tests/support/memorysecretstore.h"
#include "tests/ui/chatwindowfixture.h"
#include "ui/auth/sessionkeeper.h"
#include "ui/notify/launcherbadge.h"
#include "ui/notify/trayicon.h"
#include "ui/notify/unreadtracker.h"
#include "ui/shell/traycheck.h"

#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {
constexpr int kEnglish = 1;

QJsonObject listItem(int id, const QString& from)
{
    QJsonObject item = plainItem(from, QStringLiteral("message %1").arg(id), fixedNow().addSecs(id));
    item.insert(QStringLiteral("id"), QString::number(id));
    item.insert(QStringLiteral("peer"), QStringLiteral("bob"));
    return item;
}
} // namespace

class TestTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void closing_data();
    void closing();
    void startingInTheTray_data();
    void startingInTheTray();
    void theIconTogglesTheWindowAndShowsTheTotal();

private:
    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
};

void TestTray::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
}

void TestTray::cleanup() { TrayCheck::setAvailableForTests(std::nullopt); }

void TestTray::closing_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("keepRunning");
    QTest::addColumn<bool>("closes");
    QTest::newRow("no tray") << false << false << true;
    QTest::newRow("no tray, keep running asked") << false << true << true;
    QTest::newRow("tray") << true << false << true;
    QTest::newRow("tray, keep running") << true << true << false;
}

void TestTray::closing()
{
    QFETCH(bool, tray);
    QFETCH(bool, keepRunning);
    QFETCH(bool, closes);
    TrayCheck::setAvailableForTests(tray);
    MainWindow window(kEnglish);
    window.preferences().set(Preferences::Switch::KeepRunningInBackground, keepRunning);
    QCOMPARE(window.findChild<TrayIcon*>() != nullptr, tray);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.close(), closes);
    QVERIFY(!window.isVisible()); // hidden either way; only a close without a tray ends the program
}

void TestTray::startingInTheTray_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("startInTray");
    QTest::addColumn<int>("meStatus"); // the service's answer to a remembered session; 0: none kept
    QTest::addColumn<bool>("shown");
    QTest::newRow("no tray") << false << false << 200 << true;
    QTest::newRow("no tray, start in the tray asked") << false << true << 200 << true;
    QTest::newRow("tray") << true << false << 200 << true;
    QTest::newRow("tray, start in the tray") << true << true << 200 << false;
    // Nothing signs in without the window: it shows itself for the sign-in.
    QTest::newRow("tray, start in the tray, nothing remembered") << true << true << 0 << true;
    QTest::newRow("tray, start in the tray, the session ended") << true << true << 401 << true;
}

void TestTray::startingInTheTray()
{
    QFETCH(bool, tray);
    QFETCH(bool, startInTray);
    QFETCH(int, meStatus);
    QFETCH(bool, shown);
    TrayCheck::setAvailableForTests(tray);
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
    server.setRoute("GET", "/api/me",
                    FakeHttpServer::Reply::json(meStatus, meStatus == 200 ? QByteArray(R"({"username":"alice"})")
                                                                          : QByteArray(R"({"message":"no"})")));
    server.setDefaultReply(FakeHttpServer::Reply::json(200, QByteArray("[]")));
    MemorySecretStore store;
    MainWindow window(kEnglish);
    if (meStatus != 0)
        store.secrets.insert(SessionKeeper::keyFor(server.origin(), window.serviceClient().installationId()),
                             "kestrune_session=s");
    window.preferences().set(Preferences::Switch::StartInTray, startInTray);
    window.useSecretStore(&store);
    window.showAtStart();
    QTRY_COMPARE(window.isVisible(), shown);
    if (meStatus == 200) {
        QTRY_COMPARE(window.state().myUsername, QStringLiteral("alice"));
        QCOMPARE(window.isVisible(), shown);
    }
    qunsetenv("KESTRUNE_SERVICE_URL");
}

void TestTray::theIconTogglesTheWindowAndShowsTheTotal()
{
    TrayCheck::setAvailableForTests(true);
    SignedInWindow fixture;
    QVERIFY(fixture.start(kEnglish, QStringLiteral("alice"), myKey_.publicBase64));
    MainWindow& window = *fixture.window;
    TrayIcon* tray = window.findChild<TrayIcon*>();
    QVERIFY(tray);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A click on the icon hides the window in front, and brings it back.
    emit tray->toggleRequested();
    QVERIFY(!window.isVisible());
    emit tray->toggleRequested();
    QVERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Two messages of bob's after the first list: the icon shows 2.
    emit fixture.w.api->conversationsLoaded(QJsonArray{listItem(1, QStringLiteral("bob"))});
    fixture.server.setRoute(
        "GET", "/api/chat/history/bob",
        FakeHttpServer::Reply::json(
            200, QJsonDocument(QJsonArray{listItem(1, QStringLiteral("bob")), listItem(2, QStringLiteral("bob")),
                                          listItem(3, QStringLiteral("bob"))})));
    emit fixture.w.api->conversationsLoaded(QJsonArray{listItem(3, QStringLiteral("bob"))});
    QVERIFY(fixture.settle());
    QTRY_COMPARE(window.unreadCounts().total(), 2);
    QCOMPARE(tray->count(), 2);
    QCOMPARE(window.findChild<LauncherBadge*>()->count(), 2);
    // No notification service on the bus: the tray's own message says it, and opens bob.
    QCOMPARE(tray->messagePeer(), QStringLiteral("bob"));
    emit tray->messageChosen(tray->messagePeer());
    QCOMPARE(window.state().currentPeer, QStringLiteral("bob"));
    QVERIFY(window.isVisible());
}

QTEST_MAIN(TestTray)
#include "test_tray.moc"
