// The window while the service does not answer its polls: a bar says so,
// the polls back off, the list keeps what it had, and the first answer ends it.
#include "tests/ui/chatwindowfixture.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/offlinebar.h"
#include "ui/texts.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {
constexpr int kMinuteMs = 60000;
const QString kConversationsRequest = QStringLiteral("GET /api/chat/conversations");
} // namespace

class TestOffline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        userData_ = std::make_unique<IsolatedAppData>();
        QVERIFY(userData_->isValid());
        myKey_ = storedKeyPair();
    }
    void pollsBackOffAndComeBack_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("offline");      // the start of the bar's countdown text
        QTest::addColumn<QString>("reconnecting"); // while a try is on its way
        QTest::newRow("English") << 1 << QStringLiteral("Offline — retrying in ") << QStringLiteral("Reconnecting…");
        QTest::newRow("Swedish") << 0 << QStringLiteral("Offline — försöker igen om ")
                                 << QStringLiteral("Återansluter…");
    }
    void pollsBackOffAndComeBack();
    void barAlsoOverTheEmptyState();
    void signedOutPollLeadsToSignIn_data()
    {
        QTest::addColumn<QByteArray>("path"); // the poll the service answers with 401
        QTest::newRow("conversation list") << QByteArray("/api/chat/conversations");
        QTest::newRow("history") << QByteArray("/api/chat/history/bob");
    }
    void signedOutPollLeadsToSignIn();

private:
    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
};

void TestOffline::pollsBackOffAndComeBack()
{
    QFETCH(int, language);
    QFETCH(QString, offline);
    QFETCH(QString, reconnecting);
    SignedInWindow f;
    QVERIFY(f.start(language, QStringLiteral("alice"), myKey_.publicBase64));
    f.server.setRoute("GET", "/api/chat/history/bob", FakeHttpServer::Reply::json(200, QByteArray("[]")));
    QVERIFY(f.openChat(QStringLiteral("bob")));
    auto* page = qobject_cast<ChatPage*>(f.w.chatPage);
    QVERIFY(page && page->offlineBar->isHidden());
    f.server.setRoute("GET", "/api/chat/conversations", FakeHttpServer::Reply::json(503, QByteArray()));
    f.requests.clear();

    // A minute of refresh ticks on the test's clock, every poll failing.
    for (int at = 0; at < kMinuteMs; at += MainWindow::kRefreshIntervalMs) {
        Clock::setFixed(fixedNow().addMSecs(at));
        QVERIFY(QMetaObject::invokeMethod(f.window.get(), "refreshData"));
        QVERIFY(f.settle());
    }
    const qsizetype asked = f.requests.requestsTo(kConversationsRequest).size();
    QVERIFY2(asked >= 2 && asked <= 10, qPrintable(QString::number(asked)));
    QVERIFY(page->offlineBar->isVisible());
    QVERIFY2(page->offlineBar->offlineText->text().startsWith(offline),
             qPrintable(page->offlineBar->offlineText->text()));
    QCOMPARE(f.w.dmList->count(), 1); // the list keeps what it had

    // "Retry now" asks at once; the answer ends the offline state and the pace is back.
    f.server.setRoute("GET", "/api/chat/conversations", FakeHttpServer::Reply::json(200, QByteArray("[]")));
    QTest::mouseClick(page->offlineBar->retryNowButton, Qt::LeftButton);
    QCOMPARE(page->offlineBar->offlineText->text(), reconnecting);
    QVERIFY(f.settle());
    QVERIFY(page->offlineBar->isHidden());
    f.requests.clear();
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "refreshData"));
    QVERIFY(f.settle());
    QCOMPARE(f.requests.requestsTo(kConversationsRequest).size(), 1);
}

// With no conversation open the window says it is offline too, over the
// empty state; a conversation opened shows its own bar instead.
void TestOffline::barAlsoOverTheEmptyState()
{
    SignedInWindow f;
    QVERIFY(f.start(1, QStringLiteral("alice"), myKey_.publicBase64));
    emit f.w.api->conversationsLoaded({}); // the list answered: online
    auto* idleBar = f.window->findChild<OfflineBar*>(QStringLiteral("idleOfflineBar"));
    auto* page = qobject_cast<ChatPage*>(f.w.chatPage);
    QVERIFY(idleBar && page && idleBar->isHidden());
    f.server.setRoute("GET", "/api/chat/conversations", FakeHttpServer::Reply::json(503, QByteArray()));
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "refreshData"));
    QVERIFY(f.settle());
    QVERIFY(idleBar->isVisible());
    QVERIFY(idleBar->offlineText->text().startsWith(QStringLiteral("Offline — retrying in ")));

    // "Retry now" over the empty state; the answer ends it.
    f.server.setRoute("GET", "/api/chat/conversations", FakeHttpServer::Reply::json(200, QByteArray("[]")));
    QTest::mouseClick(idleBar->retryNowButton, Qt::LeftButton);
    QVERIFY(f.settle());
    QVERIFY(idleBar->isHidden());

    // A conversation open: its own bar says it, the other one stays hidden.
    f.server.setRoute("GET", "/api/chat/history/bob", FakeHttpServer::Reply::json(200, QByteArray("[]")));
    QVERIFY(f.openChat(QStringLiteral("bob")));
    f.server.setRoute("GET", "/api/chat/conversations", FakeHttpServer::Reply::json(503, QByteArray()));
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "refreshData"));
    QVERIFY(f.settle());
    QVERIFY(page->offlineBar->isVisible());
    QVERIFY(!idleBar->isVisible());
}

void TestOffline::signedOutPollLeadsToSignIn()
{
    QFETCH(QByteArray, path);
    SignedInWindow f;
    QVERIFY(f.start(1, QStringLiteral("alice"), myKey_.publicBase64));
    f.server.setRoute("GET", "/api/chat/conversations", FakeHttpServer::Reply::json(200, QByteArray("[]")));
    f.server.setRoute("GET", "/api/chat/history/bob", FakeHttpServer::Reply::json(200, QByteArray("[]")));
    QVERIFY(f.openChat(QStringLiteral("bob")));
    f.server.setRoute("GET", path, FakeHttpServer::Reply::json(401, QByteArray(R"({"message":"Not signed in"})")));

    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "refreshData"));
    QVERIFY(f.settle());
    QCOMPARE(f.w.pageStack->currentWidget(), f.w.authPage);
    QCOMPARE(f.w.authError->text(), pick(Texts::sessionEndedByService, Language::English));

    // Signed out, the window polls no more.
    f.requests.clear();
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "refreshData"));
    QVERIFY(f.settle());
    QVERIFY(f.requests.requestsTo(QStringLiteral("GET ") + QString::fromLatin1(path)).isEmpty());
}

QTEST_MAIN(TestOffline)
#include "test_offline.moc"
