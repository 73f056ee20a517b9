// The signed-in session without any widget: sign-in registers this device,
// a send goes keys -> envelope -> post, and the rows come out decrypted.
#include "api/apiclient.h"
#include "api/deviceidentity.h"
#include "chat/chatsession.h"
#include "chat/messageproof.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/replywatcher.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>

namespace {
// Paths are held apart from the method because posted() and the request log compare them exactly.
// The watcher lists a request as method, space and path, so kOwnKeysRequest is spelled that way
// for requestsTo().
const QByteArray kKeysPath = "/api/chat/public-key/bob";
const QByteArray kSendPath = "/api/chat/send";
const QByteArray kOwnKeysPath = "/api/chat/device-keys/me";
const QByteArray kRegisterPath = "/api/chat/device-key";
const QString kOwnKeysRequest = QStringLiteral("GET /api/chat/device-keys/me");

// The text of the copy wrapped for `deviceId` in `entries` of a posted body,
// opened with `privateBase64` the way that device would; empty when none opens.
QString openCopy(const QJsonObject& body, const QString& entries, const QString& deviceId, const QString& privateBase64)
{
    // A posted body holds one ciphertext in "text" and "iv", plus one wrapped key per device in
    // "senderKeys" or "recipientKeys". Finding the device's entry therefore comes first, and the
    // ids must match exactly, case included.
    for (const QJsonValue& entry : body.value(entries).toArray()) {
        if (entry.toObject().value(QStringLiteral("deviceId")).toString() != deviceId)
            continue;
        // Two steps open a copy: the device's RSA private key unwraps "encryptedKey" into the AES
        // key, and that key opens the text shared by all entries. The first entry with the right
        // id decides the result; later ones with the same id are not tried.
        const QByteArray key =
            ChatCrypto::rsaOaepDecrypt(ChatCrypto::decodeBase64(privateBase64),
                                       ChatCrypto::decodeBase64(entry.toObject().value("encryptedKey").toString()));
        return QString::fromUtf8(ChatCrypto::aesGcmDecrypt(key, ChatCrypto::decodeBase64(body.value("iv").toString()),
                                                           ChatCrypto::decodeBase64(body.value("text").toString())));
    }
    // Reached when no entry names the device. The callers compare with a non-empty text, so a
    // missing copy fails the test just as one that does not open.
    return {};
}
} // namespace

// Every test drives a real ChatSession and ApiClient against a local HTTP server. Requests really
// go out, but the key lists are handed to the session by the test through handleKeys and
// setOwnDeviceKeys. That lets a test choose the moment a list arrives and check what happened
// before it.
class TestChatSession : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once, and init and cleanup around each test function, or around
    // each row when the function has a _data partner. A row therefore starts with a new session,
    // client and watcher.
    void initTestCase();
    void init();
    void cleanup();

    void signInRegistersThisDevice();
    void eachAccountHasADeviceOfItsOwn();
    void sendSealsForEveryDevice();
    void sendStopsWithAReason_data();
    void sendStopsWithAReason();
    void rowsComeOutDecrypted();
    void envelopesOpenOnce();
    void ownListStaysCurrent();
    void removedDeviceComingBack_data();
    void removedDeviceComingBack();
    void removalRefused_data();
    void removalRefused();
    void removedFromAnotherDevice_data();
    void removedFromAnotherDevice();
    void signedBeforeOutlivesTheSession();
    void previewAsksForUnknownDevicesOnce();

private:
    // Runs the event loop until the watcher is idle, because requests and their replies only move
    // while events are processed. It gives false when qWaitFor's default time runs out, so callers
    // wrap it in QVERIFY. Checking that something was not posted means little without this call
    // first.
    bool settle()
    {
        return QTest::qWaitFor([this] { return watcher_->idle(); });
    }
    QList<QJsonObject> posted(const QByteArray& path) const;

    IsolatedAppData appData_;
    FakeHttpServer server_;
    // One key pair, in base64, made once for the whole run. It serves every foreign device in the
    // tests, such as bob-laptop, desktop and tablet, so peerPrivate_ opens the copy wrapped for
    // any of them.
    QString peerPrivate_;
    QString peerPublic_;
    // The session is built on a reference to the client, so api_ has to outlive session_. The
    // declaration order gives that on destruction, and cleanup() keeps the same order by hand.
    std::unique_ptr<ApiClient> api_;
    std::unique_ptr<ChatSession> session_;
    std::unique_ptr<ReplyWatcher> watcher_;
};

void TestChatSession::initTestCase()
{
    QVERIFY(appData_.isValid());
    QVERIFY(server_.listen());
    // Set before init() makes the first ApiClient, so the address is in place by the time a client
    // needs it. The server must already be listening, as its origin is taken here.
    qputenv("KESTRUNE_SERVICE_URL", server_.origin().toUtf8());
    // bob's laptop: a pair made through the key store, then kept outside it.
    QVERIFY(ChatCrypto::generateKeyPair());
    // Both halves have to be read before the wipe below, which empties the store they were
    // generated into. If bob's pair stayed there, the first account to sign in would take it over
    // as the installation's own, as eachAccountHasADeviceOfItsOwn shows for alice.
    peerPrivate_ = ChatCrypto::loadPrivateKey();
    peerPublic_ = ChatCrypto::loadPublicKey();
    IsolatedAppData::wipe();
}

