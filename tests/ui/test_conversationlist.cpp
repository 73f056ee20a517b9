// The sidebar's conversation list in the window: rows from each reply,
// previews opened on this device, elision, and opening a chat by a click.
#include "chat/chatsession.h"
#include "tests/ui/chatwindowfixture.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {

// Checks the sidebar list from outside: a test emits the API object's signals with JSON it wrote
// itself, then reads the widgets that result. The app data and two key pairs are made once in
// initTestCase() and shared, while the window is new for each test and each data row. start()
// builds that window and has to succeed before rows() or anything else touches fixture_; cleanup()
// drops it again. rows() flattens the widgets into ListRow values, so a whole list is compared in
// one step.
const QString kMe = QStringLiteral("alice");
// Both values are passed to start() as the language. The language switch further down also counts
// on the two being 0 and 1.
constexpr int kEnglish = 1;
constexpr int kSwedish = 0;

struct ListRow
{
    QString peer; // item data
    QString name;
    QString badge;
    QString preview; // full text (the label shows it elided)
    QString time;
    // QCOMPARE on two lists needs this; all five fields count, and so does the order of the rows.
    bool operator==(const ListRow&) const = default;
};

} // namespace

// addColumn() and QFETCH carry the list in a QVariant. The macro specialises a Qt template, so it
// stands outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<ListRow>)

namespace QTest {
// Used for the message when a comparison fails, for example {bob|bob|BO|first|09:05}. Qt Test
// frees the result with delete[], hence qstrdup(). The five arguments go in by one arg() call, so
// a "%1" inside a preview is not replaced in turn.
template <> char* toString(const ListRow& row)
{
    return qstrdup(
        qPrintable(QStringLiteral("{%1|%2|%3|%4|%5}").arg(row.peer, row.name, row.badge, row.preview, row.time)));
}
} // namespace QTest

// What the items of a row are made of, resolved once the window exists.
enum class Preview { Plain, SealedForThisDevice, SealedForAnother };
// The data function runs before there is a window, so the device id to seal for is not known yet.
// A spec therefore only names the kind of preview, and rowsFromReply() builds the JSON.
struct ItemSpec
{
    // A QJsonValue rather than a string, so that a row can also give a number, or null to have no
    // peer inserted.
    QJsonValue peer;
    Preview preview = Preview::Plain;
    QString text;
    QString createdAt; // ISO 8601; empty for none
};
Q_DECLARE_METATYPE(QList<ItemSpec>)

class TestConversationList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each data row as well, even when the test stopped at a failed
    // check.
    void cleanup();

    void rowsFromReply_data();
    void rowsFromReply();
    void emptyReplyClearsTheList();
    void unchangedReplyKeepsTheRows();
    void longPreviewIsElided();
    void clickOpensTheChat();

private:
    bool start(int language = kEnglish);
    QList<ListRow> rows() const;

    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair otherKey_;
    KeyPair myKey_;
    // Declared last and so destroyed first: a window still open goes before the app data it ran
    // on.
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestConversationList::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    // The lists are written as plain items, a short way of writing them: who
    // wrote a preview is test_proof_service's and test_chathistory's concern.
    ChatSession::setProofCheckForTests(false);
    // The order of these two calls matters. The pair stored last is the one this device holds, so
    // swapping them would make the previews sealed for another device open and the others stay
    // locked.
    otherKey_ = storedKeyPair();
    myKey_ = storedKeyPair(); // stays in the key store: this device's pair
    QVERIFY(!otherKey_.publicBase64.isEmpty() && !myKey_.publicBase64.isEmpty());
}

void TestConversationList::cleanup() { fixture_.reset(); }

bool TestConversationList::start(int language)
{
    // cleanup() has already emptied the pointer, so the former window is gone before this one is
    // built.
    fixture_ = std::make_unique<SignedInWindow>();
    return fixture_->start(language, kMe, myKey_.publicBase64);
}

