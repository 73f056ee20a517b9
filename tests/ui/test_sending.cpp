// Sending from the window against the HTTP fixture: what starts a send, the
// envelope that is posted, every failure, and replies that arrive late.
#include "chat/messagelimit.h"
#include "tests/ui/chatwindowfixture.h"
#include "ui/chat/notsentbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {

// The account every test signs in as. start() hands it to the fixture, and the echoed history in
// whatStartsASend() uses it as the sender so that the message counts as an own one.
const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
// Language indexes as start() passes them to the fixture. failureKeepsTheInput() also compares
// with kEnglish to choose the expected "Not sent" prefix.
constexpr int kEnglish = 1;
constexpr int kSwedish = 0;
// These two paths with a name in them are bob's. A test that opens another conversation has to
// route that person's keys itself, as switchingConversationStillSendsToThePeer() does for carol.
const QByteArray kKeysPath = "/api/chat/public-key/bob";
const QByteArray kSendPath = "/api/chat/send";
const QByteArray kHistoryPath = "/api/chat/history/bob";

// Typed: the input is typed key by key, each new line with Shift+Return, then Return.
enum class Trigger { Button, Return, ShiftReturn, CtrlReturn, KeypadEnter, KeypadShiftEnter, KeypadCtrlEnter, Typed };

// The answer start() gives to a posted message. A test that needs another one sets the route again
// after start(), since start() would overwrite an earlier setting.
FakeHttpServer::Reply okJson() { return FakeHttpServer::Reply::json(200, QByteArray("{}")); }

} // namespace

// Lets Trigger be the type of a column in a data table. The macro specialises a Qt template, so it
// has to stand at global scope, outside the unnamed namespace, and after the enum is complete.
Q_DECLARE_METATYPE(Trigger)

class TestSending : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void whatStartsASend_data();
    void whatStartsASend();
    void postedEnvelope_data();
    void postedEnvelope();
    void failureKeepsTheInput_data();
    void failureKeepsTheInput();
    void limitBeforeSending_data();
    void limitBeforeSending();
    void twoClicksBeforeTheKeysPostOnce();
    void switchingConversationStillSendsToThePeer();
    void draftsBelongToTheirConversations();
    void sentAfterASwitchLeavesTheOtherField();

private:
    bool start(int language = kEnglish, bool listThisDevice = true, const QJsonArray& otherOwnDevices = {});
    void routeKeys(const QJsonArray& keys, const QString& accountKey = QString());
    QString thisDevice() const { return fixture_->w.api->deviceId(); }
    QJsonObject bobDevices() const;

    // Declared before fixture_, so it is destroyed after it: members go in reverse order, and a
    // window still alive at the end keeps its data directory until it is gone.
    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair phoneKey_;  // bob's phone
    KeyPair laptopKey_; // bob's laptop
    KeyPair myKey_;
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestSending::initTestCase()
{
    // Comes before the first key pair, so that the pairs are stored in the isolated data and not
    // in the real user's.
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    // The order of these three calls matters: the pair left in the store at the end is the one the
    // window uses, so myKey_ has to be made last. A further storedKeyPair() call after it would
    // leave the window and myKey_ with different keys.
    phoneKey_ = storedKeyPair();
    laptopKey_ = storedKeyPair();
    myKey_ = storedKeyPair(); // stays in the key store: this device's pair
    // An empty key is caught here, once. Otherwise it would show up much later, as copies that
    // cannot be opened in one test after another.
    QVERIFY(!phoneKey_.publicBase64.isEmpty() && !laptopKey_.publicBase64.isEmpty() && !myKey_.publicBase64.isEmpty());
}

// Runs after each test function and, for those with a table, after each row, so a row starts
// without a window and without the previous row's preference.
void TestSending::cleanup()
{
    // The window goes first, so nothing it does while closing can write the preference after it
    // has been removed.
    fixture_.reset();
    // whatStartsASend() switches this off in half of its combined rows, and the setting outlives
    // the window. Left in place, it would make a plain Return add a new line in
    // sentAfterASwitchLeavesTheOtherField().
    QSettings().remove(Preferences::keyOf(Preferences::Switch::SendWithEnter));
}

// Signs in, sets the default routes and opens bob's conversation. False means that the fixture
// could not be brought up, so callers wrap it in QVERIFY. Routes for the keys are left to the
// test, which must add them after this call because the server belongs to the fixture made here.
bool TestSending::start(int language, bool listThisDevice, const QJsonArray& otherOwnDevices)
{
    // Relies on cleanup() having reset the pointer: the new object is built before the old one is
    // released, so two windows would otherwise exist side by side for a moment.
    fixture_ = std::make_unique<SignedInWindow>();
    if (!fixture_->start(language, kMe, myKey_.publicBase64, listThisDevice, otherOwnDevices))
        return false;
    // Both routes are in place before the conversation is opened, so a history request made by
    // opening it gets an empty list instead of an unrouted answer.
    fixture_->server.setRoute("POST", kSendPath, okJson());
    fixture_->server.setRoute("GET", kHistoryPath, FakeHttpServer::Reply::json(200, QByteArray("[]")));
    if (!fixture_->openChat(kPeer))
        return false;
    // Forgets what signing in and opening the conversation requested, in both records. The tests
    // compare whole request lists, some with an empty one, so a leftover entry would fail them.
    fixture_->requests.clear();
    fixture_->server.clearRequests();
    return true;
}