void TestChatSession::init()
{
    // The reset comes before the route, so that the registration answer is in place for the test.
    // A test that needs another answer sets the route again before signIn, as
    // removedFromAnotherDevice does with a 503. The app data is not wiped here, so tests should
    // not count on an empty trust file.
    server_.reset();
    server_.setRoute("POST", kRegisterPath, FakeHttpServer::Reply::json(200, QByteArray("{}")));
    watcher_ = std::make_unique<ReplyWatcher>();
    api_ = std::make_unique<ApiClient>();
    session_ = std::make_unique<ChatSession>(*api_);
}

void TestChatSession::cleanup()
{
    session_.reset();
    api_.reset();
    watcher_.reset();
}

QList<QJsonObject> TestChatSession::posted(const QByteArray& path) const
{
    // Bodies keep the order of the server's request log, which is why tests can take last() as the
    // newest message. A body that is not a JSON object still counts, as an empty object, so size()
    // is the number of posts.
    QList<QJsonObject> bodies;
    for (const FakeHttpServer::Request& request : server_.requests()) {
        if (request.method == "POST" && request.path() == path)
            bodies.append(request.json().object());
    }
    return bodies;
}

void TestChatSession::signInRegistersThisDevice()
{
    // The name is given with spaces and a capital on purpose: the session must trim and lower-case
    // it, so "  Alice " becomes "alice".
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("  Alice ")}});
    QCOMPARE(session_->username(), QStringLiteral("alice"));
    QVERIFY(settle());
    const QList<QJsonObject> registered = posted(kRegisterPath);
    QCOMPARE(registered.size(), 1);
    QCOMPARE(registered.first().value(QStringLiteral("deviceId")).toString(), api_->deviceId());
    QCOMPARE(registered.first().value(QStringLiteral("publicKey")).toString(), ChatCrypto::loadPublicKey());
    // Asked for once at the sign-in, and again once the service confirmed the
    // registration (the session takes that reply itself).
    QTRY_COMPARE(watcher_->requestsTo(QStringLiteral("GET ") + QString::fromLatin1(kOwnKeysPath)).size(), 2);
    // QTRY_COMPARE stops as soon as the count reaches 2, so it would not notice a third request.
    // Settling and comparing again shows that the registration reply does not set off a chain of
    // further requests.
    QVERIFY(settle());
    QCOMPARE(watcher_->requestsTo(QStringLiteral("GET ") + QString::fromLatin1(kOwnKeysPath)).size(), 2);

    // Each later confirmation asks again.
    session_->handleDeviceKeyRegistered();
    QVERIFY(settle());
    QCOMPARE(watcher_->requestsTo(QStringLiteral("GET ") + QString::fromLatin1(kOwnKeysPath)).size(), 3);

    session_->signOut();
    QVERIFY(session_->username().isEmpty());
    QVERIFY(session_->ownDeviceKeys().isEmpty());
}

