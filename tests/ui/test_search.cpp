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

// Types into the sidebar's search field, or sets its text, and checks which requests go out and
// what the result list then shows. Each test calls start() for a fresh signed-in window, sets the
// search route before touching the field, and lets settle() wait for the reply. The fake service
// gives its prepared answer whatever the query says, so filtering is no part of these tests. The
// remaining tests follow a click on a result into the chat and the two buttons back to the field.
const QString kMe = QStringLiteral("alice");
const QByteArray kSearchPath = "/api/users/search";

// Builds a reply in the shape the search expects: an array of objects with a "username". Passing
// no names would give an empty array.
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
    // The path is given without its query, yet the entries come back with it, as in "GET
    // /api/users/search?q=ab", so the tests can compare what was asked.
    QStringList searches() const { return fixture_->requests.requestsTo(QStringLiteral("GET /api/users/search")); }

    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
    // Destroyed before the key pair and the app data, being declared after them.
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestSearch::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
}

// Each data row gets its own window, so no text, results or recorded requests carry over.
void TestSearch::cleanup() { fixture_.reset(); }

bool TestSearch::start()
{
    fixture_ = std::make_unique<SignedInWindow>();
    // Language 1 is English in the window tests.
    return fixture_->start(1, kMe, myKey_.publicBase64);
}

void TestSearch::whenTheServiceIsAsked_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pressReturn");
    QTest::addColumn<QStringList>("expected");

    // Typing alone starts a search from two characters on. The row with Return shows that one
    // character is enough when the user asks for it.
    QTest::newRow("one character") << QStringLiteral("a") << false << QStringList();
    QTest::newRow("two characters") << QStringLiteral("ab") << false
                                    << QStringList{QStringLiteral("GET /api/users/search?q=ab")};
    QTest::newRow("one character and Return")
        << QStringLiteral("a") << true << QStringList{QStringLiteral("GET /api/users/search?q=a")};
    // Four key presses give " ", " a", " ab" and " ab ". Trimmed, the first two are too short and
    // the last two are both "ab", so the same request goes out twice.
    QTest::newRow("spaces around, every change searches")
        << QStringLiteral(" ab ") << false
        << QStringList{QStringLiteral("GET /api/users/search?q=ab"), QStringLiteral("GET /api/users/search?q=ab")};
    // Return lifts the minimum length but not the need for a character: three spaces trim to
    // nothing and no request is sent.
    QTest::newRow("only spaces and Return") << QStringLiteral("   ") << true << QStringList();
}

void TestSearch::whenTheServiceIsAsked()
{
    QFETCH(QString, typed);
    QFETCH(bool, pressReturn);
    QFETCH(QStringList, expected);

    QVERIFY(start());
    fixture_->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob")}));
    QLineEdit* field = fixture_->w.sideSearch;
    field->setFocus();
    // Sends one key at a time, so the field changes once per character. setText() would make a
    // single change and hide the searches in between.
    QTest::keyClicks(field, typed);
    if (pressReturn)
        QTest::keyClick(field, Qt::Key_Return);
    // Compared before settle(), so the requests have to be out as soon as the keys are in, with no
    // delay for further typing.
    QCOMPARE(searches(), expected);
    if (expected.isEmpty())
        QVERIFY(fixture_->w.searchResults->isHidden());
    QVERIFY(fixture_->settle());
    // After the reply the list shows if something was asked, and stays hidden if not.
    QCOMPARE(fixture_->w.searchResults->isVisible(), !expected.isEmpty());
}

void TestSearch::resultList_data()
{
    // Raw bytes, so that a row can hold entries that users() could not produce.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("names");

    // The padded " Bobby " is trimmed in both the shown text and the stored name. The user's own
    // name, alice, is not filtered out.
    QTest::newRow("users in the service's order, own name included")
        << QByteArray(R"([{"username":"bob"},{"username":" Bobby "},{"username":"alice"}])")
        << QStringList{"👤  bob", "👤  Bobby", "👤  alice"} << QStringList{"bob", "Bobby", "alice"};
    // A bare number, an empty name, a missing key and a name that is not text are each dropped
    // without spoiling the usable entry at the end.
    QTest::newRow("unusable entries skipped")
        << QByteArray(R"([7,{"username":""},{"name":"x"},{"username":5},{"username":"bo"}])") << QStringList{"👤  bo"}
        << QStringList{"bo"};
    // Names that trim to nothing count as unusable, and a list left without entries is hidden
    // rather than shown empty.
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
    fixture_->server.setRoute("GET", kSearchPath, users({QStringLiteral("earlier")}));
    fixture_->w.sideSearch->setText(QStringLiteral("bo"));
    QVERIFY(fixture_->settle());
    QVERIFY(fixture_->w.searchResults->isVisible());

    fixture_->server.setRoute("GET", kSearchPath, FakeHttpServer::Reply::json(200, reply));
    // The text must differ from the "bo" before it, since setting the same text again is no change
    // and would start no search.
    fixture_->w.sideSearch->setText(QStringLiteral("bob"));
    QVERIFY(fixture_->settle());

    QListWidget* list = fixture_->w.searchResults;
    QStringList shownTexts, shownNames;
    for (int i = 0; i < list->count(); ++i) {
        shownTexts.append(list->item(i)->text());
        // 256 is Qt::UserRole. The name is stored there without the symbol and spaces that the
        // visible text has in front of it.
        shownNames.append(list->item(i)->data(256).toString());
    }
    QCOMPARE(shownTexts, texts);
    QCOMPARE(shownNames, names);
    QCOMPARE(list->isVisible(), !texts.isEmpty());
}