// Sets what the service answers about bob's keys: the device list as given, and the account-level
// "publicKey" field only when accountKey is not empty. The order of the list is kept, which
// postedEnvelope() depends on. Needs a fixture, so call it after start().
void TestSending::routeKeys(const QJsonArray& keys, const QString& accountKey)
{
    QJsonObject answer{{QStringLiteral("keys"), keys}};
    if (!accountKey.isEmpty())
        answer.insert(QStringLiteral("publicKey"), accountKey);
    fixture_->server.setRoute("GET", kKeysPath, FakeHttpServer::Reply::json(200, QJsonDocument(answer)));
}

void TestSending::whatStartsASend_data()
{
    // The order of the columns is the order in which values are streamed below. The row helper
    // fills this first one itself, so the rows in the loop give the other four.
    QTest::addColumn<bool>("sendWithEnter");
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("sent"); // empty: nothing is sent
    QTest::addColumn<QString>("kept"); // the field while the keys are on their way, or when nothing is sent

    // White space at both ends and single spaces inside show that trimming touches the ends alone.
    // The emoji and the dash show that text beyond ASCII survives encryption and the way back.
    const QString typed = QStringLiteral("  Hej Bob 👋 — 1 \t");
    const QString trimmed = QStringLiteral("Hej Bob 👋 — 1");
    const QString twoLines = QStringLiteral("line one\nline two");
    // The new line is expected at the very end, after the trailing tab, so setText() has to leave
    // the cursor behind the text.
    const QString newLine = typed + QLatin1Char('\n');
    for (const bool withEnter : {true, false}) {
        // Returns the row so that the caller can go on streaming. The suffix keeps names apart
        // between the two passes: eight rows run twice, giving sixteen, and the three added after
        // the loop make nineteen.
        const auto row = [withEnter](const char* name) -> QTestData& {
            return QTest::addRow("%s, send with Enter %s", name, withEnter ? "on" : "off") << withEnter;
        };
        row("send button, text trimmed") << Trigger::Button << typed << trimmed << typed;
        // Plain Return depends on the preference. On: the trimmed text goes. Off: nothing is sent
        // and the field ends in "\t\n", the typed text plus the new line.
        row("Return") << Trigger::Return << typed << (withEnter ? trimmed : QString()) << (withEnter ? typed : newLine);
        row("Shift+Return") << Trigger::ShiftReturn << typed << QString() << newLine;
        row("Ctrl+Return") << Trigger::CtrlReturn << typed << trimmed << typed;
        row("keypad Shift+Enter") << Trigger::KeypadShiftEnter << typed << QString() << newLine;
        // The keypad's Enter is not a second Return. With the preference on it does nothing at
        // all, neither sending nor breaking the line; with it off it adds a new line.
        row("keypad Enter") << Trigger::KeypadEnter << typed << QString() << (withEnter ? typed : newLine);
        // Unlike Ctrl+Return, which sends in both passes, the keypad combination sends only with
        // the preference off. With it on, the field stays as it was.
        row("keypad Ctrl+Enter") << Trigger::KeypadCtrlEnter << typed << (withEnter ? QString() : trimmed) << typed;
        row("blank input, button") << Trigger::Button << QStringLiteral("   ") << QString() << QStringLiteral("   ");
    }
    // Given for the preference on alone, because Typed ends with a plain Return, which would add a
    // third line instead of sending if it were off.
    QTest::newRow("two lines typed") << true << Trigger::Typed << twoLines << twoLines << twoLines;
    QTest::newRow("blank input, Return") << true << Trigger::Return << QStringLiteral(" \t ") << QString()
                                         << QStringLiteral(" \t ");
    QTest::newRow("blank input, Ctrl+Return, send with Enter off")
        << false << Trigger::CtrlReturn << QStringLiteral(" \t ") << QString() << QStringLiteral(" \t ");
}