void TestChatSession::eachAccountHasADeviceOfItsOwn()
{
    // alice used this installation before accounts had devices of their own.
    QVERIFY(ChatCrypto::generateKeyPair());
    const QString firstKey = ChatCrypto::loadPublicKey();
    // Signs in, collects the registration and signs out again, so the next account starts from a
    // signed-out session. Clearing the log first leaves just this sign-in's post in it. QVERIFY
    // cannot be used in a lambda that returns a value, so a timeout or any count other than one
    // comes back as an empty object.
    const auto signInAs = [this](const QString& name) {
        server_.clearRequests();
        session_->signIn(QJsonObject{{QStringLiteral("username"), name}});
        const bool settled = settle();
        const QList<QJsonObject> registered = posted(kRegisterPath);
        session_->signOut();
        return settled && registered.size() == 1 ? registered.first() : QJsonObject();
    };
    const QJsonObject alice = signInAs(QStringLiteral("alice"));
    const QJsonObject bob = signInAs(QStringLiteral("bob"));
    const QJsonObject aliceAgain = signInAs(QStringLiteral("Alice"));
    // aliceAgain needs no check of its own: it is compared with alice below, and an empty object
    // would differ from a filled one.
    QVERIFY(!alice.isEmpty() && !bob.isEmpty());
    // alice keeps the installation's device and key; bob gets his own.
    QCOMPARE(alice.value(QStringLiteral("deviceId")).toString(), api_->installationId());
    QCOMPARE(alice.value(QStringLiteral("publicKey")).toString(), firstKey);
    QVERIFY(bob.value(QStringLiteral("deviceId")).toString() != api_->installationId());
    QVERIFY(bob.value(QStringLiteral("publicKey")).toString() != firstKey);
    // The whole body is compared, so "Alice" must lead to the same device id and the same key as
    // "alice". A lookup by the name as typed would have made a third device.
    QCOMPARE(aliceAgain, alice);
    // The installation's first pair is where it was, and nobody is signed in on bob's device.
    QCOMPARE(ChatCrypto::loadPublicKey(), firstKey);
    // After a sign-out the client falls back to the installation's id, and the key store to the
    // installation's pair. Bob was not the last to sign in, but his own device must not have
    // replaced either of them.
    QCOMPARE(api_->deviceId(), api_->installationId());
    QCOMPARE(DeviceIdentity::accounts(ChatCrypto::appDataDirectory()),
             (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
}

void TestChatSession::sendSealsForEveryDevice()
{
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    QVERIFY(settle());
    // Read after the sign-in, because the key store answers for the account that is signed in.
    // Read earlier, it might be another pair, and the sender's copy at the end would not open.
    const QString myPrivate = ChatCrypto::loadPrivateKey();
    // The sender's copies are wrapped for the devices in this list. Setting it here also makes it
    // fresh, so the send below has just the recipient's keys to wait for.
    session_->setOwnDeviceKeys({deviceEntry(api_->deviceId(), ChatCrypto::loadPublicKey())});
    server_.setRoute("POST", kSendPath, FakeHttpServer::Reply::json(200, QByteArray("{}")));

    // A send without a recipient, or with a text that is empty after trimming, is turned down at
    // once by the return value. The pending text checked below is the trimmed one, and the same
    // form is later sealed.
    QVERIFY(!session_->startSend(QString(), QStringLiteral("hi")));
    QVERIFY(!session_->startSend(QStringLiteral("bob"), QStringLiteral("   ")));
    QVERIFY(session_->startSend(QStringLiteral("bob"), QStringLiteral("  Hej Bob 👋 ")));
    QCOMPARE(session_->pendingText(), QStringLiteral("Hej Bob 👋"));
    // Starting a send only asks for bob's keys. The text stays pending and nothing is posted until
    // handleKeys brings a list for the same recipient.
    QVERIFY(settle());
    QCOMPARE(watcher_->requestsTo(QStringLiteral("GET ") + QString::fromLatin1(kKeysPath)).size(), 1);

    // A reply for someone else changes nothing; bob's seals the text for him
    // even with another conversation open: it was sent.
    session_->handleKeys(QStringLiteral("carol"), {deviceEntry("carol-pc", peerPublic_)}, QString(),
                         QStringLiteral("bob"), Language::English);
    QCOMPARE(session_->pendingText(), QStringLiteral("Hej Bob 👋"));

    session_->handleKeys(QStringLiteral("bob"), {deviceEntry("bob-laptop", peerPublic_)}, QString(),
                         QStringLiteral("carol"), Language::English);
    // Checked before settling: the pending text is given up when the message is sealed and handed
    // on, not when the service answers.
    QVERIFY(session_->pendingText().isEmpty());
    QVERIFY(settle());
    const QList<QJsonObject> sent = posted(kSendPath);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value(QStringLiteral("to")).toString(), QStringLiteral("bob"));
    // The posted text must be ciphertext. The two checks after it then show that bob's laptop and
    // alice's own device can each read the message with their own private key.
    QVERIFY(sent.first().value(QStringLiteral("text")).toString() != QStringLiteral("Hej Bob 👋"));
    QCOMPARE(openCopy(sent.first(), "recipientKeys", "bob-laptop", peerPrivate_), QStringLiteral("Hej Bob 👋"));
    QCOMPARE(openCopy(sent.first(), "senderKeys", api_->deviceId(), myPrivate), QStringLiteral("Hej Bob 👋"));
}

void TestChatSession::sendStopsWithAReason_data()
{
    QTest::addColumn<bool>("keysFail");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("shown");
    // In this row the reason column is not passed to the session, which has its own words for an
    // empty key list. In the other row it is the service's message and comes out quoted inside a
    // sentence.
    QTest::newRow("no keys") << false << QStringLiteral("Recipient has no registered keys.")
                             << QStringLiteral("Recipient has no registered keys.");
    // The service's own words, quoted in the outbox's language (Swedish here).
    QTest::newRow("keys request refused")
        << true << QStringLiteral("User not found") << QStringLiteral("Tjänsten svarade: ”User not found”");
}

void TestChatSession::sendStopsWithAReason()
{
    QFETCH(bool, keysFail);
    QFETCH(QString, reason);
    QFETCH(QString, shown);
    // Nobody signs in for this test. The outbox is read without settling, so the refusal must be
    // complete when the handler returns. The settle at the end is there to prove that no post
    // follows.
    QSignalSpy refused(session_.get(), &ChatSession::sendRefused);
    QVERIFY(session_->startSend(QStringLiteral("bob"), QStringLiteral("hello")));
    if (keysFail)
        session_->handleKeysFailed(reason, 404);
    else
        session_->handleKeys(QStringLiteral("bob"), {}, QString(), QStringLiteral("bob"), Language::English);
    // No dialog: the outbox keeps the message, not sent, with the reason.
    QCOMPARE(refused.count(), 0);
    QCOMPARE(session_->outbox().all().size(), 1);
    QCOMPARE(session_->outbox().all().first().state, Outbox::State::NotSent);
    QCOMPARE(session_->outbox().all().first().reason, shown);
    QVERIFY(session_->pendingText().isEmpty());
    QVERIFY(settle());
    QVERIFY(posted(kSendPath).isEmpty());
}

void TestChatSession::rowsComeOutDecrypted()
{
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    QVERIFY(settle());
    const QJsonArray toMe{deviceEntry(api_->deviceId(), ChatCrypto::loadPublicKey())};
    session_->setOwnDeviceKeys(toMe);
    const QDateTime now(QDate(2025, 3, 5), QTime(12, 0));
    // Both messages come from bob at the same moment and differ only in whose key they are wrapped
    // for. The second has no entry for this device, so it must turn into an explanation rather
    // than an empty row.
    const QJsonArray items{
        sealedItem(QStringLiteral("bob"), QStringLiteral("sealed for me"), toMe, {}, now),
        sealedItem(QStringLiteral("bob"), QStringLiteral("not for me"), {deviceEntry("other", peerPublic_)}, {}, now)};

    const QList<ChatCore::HistoryRow> rows = session_->historyRows(items, now, Language::Swedish);
    QCOMPARE(rows.size(), 3); // the day's separator and two messages
    QCOMPARE(rows.at(1).message.entry.text, QStringLiteral("sealed for me"));
    // Sent (in 2025) before this device was first listed for the account (today).
    QCOMPARE(rows.at(2).message.entry.text,
             QStringLiteral("🔒 Skickat innan den här enheten registrerades – det kan inte öppnas här"));

    // The conversation entry reuses the ciphertext, iv and wrapped keys of the first history item,
    // so its preview must open to the same text. This covers the second way by which sealed
    // messages reach the views.
    const QList<ChatCore::ConversationRow> list =
        session_->conversationRows({QJsonObject{{"peer", "bob"},
                                                {"from", "bob"},
                                                {"encrypted", true},
                                                {"text", items.at(0).toObject().value("text")},
                                                {"iv", items.at(0).toObject().value("iv")},
                                                {"recipientKeys", items.at(0).toObject().value("recipientKeys")}}},
                                   now, Language::English);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().preview, QStringLiteral("sealed for me"));
}