void TestSearch::lateReplyShowsTheListAgain()
{
    QVERIFY(start());
    fixture_->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob")}));
    fixture_->w.sideSearch->setText(QStringLiteral("bo"));
    // Clearing hides the list but does not call off the request already sent, so its answer brings
    // the list back although the field is empty.
    fixture_->w.sideSearch->clear(); // before the answer is here
    QVERIFY(fixture_->w.searchResults->isHidden());
    QVERIFY(fixture_->settle());
    QVERIFY(fixture_->w.searchResults->isVisible());
    QCOMPARE(fixture_->w.searchResults->item(0)->text(), QStringLiteral("👤  bob"));

    // A failed search changes nothing.
    fixture_->server.setRoute("GET", kSearchPath, FakeHttpServer::Reply::json(500, QByteArray(R"({"error":"x"})")));
    // The field was empty, so this is a change and a new search goes out, this time answered with
    // an error.
    fixture_->w.sideSearch->setText(QStringLiteral("bo"));
    QVERIFY(fixture_->settle());
    QVERIFY(fixture_->w.searchResults->isVisible());
    // The entry from the earlier search stays, and no box interrupts the user over a failed
    // search.
    QCOMPARE(fixture_->w.searchResults->count(), 1);
    QVERIFY(fixture_->boxes.shown().isEmpty());
}

void TestSearch::clickOnResultOpensTheChat()
{
    QVERIFY(start());
    fixture_->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob"), QStringLiteral("Newcomer")}));
    fixture_->w.sideSearch->setText(QStringLiteral("ne"));
    QVERIFY(fixture_->settle());
    // Both names come back although "ne" fits one of them, because the reply is prepared and the
    // list adds no filter of its own.
    QCOMPARE(fixture_->w.searchResults->count(), 2);
    // Dropped so that the comparison at the end sees just what the click causes. There the avatar
    // path has the name in lower case, while the key and history paths keep "Newcomer" as spelled.
    fixture_->requests.clear();

    fixture_->clickItem(fixture_->w.searchResults, 1);
    // Opening a chat ends the search: the field is emptied and the list is both hidden and
    // cleared.
    QCOMPARE(fixture_->w.sideSearch->text(), QString());
    QVERIFY(fixture_->w.searchResults->isHidden());
    QCOMPARE(fixture_->w.searchResults->count(), 0);
    QCOMPARE(fixture_->w.centerStack->currentWidget(), fixture_->w.chatPage);
    QCOMPARE(fixture_->w.centerTitle->text(), QStringLiteral("Newcomer"));
    QCOMPARE(fixture_->window->state().currentPeer, QStringLiteral("Newcomer"));
    // No conversation with them exists yet: the header's picture, the key list
    // that pins their devices and the history are asked for.
    QCOMPARE(fixture_->requests.requests(), (QStringList{QStringLiteral("GET /api/users/newcomer/avatar"),
                                                         QStringLiteral("GET /api/chat/public-key/Newcomer"),
                                                         QStringLiteral("GET /api/chat/history/Newcomer?limit=50")}));
}

void TestSearch::buttonsLeadToTheField()
{
    QVERIFY(start());
    auto* addDm = fixture_->window->findChild<QPushButton*>(QStringLiteral("addDmBtn"));
    auto* emptyAction = fixture_->window->findChild<QPushButton*>(QStringLiteral("emptyActionBtn"));
    // Checked before use, as a search by object name gives null when a button is renamed.
    QVERIFY(addDm && emptyAction);
    QLineEdit* field = fixture_->w.sideSearch;
    fixture_->server.setRoute("GET", kSearchPath, users({QStringLiteral("bob")}));

    // The empty-state button only focuses, keeping the text and the list.
    field->setText(QStringLiteral("bo"));
    QVERIFY(fixture_->settle());
    QVERIFY(fixture_->w.searchResults->isVisible());
    // The focus is taken away first, so that finding it on the field again proves the button put
    // it there.
    field->clearFocus();
    QTest::mouseClick(emptyAction, Qt::LeftButton);
    // Asks the window which widget holds its focus, which works even when the window is not the
    // active one on the desktop.
    QCOMPARE(fixture_->window->focusWidget(), field);
    QCOMPARE(field->text(), QStringLiteral("bo"));
    QVERIFY(fixture_->w.searchResults->isVisible());

    // "+" focuses, empties the field and hides the list.
    field->clearFocus();
    // Starts from the same state as the other button, with "bo" in the field and the list on show,
    // so the difference in outcome is due to the button.
    QTest::mouseClick(addDm, Qt::LeftButton);
    QCOMPARE(fixture_->window->focusWidget(), field);
    QCOMPARE(field->text(), QString());
    // Emptying the field sends no search, so no late reply is due that could bring the list back.
    QVERIFY(fixture_->w.searchResults->isHidden());
}

QTEST_MAIN(TestSearch)
#include "test_search.moc"