// Relies on every item having a row widget with the four named labels. The preview is taken from
// the tooltip, since the label's own text depends on the font and the width.
QList<ListRow> TestConversationList::rows() const
{
    QList<ListRow> list;
    QListWidget* dmList = fixture_->w.dmList;
    for (int i = 0; i < dmList->count(); ++i) {
        QListWidgetItem* item = dmList->item(i);
        QWidget* row = dmList->itemWidget(item);
        list.append({item->data(Qt::UserRole).toString(),
                     row->findChild<QLabel*>(QStringLiteral("conversationName"))->text(),
                     row->findChild<QLabel*>(QStringLiteral("conversationBadge"))->text(),
                     row->findChild<QLabel*>(QStringLiteral("conversationPreview"))->toolTip(),
                     row->findChild<QLabel*>(QStringLiteral("conversationTime"))->text()});
    }
    return list;
}

void TestConversationList::rowsFromReply_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QList<ItemSpec>>("items");
    QTest::addColumn<QList<ListRow>>("expected");

    // Local 09:05 is sent as UTC, so the expected "09:05" holds in any time zone only if the list
    // converts back: at UTC+2 the reply says 07:05Z. The day comes from fixedNow(), not from the
    // real clock.
    const QString today = QDateTime(fixedNow().date(), QTime(9, 5)).toUTC().toString(Qt::ISODate);
    // At UTC-8 this is written as 4 March, 02:00Z, yet the row must still say "3 Mar".
    const QString march3 = QDateTime(QDate(2024, 3, 3), QTime(18, 0)).toUTC().toString(Qt::ISODate);

    // Covers three forms of time: the hour for today, day and month for an older date, nothing
    // without createdAt. The month stays "Mar" with Swedish chosen, and a name of one letter gives
    // a badge of one letter.
    QTest::newRow("plain previews, times and initials")
        << kSwedish
        << QList<ItemSpec>{{QStringLiteral("Bob"), Preview::Plain, QStringLiteral("hej då"), today},
                           {QStringLiteral("Jo"), Preview::Plain, QStringLiteral("older"), march3},
                           {QStringLiteral("x"), Preview::Plain, QStringLiteral("no time"), QString()}}
        << QList<ListRow>{{"Bob", "Bob", "BO", "hej då", "09:05"},
                          {"Jo", "Jo", "JO", "older", "3 Mar"},
                          {"x", "x", "X", "no time", ""}};
    QTest::newRow("two items for one peer give two rows")
        << kEnglish
        << QList<ItemSpec>{{QStringLiteral("bob"), Preview::Plain, QStringLiteral("first"), today},
                           {QStringLiteral("bob"), Preview::Plain, QStringLiteral("second"), today}}
        << QList<ListRow>{{"bob", "bob", "BO", "first", "09:05"}, {"bob", "bob", "BO", "second", "09:05"}};
    // Trimming has to come before the rest: the item data, the name and the badge "CA" are all
    // expected without the spaces around "carol".
    QTest::newRow("unusable items are skipped, peer trimmed")
        << kEnglish
        << QList<ItemSpec>{{QJsonValue(42), Preview::Plain, QStringLiteral("number as peer"), QString()},
                           {QStringLiteral("   "), Preview::Plain, QStringLiteral("blank peer"), QString()},
                           {QJsonValue(), Preview::Plain, QStringLiteral("no peer"), QString()},
                           {QStringLiteral("  carol "), Preview::Plain, QStringLiteral("kept"), QString()}}
        << QList<ListRow>{{"carol", "carol", "CA", "kept", ""}};
    // The emoji takes two UTF-16 units, so this also shows that text beyond the basic plane
    // survives sealing and opening.
    QTest::newRow("sealed for this device opens")
        << kEnglish
        << QList<ItemSpec>{{QStringLiteral("bob"), Preview::SealedForThisDevice, QStringLiteral("Hej 👋"), today}}
        << QList<ListRow>{{"bob", "bob", "BO", "Hej 👋", "09:05"}};
    QTest::newRow("sealed for another device, English")
        << kEnglish
        << QList<ItemSpec>{{QStringLiteral("bob"), Preview::SealedForAnother, QStringLiteral("secret"), today}}
        << QList<ListRow>{{"bob", "bob", "BO", "🔒 Encrypted message", "09:05"}};
    QTest::newRow("sealed for another device, Swedish")
        << kSwedish
        << QList<ItemSpec>{{QStringLiteral("bob"), Preview::SealedForAnother, QStringLiteral("secret"), today}}
        << QList<ListRow>{{"bob", "bob", "BO", "🔒 Krypterat meddelande", "09:05"}};
}