void TestChatSession::envelopesOpenOnce()
{
    const QJsonObject alice{{QStringLiteral("username"), QStringLiteral("alice")}};
    session_->signIn(alice);
    QVERIFY(settle());
    const QJsonArray toMe{deviceEntry(api_->deviceId(), ChatCrypto::loadPublicKey())};
    const QDateTime now(QDate(2025, 3, 5), QTime(12, 0));
    QJsonArray items;
    for (int i = 0; i < 3; ++i)
        items.append(sealedItem(QStringLiteral("bob"), QStringLiteral("message %1").arg(i), toMe, {}, now));
    // Items are captured by reference, so each call builds rows for whatever has been appended by
    // then. Day separators are skipped, which makes the number of texts equal to the number of
    // messages.
    const auto texts = [&] {
        QStringList out;
        for (const ChatCore::HistoryRow& row : session_->historyRows(items, now, Language::English)) {
            if (row.kind == ChatCore::HistoryRow::Kind::Message)
                out.append(row.message.entry.text);
        }
        return out;
    };

    QCOMPARE(texts().size(), 3);
    QCOMPARE(session_->decryptionCount(), 3u); // opening: each envelope once
    QCOMPARE(texts().last(), QStringLiteral("message 2"));
    QCOMPARE(session_->decryptionCount(), 3u); // the same reply again: none
    items.append(sealedItem(QStringLiteral("bob"), QStringLiteral("one new"), toMe, {}, now));
    // Counting must not open anything. The decryption counter is still 3 here and reaches 4 only
    // because the next call builds the rows.
    QCOMPARE(session_->unopenedCount(items), 1);
    QCOMPARE(texts().last(), QStringLiteral("one new"));
    QCOMPARE(session_->decryptionCount(), 4u); // one new message: exactly one

    // Many new ones open on the thread pool; the rows then need no key at all.
    for (int i = 0; i < 20; ++i)
        items.append(sealedItem(QStringLiteral("bob"), QStringLiteral("batch %1").arg(i), toMe, {}, now));
    // The spy has to exist before the run starts, or the signal could be missed and wait() would
    // time out.
    QSignalSpy opened(session_.get(), &ChatSession::envelopesOpened);
    QVERIFY(session_->openInBackground(items));
    QVERIFY(!session_->openInBackground(items)); // one run at a time
    QVERIFY(opened.wait());
    QCOMPARE(session_->unopenedCount(items), 0);
    // 4 opened so far plus 20 from the batch makes 24. The count stays there after the rows are
    // built, so the background run must have put its texts where historyRows looks for them.
    QCOMPARE(session_->decryptionCount(), 24u);
    QCOMPARE(texts().last(), QStringLiteral("batch 19"));
    QCOMPARE(session_->decryptionCount(), 24u);

    // Clearing the caches forgets every text but keeps the user and the key:
    // the next rows open each envelope again, and the hook has been told.
    QSignalSpy cleared(session_.get(), &ChatSession::cachesCleared);
    session_->clearCaches();
    QCOMPARE(cleared.count(), 1);
    // All 24 are unopened again, but the counter itself is not reset. Building the rows opens them
    // once more, 24 + 24 = 48, and after the sign-out below another 24 give 72.
    QCOMPARE(session_->unopenedCount(items), 24);
    QCOMPARE(texts().last(), QStringLiteral("batch 19"));
    QCOMPARE(session_->decryptionCount(), 48u);

    // Sign-out forgets every text: the next user on this window opens them again.
    session_->signOut();
    QCOMPARE(session_->unopenedCount(items), 24);
    session_->signIn(alice);
    QVERIFY(settle());
    QCOMPARE(texts().first(), QStringLiteral("message 0"));
    QCOMPARE(session_->decryptionCount(), 72u);
}

