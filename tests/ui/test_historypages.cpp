// The open conversation in pages: the newest page at opening, what came
// after at a poll, older pages on scrolling up, and the same rows from a
// service that ignores the parameters.
#include "tests/ui/chatwindowfixture.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/findbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {

const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
const QByteArray kHistoryPath = "/api/chat/history/bob";
constexpr int kEnglish = 1;

// Message `id` of a conversation, a minute apart, every third one mine.
QJsonObject message(int id)
{
    QJsonObject item = plainItem(id % 3 ? kPeer : kMe, QStringLiteral("message %1").arg(id),
                                 fixedNow().addDays(-1).addSecs(qint64(id) * 60));
    item.insert(QStringLiteral("id"), QString::number(id));
    return item;
}

QJsonArray messages(int from, int to)
{
    QJsonArray items;
    for (int id = from; id <= to; ++id)
        items.append(message(id));
    return items;
}

// An answer of a service that pages.
FakeHttpServer::Reply paged(const QJsonArray& items, int count, int older)
{
    return FakeHttpServer::Reply::json(200, QJsonDocument(items))
        .withHeader("X-Kestrune-History", "paged")
        .withHeader("X-Kestrune-History-Count", QByteArray::number(count))
        .withHeader("X-Kestrune-History-Older", QByteArray::number(older));
}

} // namespace

class TestHistoryPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sameRowsFromEitherService_data();
    void sameRowsFromEitherService();
    void pollAsksForWhatCameAfter();
    void scrollingUpLoadsThePreviousPageOnce();
    void findingAsksForTheOlderPages();

private:
    bool start();
    ChatPage* page() const { return qobject_cast<ChatPage*>(fixture_->w.chatPage); }
    QStringList texts() const;
    QList<QByteArray> historyTargets() const;

    std::unique_ptr<IsolatedAppData> userData_;
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestHistoryPages::initTestCase()
{
    // These histories are written as plain items; the signature checks have their own tests.
    ChatSession::setProofCheckForTests(false);
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    QVERIFY(ChatCrypto::generateKeyPair());
}

void TestHistoryPages::cleanup() { fixture_.reset(); }

bool TestHistoryPages::start()
{
    fixture_ = std::make_unique<SignedInWindow>();
    return fixture_->start(kEnglish, kMe, ChatCrypto::loadPublicKey());
}

QStringList TestHistoryPages::texts() const
{
    QStringList out;
    HistoryView* list = fixture_->w.messageList;
    for (int i = 0; i < list->count(); ++i)
        out << list->rows().index(i).data(Qt::AccessibleTextRole).toString();
    return out;
}

QList<QByteArray> TestHistoryPages::historyTargets() const
{
    QList<QByteArray> targets;
    for (const FakeHttpServer::Request& request : fixture_->server.requests()) {
        if (request.path() == kHistoryPath)
            targets << request.target;
    }
    return targets;
}

// A conversation shorter than a page: the same rows whether the service
// answers the page it was asked for or ignores the parameters.
void TestHistoryPages::sameRowsFromEitherService_data()
{
    QTest::addColumn<bool>("paging");
    QTest::newRow("a service that pages") << true;
    QTest::newRow("a service that ignores the parameters") << false;
}

void TestHistoryPages::sameRowsFromEitherService()
{
    QFETCH(bool, paging);
    static QStringList shown[2];
    QVERIFY(start());
    const QJsonArray whole = messages(1, 30);
    fixture_->server.setRoute("GET", kHistoryPath,
                              paging ? paged(whole, 30, 0) : FakeHttpServer::Reply::json(200, QJsonDocument(whole)));
    QVERIFY(fixture_->openChat(kPeer));
    QTRY_COMPARE(fixture_->w.messageList->count(), 31); // a date separator and 30 messages
    QCOMPARE(historyTargets(), QList<QByteArray>{kHistoryPath + "?limit=50"});
    shown[paging] = texts();
    if (!shown[!paging].isEmpty())
        QCOMPARE(shown[paging], shown[!paging]);

    // The next poll asks for what came after the newest only when the service pages.
    fixture_->server.clearRequests();
    page()->pollHistory();
    QVERIFY(fixture_->settle());
    QCOMPARE(historyTargets(), QList<QByteArray>{paging ? kHistoryPath + "?after=30" : kHistoryPath});
    QCOMPARE(texts(), shown[paging]);
}

// One new message: the poll asks after the newest id, the answer holds that
// message alone, and the list gets one row more.
void TestHistoryPages::pollAsksForWhatCameAfter()
{
    QVERIFY(start());
    fixture_->server.setRoute("GET", kHistoryPath, paged(messages(71, 120), 120, 70));
    QVERIFY(fixture_->openChat(kPeer));
    HistoryView* list = fixture_->w.messageList;
    QTRY_COMPARE(list->count(), 51);
    const QStringList before = texts();

    fixture_->server.clearRequests();
    fixture_->server.setRoute("GET", kHistoryPath, paged(messages(121, 121), 121, 70));
    page()->pollHistory();
    QTRY_COMPARE(list->count(), 52);
    QCOMPARE(historyTargets(), QList<QByteArray>{kHistoryPath + "?after=120"});
    QCOMPARE(texts().mid(0, 51), before);
    QVERIFY2(texts().last().contains(QStringLiteral("message 121")), qPrintable(texts().last()));
    QCOMPARE(page()->historyWindow().items().size(), 51);
}

