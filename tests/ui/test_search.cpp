// User search in the sidebar against the HTTP fixture: when it asks the
// service, the result list, opening a chat from it and the two buttons that
// lead to the field.
#include "tests/ui/chatwindowfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {

const QString kMe = QStringLiteral("alice");
const QByteArray kSearchPath = "/api/users/search";

FakeHttpServer::Reply users(const QStringList& names)
{
    QJsonArray array;
    for (const QString& name : names)
        array.append(QJsonObject{{QStringLiteral("username"), name}});
    return FakeHttpServer::Reply::json(200, QJsonDocument(array));
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void whenTheServiceIsAsked_data();
    void whenTheServiceIsAsked();
    void resultList_data();
    void resultList();
    void lateReplyShowsTheListAgain();
    void clickOnResultOpensTheChat();
    void buttonsLeadToTheField();

private:
    bool start();
    QStringList searches() const { return fixture->requests.requestsTo(QStringLiteral("GET /api/users/search")); }

    std::unique_ptr<IsolatedAppData> userData;
    KeyPair myKey;
    std::unique_ptr<SignedInWindow> fixture;
};

void TestSearch::initTestCase()
{
    userData = std::make_unique<IsolatedAppData>();
    QVERIFY(userData->isValid());
    myKey = storedKeyPair();
    QVERIFY(!myKey.publicBase64.isEmpty());
}

void TestSearch::cleanup() { fixture.reset(); }

bool TestSearch::start()
{
    fixture = std::make_unique<SignedInWindow>();
    return fixture->start(1, kMe, myKey.publicBase64);
}

void TestSearch::whenTheServiceIsAsked_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pressReturn");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one character") << QStringLiteral("a") << false << QStringList();
    QTest::newRow("two characters") << QStringLiteral("ab") << false
                                    << QStringList{QStringLiteral("GET /api/users/search?q=ab")};
    QTest::newRow("one character and Return")
        << QStringLiteral("a") << true << QStringList{QStringLiteral("GET /api/users/search?q=a")};
    QTest::newRow("spaces around, every change searches")
        << QStringLiteral(" ab ") << false
        << QStringList{QStringLiteral("GET /api/users/search?q=ab"), QStringLiteral("GET /api/users/search?q=ab")};
    QTest::newRow("only spaces and Return") << QStringLiteral("   ") << true << QStringList();
}

void TestSearch::whenTheServiceIsAsked()
{
    QFETCH(QString, typed);
    QFETCH(bool, pressReturn);
    QFETCH(QStringList, expected);

    QVERIFY(start());
    fixture->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob")}));
    QLineEdit* field = fixture->w.sideSearch;
    field->setFocus();
    QTest::keyClicks(field, typed);
    if (pressReturn)
        QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(searches(), expected);
    if (expected.isEmpty())
        QVERIFY(fixture->w.searchResults->isHidden());
    QVERIFY(fixture->settle());
    QCOMPARE(fixture->w.searchResults->isVisible(), !expected.isEmpty());
}

void TestSearch::resultList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("users in the service's order, own name included")
        << QByteArray(R"([{"username":"bob"},{"username":" Bobby "},{"username":"alice"}])")
        << QStringList{"👤  bob", "👤  Bobby", "👤  alice"} << QStringList{"bob", "Bobby", "alice"};
    QTest::newRow("unusable entries skipped")
        << QByteArray(R"([7,{"username":""},{"name":"x"},{"username":5},{"username":"bo"}])") << QStringList{"👤  bo"}
        << QStringList{"bo"};
    QTest::newRow("only blank names hide the list")
        << QByteArray(R"([{"username":"  "},{"username":""}])") << QStringList() << QStringList();
    QTest::newRow("empty reply hides the list") << QByteArray("[]") << QStringList() << QStringList();
}