// The own list is asked for on a timer and before a send when old; an
// unchanged answer changes nothing the views depend on, a new device gets
// the copies of the next message and goes through the trust rules.
void TestChatSession::ownListStaysCurrent()
{
    // The session's clock reads this variable by reference, so changing it moves the session's
    // time. That makes the age of the own list exact, without any waiting.
    QDateTime now(QDate(2025, 3, 5), QTime(12, 0), QTimeZone::utc());
    session_->setClock([&now] { return now; });
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    QVERIFY(settle());
    const QString myPrivate = ChatCrypto::loadPrivateKey();
    const QJsonArray mine{deviceEntry(api_->deviceId(), ChatCrypto::loadPublicKey()),
                          deviceEntry(QStringLiteral("desktop"), peerPublic_)};
    session_->setOwnDeviceKeys(mine);
    QVERIFY(!session_->ownDevicesStale());
    // The timer is found by its object name, so renaming it in the session breaks this test.
    auto* timer = session_->findChild<QTimer*>(QStringLiteral("ownDevicesTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), ChatSession::kOwnDevicesRefreshMs);

    // The timer's refresh answers the same list: nothing is saved, shown or rebuilt.
    QSignalSpy listChanged(session_.get(), &ChatSession::ownDeviceListChanged);
    QSignalSpy trust(session_.get(), &ChatSession::trustChanged);
    const quint64 generation = session_->trustGeneration();
    // Asked at sign-in and again once this device's key is registered.
    const qsizetype asked = watcher_->requestsTo(kOwnKeysRequest).size();
    // Timeout is a private signal of QTimer and cannot be emitted from here, but it can be invoked
    // by name. This runs the refresh now instead of after the full interval.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QVERIFY(settle());
    QCOMPARE(watcher_->requestsTo(kOwnKeysRequest).size(), asked + 1);
    // The refresh only sends the request; its answer is played by this call. It holds the same
    // devices and keys, so the generation, which the views rebuild on, must not move.
    session_->setOwnDeviceKeys(mine);
    QCOMPARE(session_->trustGeneration(), generation);
    QCOMPARE(listChanged.count(), 0);
    QCOMPARE(trust.count(), 0);

    // A fresh list: a send asks only for the recipient's keys.
    server_.setRoute("POST", kSendPath, FakeHttpServer::Reply::json(200, QByteArray("{}")));
    QVERIFY(session_->startSend(QStringLiteral("bob"), QStringLiteral("fresh")));
    QVERIFY(settle());
    QCOMPARE(watcher_->requestsTo(kOwnKeysRequest).size(), asked + 1);
    session_->handleKeys(QStringLiteral("bob"), {deviceEntry("bob-laptop", peerPublic_)}, QString(),
                         QStringLiteral("bob"), Language::English);
    QVERIFY(settle());
    QCOMPARE(posted(kSendPath).size(), 1);

    // Older than the refresh time: the send waits for the own list, and a
    // device added meanwhile gets its copy.
    now = now.addMSecs(ChatSession::kOwnDevicesRefreshMs);
    // The list was last set at the old time and is now exactly kOwnDevicesRefreshMs old. That
    // already counts as stale, so the limit itself is included.
    QVERIFY(session_->ownDevicesStale());
    QList<DeviceTrust::Notice> added;
    connect(session_.get(), &ChatSession::ownDevicesChanged, this,
            [&added](const QList<DeviceTrust::Notice>& notices) { added += notices; });
    QVERIFY(session_->startSend(QStringLiteral("bob"), QStringLiteral("to every device")));
    QVERIFY(settle());
    // One request more than after the timer's refresh: the fresh send added none, and this one
    // asks because the list is old.
    QCOMPARE(watcher_->requestsTo(kOwnKeysRequest).size(), asked + 2);
    session_->handleKeys(QStringLiteral("bob"), {deviceEntry("bob-laptop", peerPublic_)}, QString(),
                         QStringLiteral("bob"), Language::English);
    QVERIFY(settle());
    // Bob's keys are in, yet the count is still 1, the earlier "fresh" message. Sealing now would
    // use the old own list and leave a newly added device without a copy.
    QCOMPARE(posted(kSendPath).size(), 1);
    QJsonArray withTablet = mine;
    withTablet.append(deviceEntry(QStringLiteral("tablet"), peerPublic_));
    // The awaited list arrives and releases the held message, which is sealed for all three own
    // devices. The tablet has the peer key too, so peerPrivate_ can open its copy.
    session_->setOwnDeviceKeys(withTablet);
    QVERIFY(settle());
    const QList<QJsonObject> sent = posted(kSendPath);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(openCopy(sent.last(), "senderKeys", "tablet", peerPrivate_), QStringLiteral("to every device"));
    QCOMPARE(openCopy(sent.last(), "senderKeys", "desktop", peerPrivate_), QStringLiteral("to every device"));
    QCOMPARE(openCopy(sent.last(), "senderKeys", api_->deviceId(), myPrivate), QStringLiteral("to every device"));
    // Desktop was listed from the start, so the tablet is the one device reported. Over the whole
    // test the list changed once: handing in an equal list does not count.
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().deviceId, QStringLiteral("tablet"));
    QCOMPARE(added.first().change, DeviceTrust::Change::NewDevice);
    QCOMPARE(listChanged.count(), 1);

    session_->signOut();
    QVERIFY(!timer->isActive());
}

void TestChatSession::removedDeviceComingBack_data()
{
    QTest::addColumn<bool>("sameKey");
    QTest::newRow("the same key") << true;
    QTest::newRow("another key") << false;
}

void TestChatSession::removedDeviceComingBack()
{
    QFETCH(bool, sameKey);
    server_.setRoute("DELETE", "/api/chat/device-key/desktop", FakeHttpServer::Reply::json(204, QByteArray()));
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    QVERIFY(settle());
    const QJsonObject me = deviceEntry(api_->deviceId(), ChatCrypto::loadPublicKey());
    session_->setOwnDeviceKeys({me});
    // A device this installation has not seen: the footer's warning.
    session_->setOwnDeviceKeys({me, deviceEntry(QStringLiteral("desktop"), peerPublic_)});
    QCOMPARE(session_->openOwnNotices().size(), 1);
    // The spies start after the first warning, so their counts cover just the removal and the
    // return.
    QSignalSpy shown(session_.get(), &ChatSession::ownDevicesChanged);
    QSignalSpy answered(session_.get(), &ChatSession::ownNoticesChanged);

    // Both refusals happen before any request. The log checked below confirms it, with a single
    // DELETE, the one for desktop.
    QVERIFY(!session_->removeDevice(api_->deviceId())); // this device is removed from another one
    QVERIFY(!session_->removeDevice(QStringLiteral("never-listed")));
    QVERIFY(session_->removeDevice(QStringLiteral("desktop")));
    QVERIFY(settle());
    QCOMPARE(watcher_->requestsTo(QStringLiteral("DELETE ")),
             QStringList{QStringLiteral("DELETE /api/chat/device-key/desktop")});
    const int ownFetches = watcher_->requestsTo(kOwnKeysRequest).size();
    session_->handleDeviceRemoved(QStringLiteral("desktop"));
    // Its notices go at once, before the next list.
    QCOMPARE(answered.count(), 1);
    QVERIFY(session_->openOwnNotices().isEmpty());
    // A record of the removal itself may stay among the notices, but nothing older about this
    // device, such as the warning that it was new.
    for (const DeviceTrust::Notice& notice : session_->trust().own().notices)
        QVERIFY(notice.deviceId != QLatin1String("desktop") || notice.change == DeviceTrust::Change::DeviceRemoved);
    QVERIFY(settle());
    QCOMPARE(watcher_->requestsTo(kOwnKeysRequest).size(), ownFetches + 1);
    // Gone from the list: the user's own doing, no notice.
    session_->setOwnDeviceKeys({me});
    QCOMPARE(shown.count(), 0);
    QCOMPARE(session_->trust().own().removed.size(), 1);

    // For the row with another key, this device's own public key is borrowed: it is valid and
    // surely differs from the peer's.
    const QString key = sameKey ? peerPublic_ : me.value(QStringLiteral("publicKeyBase64")).toString();
    // Back, with its old key or another, it is never silent, and stays on record as removed.
    session_->setOwnDeviceKeys({me, deviceEntry(QStringLiteral(" Desktop"), key)});
    // The device comes back as " Desktop", with a space and a capital, and must still be matched
    // to the removed "desktop". Without that it would pass for a new device instead of a returned
    // one.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.first().first().value<QList<DeviceTrust::Notice>>().first().change, DeviceTrust::Change::Returned);
    QCOMPARE(session_->openOwnNotices().size(), 1);
    QCOMPARE(session_->trust().own().removed.size(), 1);
}

void TestChatSession::removedFromAnotherDevice_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("lists"); // one letter per own list: this device listed (l) or missing (m)
    QTest::addColumn<bool>("removed");
    QTest::newRow("listed") << true << "lll" << false;
    QTest::newRow("one list from before the registration") << true << "ml" << false;
    // Removal takes two misses in a row after a registration confirmed at this sign-in. In "lmm"
    // the second m completes the pair; in "mlm" the l between them starts the count again. A
    // single miss may just be a list made before the registration.
    QTest::newRow("missing twice in a row") << true << "lmm" << true;
    QTest::newRow("missing twice, not in a row") << true << "mlm" << false;
    QTest::newRow("never registered at this sign-in") << false << "mmm" << false;
}