void TestConversationList::rowsFromReply()
{
    QFETCH(int, language);
    QFETCH(QList<ItemSpec>, items);
    QFETCH(QList<ListRow>, expected);

    QVERIFY(start(language));
    // Read only after start(), because the sealed item must name the device id of this very
    // window.
    const QString thisDevice = fixture_->w.api->deviceId();
    QJsonArray reply;
    for (const ItemSpec& spec : items) {
        QJsonObject item;
        switch (spec.preview) {
        case Preview::Plain:
            item = plainItem(QStringLiteral("bob"), spec.text);
            break;
        case Preview::SealedForThisDevice:
            item = sealedItem(QStringLiteral("bob"), spec.text, {deviceEntry(thisDevice, myKey_.publicBase64)}, {});
            break;
        case Preview::SealedForAnother:
            item = sealedItem(QStringLiteral("bob"), spec.text, {deviceEntry("bob-phone", otherKey_.publicBase64)}, {});
            break;
        }
        // Inserted after the item is built, so the spec's value wins over one set there; null
        // leaves the item as it was.
        if (!spec.peer.isUndefined() && !spec.peer.isNull())
            item.insert(QStringLiteral("peer"), spec.peer);
        if (!spec.createdAt.isEmpty())
            item.insert(QStringLiteral("createdAt"), spec.createdAt);
        reply.append(item);
    }
    // Put first in every reply: an entry that is no object must be skipped without a row and
    // without stopping the items after it.
    reply.insert(0, QStringLiteral("not an object"));

    // The rows are read straight after this, with no event loop between, so the list has to be
    // filled within the emit.
    emit fixture_->w.api->conversationsLoaded(reply);
    QCOMPARE(rows(), expected);
}

void TestConversationList::emptyReplyClearsTheList()
{
    QVERIFY(start());
    emit fixture_->w.api->conversationsLoaded({QJsonObject{{"peer", "bob"}, {"text", "hi"}}});
    // Makes sure there is a row to lose; otherwise the zero at the end would prove nothing.
    QCOMPARE(fixture_->w.dmList->count(), 1);
    // A failed request keeps the rows; an empty answer clears them.
    emit fixture_->w.api->conversationsFailed(0, QStringLiteral("offline"));
    QCOMPARE(fixture_->w.dmList->count(), 1);
    emit fixture_->w.api->conversationsLoaded({});
    QCOMPARE(fixture_->w.dmList->count(), 0);
}

void TestConversationList::unchangedReplyKeepsTheRows()
{
    QVERIFY(start());
    const QJsonArray reply{QJsonObject{{"peer", "bob"}, {"text", "hi"}}};
    emit fixture_->w.api->conversationsLoaded(reply);
    // The widget's address stands for the row's identity: the same pointer after a reply means
    // that the row was not rebuilt.
    QWidget* row = fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(0));
    emit fixture_->w.api->conversationsLoaded(reply);
    QCOMPARE(fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(0)), row);
    // A changed item builds its row again.
    emit fixture_->w.api->conversationsLoaded({QJsonObject{{"peer", "bob"}, {"text", "hi again"}}});
    QVERIFY(fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(0)) != row);

    // The other language builds again only the rows whose texts follow it.
    const QJsonArray withLocked{QJsonObject{{"peer", "bob"}, {"text", "hi again"}},
                                QJsonObject{{"peer", "carol"}, {"encrypted", true}, {"text", "x"}, {"iv", "y"}}};
    emit fixture_->w.api->conversationsLoaded(withLocked);
    // Fetched again, as the changed text has replaced the widget that was held before.
    row = fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(0));
    QWidget* locked = fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(1));
    const QString lockedBefore = rows().at(1).preview;
    // Flips between 0 and 1: start() chose 1, so this selects 0. The same reply then follows,
    // which leaves the language as the only difference.
    fixture_->w.langCombo->setCurrentIndex(1 - fixture_->w.langCombo->currentIndex());
    emit fixture_->w.api->conversationsLoaded(withLocked);
    QCOMPARE(fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(0)), row);
    QVERIFY(fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(1)) != locked);
    // A new widget alone would not be enough; its text must have changed with the language too.
    QVERIFY(rows().at(1).preview != lockedBefore);
}