void TestSending::whatStartsASend()
{
    QFETCH(bool, sendWithEnter);
    QFETCH(Trigger, trigger);
    QFETCH(QString, input);
    QFETCH(QString, sent);
    QFETCH(QString, kept);

    QVERIFY(start());
    // Set on the window that is already open, so the key handling has to follow a change made
    // while it runs.
    fixture_->window->preferences().set(Preferences::Switch::SendWithEnter, sendWithEnter);
    routeKeys({deviceEntry(QStringLiteral("bob-phone"), phoneKey_.publicBase64)});
    // The service lists what it stored; here it echoes every posted message back in the history.
    FakeHttpServer& server = fixture_->server;
    // The lambda holds a reference to the fixture's server, which is also the sender. The
    // connection therefore ends when cleanup() destroys the server, and the reference cannot be
    // used after that.
    connect(&server, &FakeHttpServer::requestReceived, this, [&server](int index) {
        const FakeHttpServer::Request request = server.requests().at(index);
        if (request.path() != kSendPath)
            return;
        // The history route is replaced as soon as the post is received, before the window can
        // have its answer. The reload that follows the answer thus finds the message. The device
        // copies stay in the object, which is what lets this device open its own one.
        QJsonObject stored = request.json().object();
        stored.insert(QStringLiteral("from"), kMe);
        // The post carries this flag as the number 1, as postedEnvelope() checks; the history
        // gives it as true.
        stored.insert(QStringLiteral("encrypted"), true);
        server.setRoute("GET", kHistoryPath, FakeHttpServer::Reply::json(200, QJsonDocument(QJsonArray{stored})));
    });

    MessageField* msgInput = fixture_->w.msgInput;
    // Typed starts from an empty field, since the loop below uses emptiness to recognise the first
    // line.
    msgInput->setText(trigger == Trigger::Typed ? QString() : input);
    switch (trigger) {
    case Trigger::Button:
        QTest::mouseClick(fixture_->w.sendButton, Qt::LeftButton);
        break;
    case Trigger::Return:
        QTest::keyClick(msgInput, Qt::Key_Return);
        break;
    case Trigger::ShiftReturn:
        QTest::keyClick(msgInput, Qt::Key_Return, Qt::ShiftModifier);
        break;
    case Trigger::CtrlReturn:
        QTest::keyClick(msgInput, Qt::Key_Return, Qt::ControlModifier);
        break;
    // A real keypad reports Key_Enter together with the keypad modifier, where the main key
    // reports Key_Return. Both parts are needed for the window to see a keypad press.
    case Trigger::KeypadCtrlEnter:
        QTest::keyClick(msgInput, Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier);
        break;
    case Trigger::KeypadEnter:
        QTest::keyClick(msgInput, Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case Trigger::KeypadShiftEnter:
        QTest::keyClick(msgInput, Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
        break;
    case Trigger::Typed:
        // For "line one\nline two" the first pass finds the field empty and types at once; the
        // second finds text and presses Shift+Return before typing. An input for this trigger must
        // not begin with an empty line, as its break would be skipped.
        for (const QString& line : input.split(QLatin1Char('\n'))) {
            if (!msgInput->text().isEmpty())
                QTest::keyClick(msgInput, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(msgInput, line);
        }
        QTest::keyClick(msgInput, Qt::Key_Return);
        break;
    }
    // Checked before settle(), so the lookup of bob's keys has to start within the click or key
    // press itself. Rows that send nothing must not even ask for keys.
    const QStringList keyRequests = fixture_->requests.requestsTo(QStringLiteral("GET /api/chat/public-key/"));
    QCOMPARE(keyRequests, sent.isEmpty() ? QStringList() : QStringList{QStringLiteral("GET /api/chat/public-key/bob")});
    // The text counts as pending from the key press until the service has answered; the same value
    // is checked to be empty after settle().
    QCOMPARE(fixture_->window->state().pendingText, sent);
    // A send empties the field at once (the outbox has the text, shown as
    // pending); anything else leaves it as it was. Editable either way.
    QCOMPARE(msgInput->text(), sent.isEmpty() ? kept : QString());
    QVERIFY(msgInput->isEnabled() && !msgInput->isReadOnly());
    QVERIFY(fixture_->settle());

    const QList<QJsonObject> posted = fixture_->postedTo(kSendPath);
    // The whole request list must be empty here, not just the posts: a blank message may cause
    // neither a key lookup nor a history reload.
    if (sent.isEmpty()) {
        QVERIFY(posted.isEmpty());
        QCOMPARE(fixture_->requests.requests(), QStringList());
        QCOMPARE(msgInput->text(), kept);
        return;
    }
    QCOMPARE(posted.size(), 1);
    // Opened with the private key of bob's phone, so this proves both that the copy is meant for
    // that device and that the text was trimmed before it was encrypted.
    QCOMPARE(
        openCopy(posted.first(), QStringLiteral("recipientKeys"), QStringLiteral("bob-phone"), phoneKey_.privateBase64),
        sent);
    QVERIFY(fixture_->boxes.shown().isEmpty());
    QCOMPARE(fixture_->window->state().pendingText, QString());
    // After the service has it: the field is empty and the history reload shows it as an own bubble.
    QCOMPARE(msgInput->text(), QString());
    // The exact list in order: keys, then the post, then one reload of the history. A repeated or
    // additional request fails the row.
    QCOMPARE(fixture_->requests.requests(),
             (QStringList{QStringLiteral("GET /api/chat/public-key/bob"), QStringLiteral("POST /api/chat/send"),
                          QStringLiteral("GET /api/chat/history/bob")}));
    HistoryView* messages = fixture_->w.messageList;
    // The single message in the history gives two rows in the view, and its bubble is the second,
    // at index 1.
    QCOMPARE(messages->count(), 2);
    QVERIFY(messages->rows().rowAt(1).message.entry.mine);
    QCOMPARE(messages->rows().index(1).data().toString(), sent);
}

void TestSending::postedEnvelope_data()
{
    QTest::addColumn<QJsonArray>("keys");
    QTest::addColumn<bool>("accountKey");
    QTest::addColumn<bool>("listThisDevice");
    QTest::addColumn<QStringList>("recipients");
    // The own devices with a copy; "this" stands for this device's id.
    QTest::addColumn<QStringList>("senders");

    // The keys can be used in a data function because Qt Test runs initTestCase() before it. The
    // fixture cannot: it does not exist until the test body calls start().
    const QJsonArray both{deviceEntry(QStringLiteral("bob-phone"), phoneKey_.publicBase64),
                          deviceEntry(QStringLiteral("bob-laptop"), laptopKey_.publicBase64)};
    // The same two devices swapped. A posted list that was sorted, or built in some fixed order,
    // would pass one of the first two rows and fail the other.
    const QJsonArray reversed{both.at(1), both.at(0)};
    const QJsonArray phone{both.at(0)};

    // The account's other device comes first in its list, this device after it.
    const QStringList everyOwn{"alice-phone", "this"};
    QTest::newRow("two devices in the service's order")
        << both << false << true << QStringList{"bob-phone", "bob-laptop"} << everyOwn;
    QTest::newRow("two devices, other order")
        << reversed << false << true << QStringList{"bob-laptop", "bob-phone"} << everyOwn;
    // With an empty device list the account-level key stands in as a single recipient named
    // "legacy". In the next row both kinds are given, and no "legacy" entry may appear beside
    // bob-phone.
    QTest::newRow("only an account-level key") << QJsonArray() << true << true << QStringList{"legacy"} << everyOwn;
    QTest::newRow("device keys win over the account key")
        << phone << true << true << QStringList{"bob-phone"} << everyOwn;
    // Not listed yet (its registration on the way): still a copy, with its own key.
    QTest::newRow("this device not listed for the account")
        << phone << false << false << QStringList{"bob-phone"} << everyOwn;
}

void TestSending::postedEnvelope()
{
    QFETCH(QJsonArray, keys);
    QFETCH(bool, accountKey);
    QFETCH(bool, listThisDevice);
    QFETCH(QStringList, recipients);
    QFETCH(QStringList, senders);

    // Another device of the same account comes first in the list; every own device gets a sender copy.
    QVERIFY(start(kEnglish, listThisDevice, {deviceEntry(QStringLiteral("alice-phone"), laptopKey_.publicBase64)}));
    // Possible only now, since the device id comes from the running fixture. The call replaces
    // parts of strings too, so no other expected id may contain "this".
    senders.replaceInStrings(QStringLiteral("this"), thisDevice());
    // The account-level key is the laptop's, so that the "legacy" copy can be opened here.
    routeKeys(keys, accountKey ? laptopKey_.publicBase64 : QString());
    fixture_->w.msgInput->setText(QStringLiteral("sealed"));
    QTest::mouseClick(fixture_->w.sendButton, Qt::LeftButton);
    QVERIFY(fixture_->settle());

    const QList<QJsonObject> posted = fixture_->postedTo(kSendPath);
    QCOMPARE(posted.size(), 1);
    const QJsonObject body = posted.first();
    QCOMPARE(body.value("to").toString(), kPeer);
    // The single-key fields must be present as empty strings. Comparing whole JSON values makes a
    // missing field or a null fail, which toString() would let through as an empty string.
    QCOMPARE(body.value("encryptedKey"), QJsonValue(QString()));
    QCOMPARE(body.value("senderEncryptedKey"), QJsonValue(QString()));
    QCOMPARE(body.value("algorithm").toString(), QStringLiteral("AES-GCM"));
    // Compared as a JSON number, so a posted true would not match.
    QCOMPARE(body.value("encrypted"), QJsonValue(1));
    // The plain text must not be readable in the field that carries the message.
    QVERIFY(!body.value("text").toString().contains(QStringLiteral("sealed")));

    // Ids and order are compared together: a missing, doubled or moved device fails here, before
    // any copy is opened.
    QCOMPARE(deviceIds(body.value("recipientKeys").toArray()), recipients);
    for (const QString& device : recipients) {
        // Whatever is not bob-phone is opened with the laptop's key. That covers bob-laptop and
        // also "legacy", whose account key is the laptop's public half.
        const QString key = device == QLatin1String("bob-phone") ? phoneKey_.privateBase64 : laptopKey_.privateBase64;
        QCOMPARE(openCopy(body, QStringLiteral("recipientKeys"), device, key), QStringLiteral("sealed"));
    }
    QCOMPARE(deviceIds(body.value("senderKeys").toArray()), senders);
    // The sender's own copy has to open with the key pair in this device's store, or the user
    // could not read the message back from the history.
    QCOMPARE(openCopy(body, QStringLiteral("senderKeys"), thisDevice(), myKey_.privateBase64),
             QStringLiteral("sealed"));
    // The other own device has the bob-laptop key pair in this fixture.
    QCOMPARE(openCopy(body, QStringLiteral("senderKeys"), QStringLiteral("alice-phone"), laptopKey_.privateBase64),
             QStringLiteral("sealed"));
}

void TestSending::failureKeepsTheInput_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("keysStatus");
    QTest::addColumn<QByteArray>("keysBody");
    QTest::addColumn<int>("sendStatus");
    QTest::addColumn<QByteArray>("sendBody");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("posts");
    QTest::addColumn<bool>("edit"); // refused as it is: "Edit" instead of "Retry"

    // "@" is not in the Base64 alphabet, so this entry has a device id but no usable key.
    const QByteArray badKey = R"({"keys":[{"deviceId":"bob-phone","publicKeyBase64":"@@@@"}]})";
    // The envelope's own text for that key, as the crypto layer words it.
    const ChatCrypto::EncryptedMessage failed = ChatCrypto::encryptForDevices(
        QStringLiteral("x"), QJsonDocument::fromJson(badKey).object().value(QStringLiteral("keys")).toArray(), {});
    // The rows below build their warning from this error, so it has to exist. A failed check
    // leaves the function before a row is added.
    QVERIFY(!failed.ok && !failed.error.isEmpty());

    // The last two values follow the kind of failure. Where the service refuses with 404, 403 or
    // 400, editing is expected; where both statuses are 200 and the keys are missing or broken, a
    // retry is. A post is counted only when the keys were usable, so the send reply in the rows
    // with 0 is not reached.
    QTest::newRow("key request refused") << kEnglish << 404 << QByteArray(R"({"error":"Lookup failed"})") << 200
                                         << QByteArray("{}") << QStringLiteral("The service said: “Lookup failed”") << 0
                                         << true;
    QTest::newRow("no keys at all, English")
        << kEnglish << 200 << QByteArray(R"({"keys":[]})") << 200 << QByteArray("{}")
        << QStringLiteral("Recipient has no registered keys.") << 0 << false;
    // Here the account-level key is present but empty, which has to count the same as the missing
    // field in the row above.
    QTest::newRow("no keys at all, Swedish")
        << kSwedish << 200 << QByteArray(R"({"keys":[],"publicKey":""})") << 200 << QByteArray("{}")
        << QStringLiteral("Mottagaren har inga registrerade nycklar.") << 0 << false;
    QTest::newRow("recipient key does not decode")
        << kEnglish << 200 << badKey << 200 << QByteArray("{}") << QStringLiteral("Encryption failed: ") + failed.error
        << 0 << false;
    QTest::newRow("recipient key does not decode, Swedish")
        << kSwedish << 200 << badKey << 200 << QByteArray("{}")
        << QStringLiteral("Kryptering misslyckades: ") + failed.error << 0 << false;
    // Assembled as text around the real key: the raw string ends inside the opened value, and the
    // last piece closes value, object and list. Base64 is plain ASCII, so toLatin1() loses
    // nothing.
    const QByteArray goodKeys =
        QByteArray(R"({"keys":[{"deviceId":"d","publicKeyBase64":")") + phoneKey_.publicBase64.toLatin1() + "\"}]}";
    // The service's own words: quoted when not known, in the window's language when known.
    QTest::newRow("service rejects the message")
        << kEnglish << 200 << goodKeys << 403 << QByteArray(R"({"message":"Not allowed"})")
        << QStringLiteral("The service said: “Not allowed”") << 1 << true;
    QTest::newRow("service rejects the message, Swedish")
        << kSwedish << 200 << goodKeys << 403 << QByteArray(R"({"message":"Not allowed"})")
        << QStringLiteral("Tjänsten svarade: ”Not allowed”") << 1 << true;
    QTest::newRow("too large for the service, Swedish")
        << kSwedish << 200 << goodKeys << 400 << QByteArray(R"({"message":"text is larger than 64 KiB."})")
        << QStringLiteral("Meddelandet är större än tjänsten tar emot.") << 1 << true;
}

void TestSending::failureKeepsTheInput()
{
    QFETCH(int, language);
    QFETCH(int, keysStatus);
    QFETCH(QByteArray, keysBody);
    QFETCH(int, sendStatus);
    QFETCH(QByteArray, sendBody);
    QFETCH(QString, warning);
    QFETCH(int, posts);
    QFETCH(bool, edit);

    QVERIFY(start(language));
    // Both routes are set after start(), which has put its own answer on the send path.
    fixture_->server.setRoute("GET", kKeysPath, FakeHttpServer::Reply::json(keysStatus, keysBody));
    fixture_->server.setRoute("POST", kSendPath, FakeHttpServer::Reply::json(sendStatus, sendBody));
    fixture_->w.msgInput->setText(QStringLiteral("keep me"));
    QTest::mouseClick(fixture_->w.sendButton, Qt::LeftButton);
    QVERIFY(fixture_->settle());

    // No dialog: the message stays in the conversation, "Not sent" with the
    // reason, to retry or delete; the field is free for the next.
    QVERIFY(fixture_->boxes.shown().isEmpty());
    auto* notSent = fixture_->window->findChild<NotSentBar*>(QStringLiteral("notSentBar"));
    QVERIFY(notSent && notSent->isVisible());
    QCOMPARE(notSent->notSentText->text(),
             (language == kEnglish ? QStringLiteral("Not sent: ") : QStringLiteral("Inte skickat: ")) + warning);
    QCOMPARE(fixture_->postedTo(kSendPath).size(), posts);
    QCOMPARE(fixture_->w.msgInput->text(), QString());
    // Pending covers a message on its way. A failed one is no longer pending, yet the outbox still
    // holds it, which the next check counts.
    QCOMPARE(fixture_->window->state().pendingText, QString());
    QCOMPARE(fixture_->window->chatSession().outbox().all().size(), 1);
    // The history is reloaded after a success; a failure leaves nothing new to fetch.
    QVERIFY(fixture_->requests.requestsTo(QStringLiteral("GET /api/chat/history/")).isEmpty());

    // What a retry cannot mend is offered for editing: the text back in the field, the message gone.
    QCOMPARE(notSent->retryButton->isVisible(), !edit);
    QCOMPARE(notSent->editButton->isVisible(), edit);
    if (!edit)
        return;
    // Text typed after the failure must survive the edit. The returned message goes above it on a
    // line of its own, giving "keep me\ntyped since".
    fixture_->w.msgInput->setText(QStringLiteral("typed since"));
    QTest::mouseClick(notSent->editButton, Qt::LeftButton);
    QCOMPARE(fixture_->w.msgInput->text(), QStringLiteral("keep me\ntyped since"));
    QVERIFY(fixture_->window->chatSession().outbox().all().isEmpty());
    QVERIFY(!notSent->isVisible());
    // Taking the message back for editing must not post it again, so the count from before the
    // click still holds.
    QCOMPARE(fixture_->postedTo(kSendPath).size(), posts);
}

void TestSending::limitBeforeSending_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("warning"); // empty: sent

    const QString emoji = QStringLiteral("😀");
    // The filler is a letter and not a space, so trimming cannot shorten it below the length being
    // tested.
    QTest::newRow("at the limit: sent") << kEnglish << QString(MessageLimit::kMaxCharacters, QLatin1Char('a'))
                                        << QString();
    // Counted as characters: 5001 emoji are 10002 UTF-16 units and go.
    QTest::newRow("emoji counted as characters: sent") << kEnglish << emoji.repeated(5001) << QString();
    QTest::newRow("one over, English")
        << kEnglish << QString(MessageLimit::kMaxCharacters + 1, QLatin1Char('a'))
        << QStringLiteral("The message is too long: at most 10,000 characters can be sent, this one has 10,001. "
                          "The text stays in the field.");
    // 12000 emoji are 24000 UTF-16 units, and the warning has to name 12000. Swedish groups the
    // digits with a no-break space, where English uses a comma.
    QTest::newRow("emoji over, Swedish")
        << kSwedish << emoji.repeated(12000)
        << QStringLiteral("Meddelandet är för långt: högst 10\u00a0000 tecken går att skicka, det här har 12\u00a0000. "
                          "Texten finns kvar i fältet.");
}

void TestSending::limitBeforeSending()
{
    QFETCH(int, language);
    QFETCH(QString, input);
    QFETCH(QString, warning);

    QVERIFY(start(language));
    routeKeys({deviceEntry(QStringLiteral("bob-phone"), phoneKey_.publicBase64)});
    fixture_->w.msgInput->setText(input);
    QTest::mouseClick(fixture_->w.sendButton, Qt::LeftButton);
    QVERIFY(fixture_->settle());
    if (warning.isEmpty()) {
        QVERIFY(fixture_->boxes.shown().isEmpty());
        QCOMPARE(fixture_->postedTo(kSendPath).size(), 1);
        return;
    }
    // A message over the limit is stopped before it reaches the outbox. So there is a dialog here
    // instead of the "Not sent" bar, the field keeps the full text, and not even bob's keys are
    // requested.
    QCOMPARE(fixture_->boxes.shown().size(), 1);
    QCOMPARE(fixture_->boxes.shown().first().text, warning);
    QCOMPARE(fixture_->w.msgInput->text(), input);
    QVERIFY(fixture_->window->chatSession().outbox().all().isEmpty());
    QCOMPARE(fixture_->requests.requests(), QStringList());
}

void TestSending::twoClicksBeforeTheKeysPostOnce()
{
    QVERIFY(start());
    routeKeys({deviceEntry(QStringLiteral("bob-phone"), phoneKey_.publicBase64)});
    fixture_->w.msgInput->setText(QStringLiteral("first"));
    QTest::mouseClick(fixture_->w.sendButton, Qt::LeftButton);
    // Possible at once because the first click has already emptied the field. Nothing waits for
    // the first message in between; settle() comes after both clicks.
    fixture_->w.msgInput->setText(QStringLiteral("second"));
    QTest::mouseClick(fixture_->w.sendButton, Qt::LeftButton);
    QVERIFY(fixture_->settle());

    // Both go, each once and in the order typed: the second waits for the first.
    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("GET /api/chat/public-key/")).size(), 2);
    // The two lookups counted above show that the keys are fetched anew for each message and not
    // kept from the first.
    const QList<QJsonObject> posted = fixture_->postedTo(kSendPath);
    QCOMPARE(posted.size(), 2);
    QStringList texts;
    for (const QJsonObject& body : posted)
        texts << openCopy(body, QStringLiteral("recipientKeys"), QStringLiteral("bob-phone"), phoneKey_.privateBase64);
    QCOMPARE(texts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // Each message gets an id of its own, so the second cannot pass for a repetition of the first.
    QVERIFY(posted.at(0).value(QStringLiteral("clientMessageId"))
            != posted.at(1).value(QStringLiteral("clientMessageId")));
    QVERIFY(fixture_->boxes.shown().isEmpty());
}