void TestChatSession::removedFromAnotherDevice()
{
    QFETCH(bool, registered);
    QFETCH(QString, lists);
    QFETCH(bool, removed);
    // The refusal must be in place before signIn, which registers at once. Without a confirmed
    // registration, missing from the list says nothing about removal, so even "mmm" stays quiet.
    if (!registered)
        server_.setRoute("POST", kRegisterPath, FakeHttpServer::Reply::json(503, QByteArray(R"({"message":"busy"})")));
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    QVERIFY(settle());
    QSignalSpy gone(session_.get(), &ChatSession::thisDeviceRemoved);
    // The id is listed in upper case, so the rows also check that case does not matter. An exact
    // comparison would read "lll" as three misses and report a removal.
    const QJsonObject me = deviceEntry(api_->deviceId().toUpper(), ChatCrypto::loadPublicKey());
    const QJsonObject desktop = deviceEntry(QStringLiteral("desktop"), peerPublic_);
    for (const QChar list : lists) {
        // Taken anew for each list, so that a miss must cause exactly one more request. The next
        // letter plays the answer. Once the removal has been signalled, the request count is no
        // longer checked.
        const qsizetype asked = watcher_->requestsTo(kOwnKeysRequest).size();
        session_->setOwnDeviceKeys(list == u'l' ? QJsonArray{me, desktop} : QJsonArray{desktop});
        QVERIFY(settle());
        // A miss is checked with a list asked for now.
        if (registered && list == u'm' && gone.isEmpty())
            QCOMPARE(watcher_->requestsTo(kOwnKeysRequest).size(), asked + 1);
    }
    QCOMPARE(gone.size(), removed ? 1 : 0);
}