void TestConversationList::longPreviewIsElided()
{
    QVERIFY(start());
    const QString longName = QStringLiteral("a_rather_long_user_name_that_is_not_cut");
    const QString longText = QStringLiteral("This preview is far too long to fit into the sidebar row as it stands");
    emit fixture_->w.api->conversationsLoaded({QJsonObject{{"peer", longName}, {"text", longText}}});

    QWidget* row = fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(0));
    auto* preview = row->findChild<QLabel*>(QStringLiteral("conversationPreview"));
    QVERIFY(preview->text() != longText);
    QVERIFY(preview->text().endsWith(QChar(0x2026)));
    // Without its last character, the ellipsis, the shown text must be the beginning of the full
    // one, so it is cut at the end and nowhere else.
    QVERIFY(longText.startsWith(preview->text().chopped(1)));
    // Measured with the label's own font, so the limit of 140 pixels holds whichever font the
    // machine has.
    QVERIFY(preview->fontMetrics().horizontalAdvance(preview->text()) <= 140);
    QCOMPARE(preview->toolTip(), longText);
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("conversationName"))->text(), longName);
}

void TestConversationList::clickOpensTheChat()
{
    QVERIFY(start());
    emit fixture_->w.api->conversationsLoaded(
        {QJsonObject{{"peer", "bob"}, {"text", "hi"}}, QJsonObject{{"peer", "Carol"}, {"text", "hello"}}});
    QCOMPARE(fixture_->w.centerStack->currentWidget(), fixture_->w.emptyState);

    // The second row is clicked, so a window that simply opened the first would fail. The capital
    // in "Carol" must also survive into the title, the state and the request paths.
    fixture_->clickItem(fixture_->w.dmList, 1);
    QCOMPARE(fixture_->w.centerStack->currentWidget(), fixture_->w.chatPage);
    QCOMPARE(fixture_->w.centerTitle->text(), QStringLiteral("Carol"));
    QCOMPARE(fixture_->window->state().currentPeer, QStringLiteral("Carol"));
    // Of the chat's calls, the key list to compare with the devices known for
    // Carol and the history (the rows asked for the pictures).
    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("GET /api/chat/")),
             (QStringList{QStringLiteral("GET /api/chat/public-key/Carol"),
                          QStringLiteral("GET /api/chat/history/Carol?limit=50")}));

    // The open conversation clicked again asks for its history again.
    QVERIFY(fixture_->settle());
    fixture_->clickItem(fixture_->w.dmList, 1);
    // One history request for each click; the longer prefix leaves the key request out of the
    // count.
    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("GET /api/chat/history/")).size(), 2);

    // A refresh that moves the open conversation's row keeps it highlighted.
    emit fixture_->w.api->conversationsLoaded({QJsonObject{{"peer", "dave"}, {"text", "new"}},
                                               QJsonObject{{"peer", "bob"}, {"text", "hi"}},
                                               QJsonObject{{"peer", "Carol"}, {"text", "hello again"}}});
    QCOMPARE(fixture_->w.dmList->selectedItems().size(), 1);
    // Carol has moved from row 1 to row 2 and bob now stands at 1, so a selection kept by row
    // number would give the wrong peer.
    QCOMPARE(fixture_->w.dmList->selectedItems().first()->data(Qt::UserRole).toString(), QStringLiteral("Carol"));
}

// Widgets need the QApplication that this main creates. The moc file is included because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestConversationList)
#include "test_conversationlist.moc"