void TestSending::switchingConversationStillSendsToThePeer()
{
    QVERIFY(start());
    routeKeys({deviceEntry(QStringLiteral("bob-phone"), phoneKey_.publicBase64)});
    // Opening carol's conversation asks for her keys, so they need a route too. The laptop pair
    // serves as her device here; bob has only his phone in this test.
    fixture_->server.setRoute(
        "GET", "/api/chat/public-key/carol",
        FakeHttpServer::Reply::json(
            200, QJsonDocument(QJsonObject{
                     {"keys", QJsonArray{deviceEntry(QStringLiteral("carol-pc"), laptopKey_.publicBase64)}}})));
    // Emitting the signal directly fills the conversation list without a request. The order given
    // is the order of the rows, so 0 is bob and 1 is carol in the clicks below.
    emit fixture_->w.api->conversationsLoaded(
        {QJsonObject{{"peer", "bob"}, {"text", "hi"}}, QJsonObject{{"peer", "carol"}, {"text", "hello"}}});

    fixture_->w.msgInput->setText(QStringLiteral("meant for bob"));
    QTest::mouseClick(fixture_->w.sendButton, Qt::LeftButton);
    fixture_->clickItem(fixture_->w.dmList, 1); // carol, before bob's keys are here
    QCOMPARE(fixture_->window->state().currentPeer, QStringLiteral("carol"));
    QVERIFY(fixture_->settle());

    // carol's list is only compared with her known devices; what was sent to
    // bob goes to bob alone, the window elsewhere or not.
    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("GET /api/chat/public-key/")),
             (QStringList{QStringLiteral("GET /api/chat/public-key/bob"),
                          QStringLiteral("GET /api/chat/public-key/carol")}));
    const QList<QJsonObject> posted = fixture_->postedTo(kSendPath);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.first().value(QStringLiteral("to")).toString(), QStringLiteral("bob"));
    // Carol's keys have arrived by now as well. Her device among the recipients would mean that
    // the message followed the open conversation instead of the one it was written in.
    QCOMPARE(deviceIds(posted.first().value(QStringLiteral("recipientKeys")).toArray()),
             QStringList{QStringLiteral("bob-phone")});
    QVERIFY(fixture_->boxes.shown().isEmpty());
    // The text is in neither field.
    QCOMPARE(fixture_->w.msgInput->text(), QString());
    // Bob's conversation is opened again to check the draft kept for it: the sent text must not
    // have been saved there at the switch.
    fixture_->clickItem(fixture_->w.dmList, 0);
    QCOMPARE(fixture_->w.msgInput->text(), QString());
}