void TestChatSession::removalRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stillOffered");
    QTest::addColumn<QString>("warning");
    // 405 means the service has no such method at all, so the session stops offering removal and
    // uses its own words. With 404 or 500 a later try may work, so the offer stays and the
    // service's message is passed on.
    QTest::newRow("a service without the method") << 405 << false << QStringLiteral("Not available on this service");
    QTest::newRow("already removed elsewhere")
        << 404 << true << QStringLiteral("The device could not be removed: No such device.");
    QTest::newRow("the service failed") << 500 << true
                                        << QStringLiteral("The device could not be removed: No such device.");
}

void TestChatSession::removalRefused()
{
    QFETCH(int, status);
    QFETCH(bool, stillOffered);
    QFETCH(QString, warning);
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    QVERIFY(settle());
    session_->setOwnDeviceKeys({deviceEntry(QStringLiteral("desktop"), peerPublic_)});
    session_->setDeviceRemovalOffered(true);
    QSignalSpy failed(session_.get(), &ChatSession::deviceRemoveFailed);
    // Compared with a count taken before, not with zero, because the trust record is kept in app
    // data that earlier tests have written to.
    const qsizetype removedBefore = session_->trust().own().removed.size();
    session_->handleDeviceRemoveFailed(QStringLiteral("desktop"), QStringLiteral("No such device."), status,
                                       Language::English);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), warning);
    QCOMPARE(session_->deviceRemovalOffered(), stillOffered);
    // The list still names it: never recorded as removed.
    QCOMPARE(session_->trust().own().removed.size(), removedBefore);
}