void TestSearch::resultList()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, names);

    QVERIFY(start());
    // Something on show first, so that hiding is seen.
    fixture->server.setRoute("GET", kSearchPath, users({QStringLiteral("earlier")}));
    fixture->w.sideSearch->setText(QStringLiteral("bo"));
    QVERIFY(fixture->settle());
    QVERIFY(fixture->w.searchResults->isVisible());

    fixture->server.setRoute("GET", kSearchPath, FakeHttpServer::Reply::json(200, reply));
    fixture->w.sideSearch->setText(QStringLiteral("bob"));
    QVERIFY(fixture->settle());

    QListWidget* list = fixture->w.searchResults;
    QStringList shownTexts, shownNames;
    for (int i = 0; i < list->count(); ++i) {
        shownTexts.append(list->item(i)->text());
        shownNames.append(list->item(i)->data(256).toString());
    }
    QCOMPARE(shownTexts, texts);
    QCOMPARE(shownNames, names);
    QCOMPARE(list->isVisible(), !texts.isEmpty());
}

void TestSearch::lateReplyShowsTheListAgain()
{
    QVERIFY(start());
    fixture->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob")}));
    fixture->w.sideSearch->setText(QStringLiteral("bo"));
    fixture->w.sideSearch->clear(); // before the answer is here
    QVERIFY(fixture->w.searchResults->isHidden());
    QVERIFY(fixture->settle());
    QVERIFY(fixture->w.searchResults->isVisible());
    QCOMPARE(fixture->w.searchResults->item(0)->text(), QStringLiteral("👤  bob"));

    // A failed search changes nothing.
    fixture->server.setRoute("GET", kSearchPath, FakeHttpServer::Reply::json(500, QByteArray(R"({"error":"x"})")));
    fixture->w.sideSearch->setText(QStringLiteral("bo"));
    QVERIFY(fixture->settle());
    QVERIFY(fixture->w.searchResults->isVisible());
    QCOMPARE(fixture->w.searchResults->count(), 1);
    QVERIFY(fixture->boxes.shown().isEmpty());
}

void TestSearch::clickOnResultOpensTheChat()
{
    QVERIFY(start());
    fixture->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob"), QStringLiteral("Newcomer")}));
    fixture->w.sideSearch->setText(QStringLiteral("ne"));
    QVERIFY(fixture->settle());
    QCOMPARE(fixture->w.searchResults->count(), 2);
    fixture->requests.clear();

    fixture->clickItem(fixture->w.searchResults, 1);
    QCOMPARE(fixture->w.sideSearch->text(), QString());
    QVERIFY(fixture->w.searchResults->isHidden());
    QCOMPARE(fixture->w.searchResults->count(), 0);
    QCOMPARE(fixture->w.centerStack->currentWidget(), fixture->w.chatPage);
    QCOMPARE(fixture->w.centerTitle->text(), QStringLiteral("Newcomer"));
    QCOMPARE(fixture->window->state().currentPeer, QStringLiteral("Newcomer"));
    // No conversation with them exists yet: the header's picture, the key list
    // that pins their devices and the history are asked for.
    QCOMPARE(fixture->requests.requests(), (QStringList{QStringLiteral("GET /api/users/newcomer/avatar"),
                                                        QStringLiteral("GET /api/chat/public-key/Newcomer"),
                                                        QStringLiteral("GET /api/chat/history/Newcomer?limit=50")}));
}

void TestSearch::buttonsLeadToTheField()
{
    QVERIFY(start());
    auto* addDm = fixture->window->findChild<QPushButton*>(QStringLiteral("addDmBtn"));
    auto* emptyAction = fixture->window->findChild<QPushButton*>(QStringLiteral("emptyActionBtn"));
    QVERIFY(addDm && emptyAction);
    QLineEdit* field = fixture->w.sideSearch;
    fixture->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob")}));

    // The empty-state button only focuses, keeping the text and the list.
    field->setText(QStringLiteral("bo"));
    QVERIFY(fixture->settle());
    QVERIFY(fixture->w.searchResults->isVisible());
    field->clearFocus();
    QTest::mouseClick(emptyAction, Qt::LeftButton);
    QCOMPARE(fixture->window->focusWidget(), field);
    QCOMPARE(field->text(), QStringLiteral("bo"));
    QVERIFY(fixture->w.searchResults->isVisible());

    // "+" focuses, empties the field and hides the list.
    field->clearFocus();
    QTest::mouseClick(addDm, Qt::LeftButton);
    QCOMPARE(fixture->window->focusWidget(), field);
    QCOMPARE(field->text(), QString());
    QVERIFY(fixture->w.searchResults->isHidden());
}

QTEST_MAIN(TestSearch)
#include "test_search.moc"