// Scrolling to the top asks for the page before the oldest row once, shows the
// loading row meanwhile, and the row under the pointer stays where it was.
void TestHistoryPages::scrollingUpLoadsThePreviousPageOnce()
{
    QVERIFY(start());
    fixture_->server.setRoute("GET", kHistoryPath, paged(messages(71, 120), 120, 70));
    QVERIFY(fixture_->openChat(kPeer));
    HistoryView* list = fixture_->w.messageList;
    QTRY_COMPARE(list->count(), 51);
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 0);

    fixture_->server.clearRequests();
    fixture_->server.setSilent(true);
    bar->setValue(0);
    QVERIFY(page()->loadingOlderRow->isVisible());
    QCOMPARE(page()->loadingOlderRow->text(), QStringLiteral("Loading older messages…"));
    // A row of its own above the rows, covering none of them.
    const QLabel* loading = page()->loadingOlderRow;
    QVERIFY(loading->mapToGlobal(QPoint(0, loading->height())).y() <= list->viewport()->mapToGlobal(QPoint(0, 0)).y());
    // More scrolling while the page is on its way asks nothing more.
    bar->setValue(1);
    bar->setValue(0);
    QTRY_COMPARE(historyTargets().size(), 1);
    QCOMPARE(historyTargets().first(), kHistoryPath + "?before=71&limit=50");
    // Where the reader sees it: the loading row above the list moves the list's view.
    const auto onScreen = [list](const QRect& rect) {
        return QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    };
    const QPoint pointer =
        list->viewport()->mapToGlobal(QPoint(list->viewport()->width() / 2, list->viewport()->height() / 2));
    const QPersistentModelIndex under = list->indexAt(list->viewport()->mapFromGlobal(pointer));
    QVERIFY(under.isValid());
    const QString underText = under.data(Qt::AccessibleTextRole).toString();
    const QRect underRect = onScreen(list->visualRect(under));

    // The answer, as the window hands it on: the page before, 21 to 70.
    fixture_->server.clearRequests();
    HistoryAnswer answer;
    answer.query = HistoryQuery{0, 71, 50};
    answer.items = messages(21, 70);
    answer.paged = true;
    answer.count = 120;
    answer.older = 20;
    page()->onHistoryAnswered(kPeer, answer);
    QVERIFY(!page()->loadingOlderRow->isVisible());
    QCOMPARE(list->count(), 101);
    QCOMPARE(QPersistentModelIndex(list->indexAt(list->viewport()->mapFromGlobal(pointer))), under);
    QCOMPARE(under.data(Qt::AccessibleTextRole).toString(), underText);
    QCOMPARE(onScreen(list->visualRect(under)), underRect);
    QVERIFY(under.row() > 50);
    QTest::qWait(100);
    // Nothing more was asked: the top of the view is far from the oldest row now.
    QCOMPARE(historyTargets().size(), 0);
}

// The find bar searches every message: with it open the page before the
// oldest is asked for without any scrolling, and its matches join the count.
void TestHistoryPages::findingAsksForTheOlderPages()
{
    QVERIFY(start());
    fixture_->server.setRoute("GET", kHistoryPath, paged(messages(71, 120), 120, 70));
    QVERIFY(fixture_->openChat(kPeer));
    QTRY_COMPARE(fixture_->w.messageList->count(), 51);
    fixture_->server.clearRequests();
    fixture_->server.setSilent(true);
    page()->openFind();
    page()->findBar->findInput->setText(QStringLiteral("message 7"));
    // 71 to 79 are held, the newest gone to.
    QCOMPARE(page()->findBar->findCount->text(), QStringLiteral("9 of 9"));
    QTRY_COMPARE(historyTargets(), QList<QByteArray>{kHistoryPath + "?before=71&limit=50"});

    HistoryAnswer answer;
    answer.query = HistoryQuery{0, 71, 50};
    answer.items = messages(21, 70);
    answer.paged = true;
    answer.count = 120;
    answer.older = 20;
    fixture_->server.clearRequests();
    page()->onHistoryAnswered(kPeer, answer);
    // And 70: the one gone to stays the one it was.
    QCOMPARE(page()->findBar->findCount->text(), QStringLiteral("10 of 10"));
    // And the next page is asked for at once.
    QTRY_COMPARE(historyTargets(), QList<QByteArray>{kHistoryPath + "?before=21&limit=50"});
}

QTEST_MAIN(TestHistoryPages)
#include "test_historypages.moc"