// Three conversations, each with a text of its own: every switch keeps the
// text of the one left and shows that of the one opened, also by the
// keyboard, across the server page and the empty state.
void TestSending::draftsBelongToTheirConversations()
{
    QVERIFY(start());
    emit fixture_->w.api->conversationsLoaded({QJsonObject{{"peer", "bob"}, {"text", "hi"}},
                                               QJsonObject{{"peer", "carol"}, {"text", "hello"}},
                                               QJsonObject{{"peer", "dave"}, {"text", "hey"}}});
    MessageField* field = fixture_->w.msgInput;
    // Position i means the same conversation in the list above, in peers and in texts. Dave's text
    // is empty on purpose: his field must show nothing, not what the previous conversation left.
    const QStringList peers{QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("dave")};
    const QStringList texts{QStringLiteral("till bob"), QStringLiteral("to carol\nover two lines"), QString()};
    for (int i = 0; i < peers.size(); ++i) {
        fixture_->clickItem(fixture_->w.dmList, i);
        QCOMPARE(fixture_->window->state().currentPeer, peers.at(i));
        // Checked before anything is set: on the way from bob to carol the field still held "till
        // bob", and that must not be carried along.
        QCOMPARE(field->text(), QString()); // nothing typed here yet
        field->setText(texts.at(i));
    }
    // Back through them with the mouse, then with Alt+Up, then again after the empty state.
    for (int i : {0, 2, 1}) {
        fixture_->clickItem(fixture_->w.dmList, i);
        QCOMPARE(field->text(), texts.at(i));
    }
    // The loop ended on carol, row 1, so one step up opens bob, row 0. A different last index
    // above would change what this key press reaches.
    QTest::keyClick(field, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(fixture_->window->state().currentPeer, peers.at(0));
    QCOMPARE(field->text(), texts.at(0));
    // Typing goes on at the end of the text shown.
    QTest::keyClicks(field, QStringLiteral("!"));
    // Bob's draft is now "till bob!", and the last check expects that, so a switch has to save the
    // current text and not the first one stored.
    QCOMPARE(field->text(), texts.at(0) + QLatin1Char('!'));
    // Leaves bob without opening another conversation, so his draft has to be saved on this way
    // out too. Carol is opened before bob to have one more switch in between.
    fixture_->w.railMessagesButton->click();
    fixture_->clickItem(fixture_->w.dmList, 1);
    QCOMPARE(field->text(), texts.at(1));
    fixture_->clickItem(fixture_->w.dmList, 0);
    QCOMPARE(field->text(), texts.at(0) + QLatin1Char('!'));
    QVERIFY(fixture_->settle());
    // Changing conversations must not send a draft, neither at the switch nor later while requests
    // finish.
    QVERIFY(fixture_->postedTo(kSendPath).isEmpty());
}

// The service confirms bob's message once carol's conversation is open: her
// field keeps what is typed there, and bob's sent text does not come back.
void TestSending::sentAfterASwitchLeavesTheOtherField()
{
    QVERIFY(start());
    routeKeys({deviceEntry(QStringLiteral("bob-phone"), phoneKey_.publicBase64)});
    emit fixture_->w.api->conversationsLoaded(
        {QJsonObject{{"peer", "bob"}, {"text", "hi"}}, QJsonObject{{"peer", "carol"}, {"text", "hello"}}});
    // Replaces the empty answer from start() with one that names the stored message, so the
    // confirmation has an id and a time to work with.
    fixture_->server.setRoute(
        "POST", kSendPath,
        FakeHttpServer::Reply::json(201, QByteArray(R"({"id":"7","createdAt":"2027-01-05T04:00:00.000Z"})")));
    MessageField* field = fixture_->w.msgInput;
    field->setText(QStringLiteral("for bob"));
    // Relies on sending with Enter being the default, which holds because cleanup() has removed
    // any stored value.
    QTest::keyClick(field, Qt::Key_Return);
    // The post is out when the conversation changes; its answer comes later.
    QVERIFY(QTest::qWaitFor([this] { return !fixture_->postedTo(kSendPath).isEmpty(); }));
    fixture_->clickItem(fixture_->w.dmList, 1);
    // A text of its own makes both mistakes visible: a field emptied by bob's confirmation, and
    // bob's text put in its place.
    field->setText(QStringLiteral("for carol"));
    // The outbox's post is answered while carol's conversation is open.
    QVERIFY(fixture_->settle());
    QCOMPARE(field->text(), QStringLiteral("for carol"));
    // Back to bob after the confirmation: his draft must be empty, neither the sent text nor
    // carol's.
    fixture_->clickItem(fixture_->w.dmList, 0);
    QCOMPARE(field->text(), QString());
}

// Provides main() with the application object that widgets need. The moc output is included below
// it because the class with Q_OBJECT is defined in this source file, and it has to come after that
// definition.
QTEST_MAIN(TestSending)
#include "test_sending.moc"