// Once bob's device is found signing, an unsigned "bob" message after that
// is a warning in every later session too, not merely "Not signed".
void TestChatSession::signedBeforeOutlivesTheSession()
{
    const QJsonObject alice{{QStringLiteral("username"), QStringLiteral("alice")}};
    const QJsonArray bobKeys{QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("bob-laptop")},
                                         {QStringLiteral("publicKeyBase64"), peerPublic_}}};
    // Builds an item the way the service would list it: the sealed send body, then the sender, the
    // flag and the time. A signed item gets the same createdAt in its signature as in its field,
    // so the two agree.
    const auto item = [&](const QString& createdAt, bool sign) {
        const ChatCrypto::EncryptedMessage sealed =
            ChatCrypto::encryptForDevices(QStringLiteral("hi"), bobKeys, {}, QByteArray(MessageProof::kTextContent));
        QJsonObject body = ApiClient::encryptedSendBody(QStringLiteral("alice"), sealed.text, sealed.iv, QString(),
                                                        QString(), sealed.recipientKeys, {});
        if (sign) {
            body = MessageProof::signedBody(body, sealed, QStringLiteral("bob"), QStringLiteral("bob-laptop"),
                                            QStringLiteral("c1"), QDateTime::fromString(createdAt, Qt::ISODateWithMs),
                                            ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(peerPrivate_)));
        }
        body.insert(QStringLiteral("from"), QStringLiteral("bob"));
        body.insert(QStringLiteral("encrypted"), true);
        body.insert(QStringLiteral("createdAt"), createdAt);
        return body;
    };
    // The times matter: unsigned at 0 ms, signed at 500 ms, unsigned at 1000 ms. The first signed
    // message divides them, so the earlier one stays merely unsigned and the later one becomes a
    // warning.
    const QJsonObject before = item(QStringLiteral("2026-03-01T09:00:00.000Z"), false);
    const QJsonObject signedOne = item(QStringLiteral("2026-03-01T09:00:00.500Z"), true);
    const QJsonObject after = item(QStringLiteral("2026-03-01T09:00:01.000Z"), false);
    const auto states = [this](const QList<QJsonObject>& items) {
        QList<MessageProof::State> shown;
        for (const QJsonObject& i : items)
            shown.append(session_->proofOf(QStringLiteral("bob"), i));
        return shown;
    };
    using State = MessageProof::State;
    const QList<State> unsignedStates{State::Unsigned, State::Unverified};

    session_->signIn(alice);
    QVERIFY(settle());
    session_->handleKeys(QStringLiteral("bob"), bobKeys, QString(), QString(), Language::English);
    // This order is the test. Nothing signed has been seen yet, so both are plain Unsigned;
    // checking signedOne then records when bob's device first signed, and the same two items are
    // judged again.
    QCOMPARE(states({before, after}), (QList<State>{State::Unsigned, State::Unsigned}));
    // The item is wrapped for bob's laptop only, so alice's device cannot open it. It is Verified
    // all the same: the proof does not depend on reading the text.
    QCOMPARE(session_->proofOf(QStringLiteral("bob"), signedOne), State::Verified);
    QCOMPARE(states({before, after}), unsignedStates);
    // Kept in the trust file without a sign-out: the next start knows it.
    const QString path = TrustFile::path(ChatCrypto::appDataDirectory(), QStringLiteral("alice"));
    QTRY_COMPARE(TrustFile::load(path).store.contact(QStringLiteral("bob")).firstSigned,
                 QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00.500Z"), Qt::ISODateWithMs));

    // Replaces the session without signing out, as when the program simply ends. The new one is
    // not given bob's keys, so its verdict on the later message rests on what the trust file kept.
    session_ = std::make_unique<ChatSession>(*api_);
    session_->signIn(alice);
    QVERIFY(settle());
    QCOMPARE(states({before, after}), unsignedStates);
    session_->signOut();
}

// A preview cannot wait for bob's devices: it says "Checking…" and asks for
// his key list, once however often the list is built.
void TestChatSession::previewAsksForUnknownDevicesOnce()
{
    session_->signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    QVERIFY(settle());
    const QJsonArray bobKeys{deviceEntry(QStringLiteral("bob-laptop"), peerPublic_)};
    // The message is signed by bob's laptop and wrapped for that laptop alone. The session has not
    // been given his key list, so it cannot yet judge the signature.
    QJsonObject item =
        signedItem(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("hi"), bobKeys, {},
                   QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()), QStringLiteral("bob-laptop"),
                   ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(peerPrivate_)));
    item.insert(QStringLiteral("peer"), QStringLiteral("bob"));
    const auto asked = [this] {
        qsizetype count = 0;
        for (const FakeHttpServer::Request& request : server_.requests())
            count += request.method == "GET" && request.path() == kKeysPath ? 1 : 0;
        return count;
    };
    const QDateTime now(QDate(2026, 3, 1), QTime(10, 0));
    // The list is built twice before any reply is handled, so a second request for bob's keys
    // would show up in the count below.
    for (int i = 0; i < 2; ++i) {
        const QList<ChatCore::ConversationRow> rows = session_->conversationRows({item}, now, Language::English);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().preview, QStringLiteral("Checking…"));
    }
    QVERIFY(settle());
    QCOMPARE(asked(), 1);
    // With the list in, the preview is bob's text (locked here: not sealed for this device).
    session_->handleKeys(QStringLiteral("bob"), bobKeys, QString(), QString(), Language::English);
    // Just the change away from "Checking…" is tested, as the locked wording is covered elsewhere.
    // The request count must stay at 1, since the list is now known.
    QVERIFY(session_->conversationRows({item}, now, Language::English).first().preview != QStringLiteral("Checking…"));
    QCOMPARE(asked(), 1);
}

// Runs with a QCoreApplication and no GUI, so the test needs no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatSession)
#include "test_chatsession.moc"
