// Device keys, messages, conversations and user search, over HTTP.
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QRegularExpression>
#include <QtTest>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Runs one service process and lets several signed-in clients exchange messages, register device
// keys and search for users, comparing what is stored with what was sent. OpenSSL helpers make
// real RSA and EC keys, and small builders make the JSON bodies that the rows then alter.
// initTestCase() signs in alice, bob and carol and makes the shared RSA key; the slots follow in
// declared order on the same database, so messages and devices of earlier tests remain. Tests that
// need a clean history or device list make accounts of their own through signedIn().
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// EVP_PKEY_Q_keygen takes its last arguments through C varargs, where nothing converts them. For
// "RSA" it reads a size_t, so passing the unsigned value without the cast would be undefined
// behaviour.
PkeyPtr rsaKey(unsigned bits) { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits))); }
// For "EC" the extra argument is the curve name. This gives a well-formed key of the wrong kind
// for deviceKeyValidation_data().
PkeyPtr ecKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// Calls i2d_PUBKEY twice: with a null output it only returns the length, and the second call fills
// a buffer of that size.
QByteArray derOf(EVP_PKEY* key)
{
    const int length = i2d_PUBKEY(key, nullptr);
    QByteArray der(length, '\0');
    // i2d_PUBKEY moves the pointer it is given past the bytes written, so it gets this separate
    // variable and the array's own data pointer stays as it is.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_PUBKEY(key, &out);
    return der;
}

QString base64Der(EVP_PKEY* key) { return QString::fromLatin1(derOf(key).toBase64()); }

// Writes the key as PEM into a memory BIO. BIO_get_mem_data hands out a pointer into the BIO's own
// buffer, without a terminating zero, so the text is copied by length before the BIO is freed on
// return.
QString pemOf(EVP_PKEY* key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QString::fromLatin1(data, static_cast<qsizetype>(length));
}

// The device name is the same for all callers, and deviceKeysAreListedAndReplaced() compares
// against it; change both together.
QJsonObject deviceKeyBody(const QString& deviceId, const QString& publicKey)
{
    return QJsonObject{{QStringLiteral("deviceId"), deviceId},
                       {QStringLiteral("deviceName"), QStringLiteral("Kestrune Desktop")},
                       {QStringLiteral("publicKey"), publicKey}};
}

// Repeats the same device id count times. That is enough to test the limits on the number of
// entries, while tests about which devices are named take a single entry per id.
QJsonArray keyEntries(const QString& deviceId, int count = 1)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i)
        entries.append(QJsonObject{{QStringLiteral("deviceId"), deviceId},
                                   {QStringLiteral("encryptedKey"), QString(344, QLatin1Char('K'))}});
    return entries;
}

// An encrypted send body as the desktop client builds it.
QJsonObject encryptedBody(const QString& to, const QString& text)
{
    // "encrypted" is sent as the number 1 here and is expected back as a boolean. The device names
    // are made up: alice, bob and erin register no device keys in this class, and these bodies are
    // accepted on that condition. sealedSetsFollowTheRegisteredDevices() shows the 409 that comes
    // once registered devices and named devices differ.
    return QJsonObject{{QStringLiteral("to"), to},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("iv"), QStringLiteral("AAECAwQFBgcICQoL")},
                       {QStringLiteral("encryptedKey"), QString()},
                       {QStringLiteral("senderEncryptedKey"), QString()},
                       {QStringLiteral("recipientKeys"), keyEntries(QStringLiteral("bob-device"))},
                       {QStringLiteral("senderKeys"), keyEntries(QStringLiteral("alice-device"))},
                       {QStringLiteral("algorithm"), QStringLiteral("AES-GCM")},
                       {QStringLiteral("encrypted"), 1}};
}

// Requires exactly three digits of milliseconds and a final Z, so 2027-01-05T04:00:00.000Z matches
// while a time without milliseconds or with an offset such as +01:00 does not.
const QRegularExpression kIsoMillisUtc(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));

// Keeps the order of the items, so a comparison with a list checks order and count as well as the
// words. An item without a text gives an empty string and is not skipped.
QStringList texts(const QJsonArray& items)
{
    QStringList out;
    for (const QJsonValue& item : items)
        out << item.toObject().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace

// Slots run in the order declared here, and some depend on it: othersNeverSeeAConversation() needs
// carol to have no messages yet, and later tests write to or from her. Each slot with a _data()
// partner runs once per row, with these members kept between rows.
class TestServiceChat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void roundTripKeepsEveryMember_data();
    void roundTripKeepsEveryMember();
    void spoofedFromIsIgnored();
    void othersNeverSeeAConversation();
    void conversationsNewestFirst();
    void unchangedPollsGet304_data();
    void unchangedPollsGet304();
    void pollTagsFollowTheMessages_data();
    void pollTagsFollowTheMessages();
    void historyRangesAreSlicesOfTheWhole_data();
    void historyRangesAreSlicesOfTheWhole();
    void historyRangesKeepTheirTags();
    void invalidSendsAreRefused_data();
    void invalidSendsAreRefused();
    void clientMessageIdsStoreOnce_data();
    void clientMessageIdsStoreOnce();
    void sealedSetsFollowTheRegisteredDevices_data();
    void sealedSetsFollowTheRegisteredDevices();
    void sendsAreRateLimitedPerUser();
    void deviceKeyValidation_data();
    void deviceKeyValidation();
    void deviceKeysAreListedAndReplaced();
    void deviceLimit();
    void removingDevices_data();
    void removingDevices();
    void removingADeviceEndsItsSessions();
    void aDeviceRemovesItselfAsItSignsOut();
    void searchMatchesLiterally_data();
    void searchMatchesLiterally();
    void searchIsBoundedAndOrdered();

private:
    std::unique_ptr<ServiceClient> signedIn(const QString& name);
    // A conversation of kRangeMessages between two accounts made for the
    // range rows, with a message of another conversation between its third
    // and fourth; its ids, and that one's.
    bool makeRangeConversation();

    // The rows of historyRangesAreSlicesOfTheWhole_data() write their slices out with this count
    // in mind, such as 0 to 7 for the whole history. Changing it means changing those rows.
    static constexpr int kRangeMessages = 7;
    // Also the sign that the range conversation has been made: while it is null,
    // makeRangeConversation() builds it.
    std::unique_ptr<ServiceClient> ranger_;
    // Ids in the order sent, so index n is what "{n}" in a query stands for.
    QList<qint64> rangeIds_;
    // The id of the message in the other conversation, put in for "{x}" in a query.
    qint64 otherId_ = 0;
    // The unpaged history as the service gave it. Expected slices are cut from it, so a range
    // answer is compared item by item with the full answer.
    QJsonArray rangeWhole_;

    ServiceProcess service_;
    std::unique_ptr<ServiceClient> alice_;
    std::unique_ptr<ServiceClient> bob_;
    std::unique_ptr<ServiceClient> carol_;
    // Made once in initTestCase() and shared, as RSA key generation is slow. Qt Test calls the
    // _data() functions after initTestCase(), so they can use it too.
    PkeyPtr rsa2048_;
};

// Registers the account when needed, so tests and rows may ask for the same name again; each call
// opens a further session on that account. It returns null on failure because QVERIFY contains a
// plain return and cannot be used in a function with a result, so callers check the pointer.
std::unique_ptr<ServiceClient> TestServiceChat::signedIn(const QString& name)
{
    auto client = std::make_unique<ServiceClient>(service_.baseUrl());
    if (!client->signUpAndIn(name))
        return nullptr;
    return client;
}

void TestServiceChat::initTestCase()
{
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    alice_ = signedIn(QStringLiteral("alice"));
    bob_ = signedIn(QStringLiteral("bob"));
    carol_ = signedIn(QStringLiteral("carol"));
    QVERIFY(alice_ && bob_ && carol_);
    rsa2048_ = rsaKey(2048);
    QVERIFY(rsa2048_);
    // Names for the search rows; they can hold "_" and "." but not "%".
    for (const char* name : {"under_score", "underxscore", "dot.ted", "dotxted"})
        QCOMPARE(ServiceClient(service_.baseUrl()).registerUser(QString::fromLatin1(name)).status, 201);
}

void TestServiceChat::cleanupTestCase() { QVERIFY(service_.stop()); }

void TestServiceChat::roundTripKeepsEveryMember_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("encrypted") << encryptedBody(QStringLiteral("bob"), QStringLiteral("c2VhbGVkIHRleHQ=")) << true;
    QTest::newRow("plain") << plainBody(QStringLiteral("bob"), QStringLiteral("hej 👋 \"quoted\" ; back\\slash"))
                           << false;
    // The same body with a JSON true in place of the number 1; both forms must be accepted and
    // come back as true.
    QJsonObject asTrue = encryptedBody(QStringLiteral("bob"), QStringLiteral("dHJ1ZQ=="));
    asTrue.insert(QStringLiteral("encrypted"), true);
    QTest::newRow("encrypted as boolean") << asTrue << true;
    // The signed envelope's members come back exactly as they were sent.
    QJsonObject signedBody = encryptedBody(QStringLiteral("bob"), QStringLiteral("c2lnbmVk"));
    signedBody.insert(QStringLiteral("signature"), QJsonObject{{"device", "Desk"},
                                                               {"clientMessageId", "0123456789abcdef0123456789abcdef"},
                                                               {"sentAt", "2027-01-05T04:00:00.000Z"},
                                                               {"value", QString(344, QLatin1Char('A'))}});
    signedBody.insert(QStringLiteral("content"), QJsonObject{{"iv", "aXZpdml2aXZpdg=="}, {"text", "Y29udGVudA=="}});
    QTest::newRow("signed, with a content document") << signedBody << true;
}

// Alice sends the row's body to bob, then both read it back through the history and through the
// conversation list. The check walks over the members that were sent, so a member added to a body
// is compared without further code.
void TestServiceChat::roundTripKeepsEveryMember()
{
    QFETCH(QJsonObject, body);
    QFETCH(bool, encrypted);
    const HttpReply sent = alice_->postJson(QStringLiteral("/api/chat/send"), body);
    QVERIFY2(sent.status == 201, sent.describe());
    const QString id = sent.object().value(QStringLiteral("id")).toString();
    const QString createdAt = sent.object().value(QStringLiteral("createdAt")).toString();
    QVERIFY(!id.isEmpty());
    QVERIFY2(kIsoMillisUtc.match(createdAt).hasMatch(), qPrintable(createdAt));

    // A failing QVERIFY inside this lambda returns from the lambda only, so the callers must ask
    // currentTestFailed() and leave themselves.
    auto check = [&](const QJsonObject& item) {
        for (auto it = body.begin(); it != body.end(); ++it) {
            // Left out of the plain comparison because its type may change on the way, from 1 to
            // true. A plain body is expected to come back with a boolean false.
            if (it.key() == QLatin1String("encrypted"))
                continue;
            // QJsonValue compares by type and content, nested objects and arrays included, so a
            // key list or signature that lost an entry fails here.
            QVERIFY2(item.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        // The number 1 comes back as the JSON boolean, which is what readers test.
        QVERIFY(item.value(QStringLiteral("encrypted")).isBool());
        QCOMPARE(item.value(QStringLiteral("encrypted")).toBool(), encrypted);
        QCOMPARE(item.value(QStringLiteral("from")).toString(), QStringLiteral("alice"));
        QCOMPARE(item.value(QStringLiteral("createdAt")).toString(), createdAt);
        QCOMPARE(item.value(QStringLiteral("id")).toString(), id);
    };

    // The message just sent is last in the history, which runs from old to new, and first in the
    // conversation list, which runs from new to old. Nothing else may be sent between the send
    // above and these reads.
    for (ServiceClient* reader : {bob_.get(), alice_.get()}) {
        const QString peer = reader == bob_.get() ? QStringLiteral("alice") : QStringLiteral("bob");
        const HttpReply history = reader->get(QStringLiteral("/api/chat/history/") + peer);
        QVERIFY2(history.status == 200, history.describe());
        QVERIFY(!history.array().isEmpty());
        check(history.array().last().toObject());
        if (QTest::currentTestFailed())
            return;

        const HttpReply conversations = reader->get(QStringLiteral("/api/chat/conversations"));
        QCOMPARE(conversations.status, 200);
        const QJsonObject first = conversations.array().first().toObject();
        QCOMPARE(first.value(QStringLiteral("peer")).toString(), peer);
        check(first);
        if (QTest::currentTestFailed())
            return;
    }
}

// Sends members that belong to the service, namely from, createdAt and id, with false values. The
// stored message must carry the session's account and the time and id that the send answer
// reported.
void TestServiceChat::spoofedFromIsIgnored()
{
    QJsonObject body = plainBody(QStringLiteral("bob"), QStringLiteral("who wrote this?"));
    body.insert(QStringLiteral("from"), QStringLiteral("carol"));
    body.insert(QStringLiteral("createdAt"), QStringLiteral("1999-01-01T00:00:00.000Z"));
    body.insert(QStringLiteral("id"), QStringLiteral("42"));
    const HttpReply sent = alice_->postJson(QStringLiteral("/api/chat/send"), body);
    QCOMPARE(sent.status, 201);
    const QJsonObject last = bob_->get(QStringLiteral("/api/chat/history/alice")).array().last().toObject();
    QCOMPARE(last.value(QStringLiteral("text")).toString(), QStringLiteral("who wrote this?"));
    QCOMPARE(last.value(QStringLiteral("from")).toString(), QStringLiteral("alice"));
    QCOMPARE(last.value(QStringLiteral("createdAt")).toString(),
             sent.object().value(QStringLiteral("createdAt")).toString());
    QCOMPARE(last.value(QStringLiteral("id")).toString(), sent.object().value(QStringLiteral("id")).toString());
    // Nothing reached carol, whose name was claimed.
    QVERIFY(carol_->get(QStringLiteral("/api/chat/history/bob")).array().isEmpty());
}

// Carol asks for her history with alice and with bob, which exists as an empty list. That is a
// different answer from the 404 for a name without an account. The conversation list must be empty
// too, which holds as long as no earlier slot lets carol send or receive.
void TestServiceChat::othersNeverSeeAConversation()
{
    QCOMPARE(
        alice_->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("bob"), QStringLiteral("private")))
            .status,
        201);
    QCOMPARE(
        bob_->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("alice"), QStringLiteral("reply")))
            .status,
        201);
    for (const QString& peer : {QStringLiteral("alice"), QStringLiteral("bob")}) {
        const HttpReply history = carol_->get(QStringLiteral("/api/chat/history/") + peer);
        QCOMPARE(history.status, 200);
        QVERIFY2(history.array().isEmpty(), history.body.constData());
    }
    const HttpReply conversations = carol_->get(QStringLiteral("/api/chat/conversations"));
    QCOMPARE(conversations.status, 200);
    QVERIFY2(conversations.array().isEmpty(), conversations.body.constData());
    QCOMPARE(carol_->get(QStringLiteral("/api/chat/history/nobody")).status, 404);
}

// Dave writes to alice, then to bob, and alice answers dave. The latest message per peer is then
// the third for alice and the second for bob, so alice comes first although her conversation also
// holds the oldest message. Sending to "DAVE" shows that recipients are found in any letter case.
void TestServiceChat::conversationsNewestFirst()
{
    auto dave = signedIn(QStringLiteral("dave"));
    QVERIFY(dave);
    QCOMPARE(dave->postJson(QStringLiteral("/api/chat/send"),
                            plainBody(QStringLiteral("alice"), QStringLiteral("to alice 1")))
                 .status,
             201);
    QCOMPARE(
        dave->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("bob"), QStringLiteral("to bob")))
            .status,
        201);
    QCOMPARE(alice_
                 ->postJson(QStringLiteral("/api/chat/send"),
                            plainBody(QStringLiteral("DAVE"), QStringLiteral("from alice")))
                 .status,
             201);
    const QJsonArray items = dave->get(QStringLiteral("/api/chat/conversations")).array();
    // Three messages give two items: the list holds the newest message of a conversation, not one
    // item per message.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("peer")).toString(), QStringLiteral("alice"));
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("from alice"));
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("from")).toString(), QStringLiteral("alice"));
    QCOMPARE(items.at(1).toObject().value(QStringLiteral("peer")).toString(), QStringLiteral("bob"));
    // History is oldest first.
    QCOMPARE(texts(dave->get(QStringLiteral("/api/chat/history/alice")).array()),
             QStringList({QStringLiteral("to alice 1"), QStringLiteral("from alice")}));
}

void TestServiceChat::unchangedPollsGet304_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("history") << QStringLiteral("/api/chat/history/frank");
    QTest::newRow("conversations") << QStringLiteral("/api/chat/conversations");
}

// Polls with the ETag of the previous answer. Both rows use the accounts frank and gina, so the
// second row starts with the messages of the first; the checks therefore compare tags and look at
// the last message, and do not count.
void TestServiceChat::unchangedPollsGet304()
{
    QFETCH(QString, path);
    auto frank = signedIn(QStringLiteral("frank"));
    auto gina = signedIn(QStringLiteral("gina"));
    QVERIFY(frank && gina);
    const auto send = [&](const QString& text) {
        return frank->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("gina"), text)).status;
    };
    QCOMPARE(send(QStringLiteral("first")), 201);

    const HttpReply full = gina->get(path);
    QCOMPARE(full.status, 200);
    const QByteArray etag = full.header("ETag");
    // An ETag is a quoted string, so a size over 2 means that there is something between the
    // quotes.
    QVERIFY2(etag.size() > 2 && etag.startsWith('"') && etag.endsWith('"'), etag.constData());

    const HttpReply unchanged = gina->get(path, etag);
    QVERIFY2(unchanged.status == 304, unchanged.describe());
    QVERIFY(unchanged.body.isEmpty());
    QCOMPARE(unchanged.header("ETag"), etag);
    // One of several tags, or the weak form of it, names the same answer.
    QCOMPARE(gina->get(path, "\"other\", W/" + etag).status, 304);
    QCOMPARE(gina->get(path, "\"other\"").body, full.body);
    // The same path asked by an account that sees other messages is another answer.
    QCOMPARE(carol_->get(path, etag).status, 200);
    // Others talking tell nothing: the tag stays, and names no count or id.
    QCOMPARE(carol_->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("alice"), "elsewhere")).status,
             201);
    // The message from carol to alice does not involve gina. If the tag were built from a counter
    // over the whole service, it would change here and tell gina that others are writing.
    QCOMPARE(gina->get(path, etag).status, 304);
    const QString firstId =
        gina->get(QStringLiteral("/api/chat/history/frank")).array().last()[QStringLiteral("id")].toString();
    QVERIFY(!firstId.isEmpty());
    QVERIFY2(!etag.contains(firstId.toUtf8()), etag.constData());

    QCOMPARE(send(QStringLiteral("second")), 201);
    // The old tag must now bring the new body and a new tag, and that new tag must in turn give
    // 304. Otherwise a polling client would load the full answer on each round.
    const HttpReply changed = gina->get(path, etag);
    QCOMPARE(changed.status, 200);
    QVERIFY(changed.header("ETag") != etag);
    QVERIFY2(changed.body.contains("second"), changed.body.constData());
    QCOMPARE(gina->get(path, changed.header("ETag")).status, 304);
}

// After the reader got a reply and its tag, something happens; asking again
// with that tag must give 304 exactly when the reply would be the same bytes.
void TestServiceChat::pollTagsFollowTheMessages_data()
{
    QTest::addColumn<QString>("reply");  // "history" (with the peer) or "conversations"
    QTest::addColumn<QString>("action"); // see pollTagsFollowTheMessages()
    QTest::addColumn<int>("status");
    // These seven actions are tried on both kinds of answer with the same expected status. The
    // rows after the loop are those where the two kinds differ or where only a history makes
    // sense.
    for (const char* reply : {"history", "conversations"}) {
        const QString kind = QString::fromLatin1(reply);
        QTest::addRow("%s: nothing", reply) << kind << "nothing" << 304;
        QTest::addRow("%s: the peer sends", reply) << kind << "peer sends" << 200;
        QTest::addRow("%s: the reader sends", reply) << kind << "reader sends" << 200;
        QTest::addRow("%s: a new message after a 304", reply) << kind << "304 then peer sends" << 200;
        // The peer takes part in this exchange but the reader does not. A tag that followed the
        // peer's latest message, and not the conversation's, would change here for no reason.
        QTest::addRow("%s: two others talk", reply) << kind << "others talk" << 304;
        QTest::addRow("%s: the peer asks with the reader's tag", reply) << kind << "peer asks" << 200;
        QTest::addRow("%s: the weak form after a send", reply) << kind << "weak after send" << 200;
    }
    // Another conversation of the reader changes its list, not this history.
    QTest::newRow("history: a third writes to the reader") << "history"
                                                           << "third writes" << 304;
    QTest::newRow("conversations: a third writes to the reader") << "conversations"
                                                                 << "third writes" << 200;
    QTest::newRow("history: the tag of another peer's history") << "history"
                                                                << "other peer" << 200;
}

// Sets up one message, takes the reader's tag, performs the action, and then asks with that tag.
// The variables asking, askedPath and asked start as the reader's own repeat of the poll, and an
// action replaces just the part it is about.
void TestServiceChat::pollTagsFollowTheMessages()
{
    QFETCH(QString, reply);
    QFETCH(QString, action);
    QFETCH(int, status);
    // Numbers the rows, so the first one uses the accounts t1reader, t1peer and t1third. Messages
    // from another row would otherwise change the lists that the tags describe.
    static int row = 0;
    const QString tag = QStringLiteral("t%1").arg(++row);
    auto reader = signedIn(tag + QStringLiteral("reader"));
    auto peer = signedIn(tag + QStringLiteral("peer"));
    auto third = signedIn(tag + QStringLiteral("third"));
    QVERIFY(reader && peer && third);
    const QString readerName = tag + QStringLiteral("reader");
    const QString peerName = tag + QStringLiteral("peer");
    const QString thirdName = tag + QStringLiteral("third");
    const auto send = [](ServiceClient& from, const QString& to, const QString& text) {
        return from.postJson(QStringLiteral("/api/chat/send"), plainBody(to, text)).status;
    };
    QCOMPARE(send(*peer, readerName, QStringLiteral("hello")), 201);
    const QString path = reply == QLatin1String("history") ? QStringLiteral("/api/chat/history/") + peerName
                                                           : QStringLiteral("/api/chat/conversations");
    const HttpReply first = reader->get(path);
    QCOMPARE(first.status, 200);
    const QByteArray etag = first.header("ETag");
    QVERIFY(!etag.isEmpty());

    ServiceClient* asking = reader.get();
    QString askedPath = path;
    QByteArray asked = etag;
    if (action == QLatin1String("peer sends")) {
        QCOMPARE(send(*peer, readerName, QStringLiteral("again")), 201);
    } else if (action == QLatin1String("reader sends")) {
        QCOMPARE(send(*reader, peerName, QStringLiteral("answer")), 201);
    } else if (action == QLatin1String("304 then peer sends")) {
        // The poll with no change must not use up or renew anything: the same old tag is sent
        // again after the next message and has to give 200.
        QCOMPARE(reader->get(path, etag).status, 304);
        QCOMPARE(send(*peer, readerName, QStringLiteral("after the 304")), 201);
    } else if (action == QLatin1String("others talk")) {
        QCOMPARE(send(*peer, thirdName, QStringLiteral("not to the reader")), 201);
        QCOMPARE(send(*third, peerName, QStringLiteral("nor this")), 201);
    } else if (action == QLatin1String("peer asks")) {
        // The peer's history with the reader holds the same messages, its
        // list others; neither is the reader's reply.
        asking = peer.get();
        // For the conversation list the path is the same for both accounts, so changing the asking
        // client is enough. For a history the path names the other side and must be turned round.
        if (reply == QLatin1String("history"))
            askedPath = QStringLiteral("/api/chat/history/") + readerName;
    } else if (action == QLatin1String("weak after send")) {
        QCOMPARE(send(*peer, readerName, QStringLiteral("again")), 201);
        // Weak comparison ignores the W/ but still compares the rest, so an outdated tag stays
        // outdated in its weak form.
        asked = "W/" + etag;
    } else if (action == QLatin1String("third writes")) {
        QCOMPARE(send(*third, readerName, QStringLiteral("from a third")), 201);
    } else if (action == QLatin1String("other peer")) {
        // The third account's message makes both histories of the reader non-empty. The tag from
        // the first peer's history must still not count for this one.
        QCOMPARE(send(*third, readerName, QStringLiteral("from a third")), 201);
        askedPath = QStringLiteral("/api/chat/history/") + thirdName;
    }
    const HttpReply again = asking->get(askedPath, asked);
    QVERIFY2(again.status == status, again.describe());
    if (status == 304) {
        QVERIFY(again.body.isEmpty());
        QCOMPARE(again.header("ETag"), etag);
        return;
    }
    // The full reply is the one asked without a tag, and its new tag is current.
    const HttpReply plain = asking->get(askedPath);
    QCOMPARE(again.body, plain.body);
    QCOMPARE(again.header("ETag"), plain.header("ETag"));
    QVERIFY(again.header("ETag") != etag);
    QCOMPARE(asking->get(askedPath, again.header("ETag")).status, 304);
}

// Builds the conversation on the first call and returns true at once afterwards, so the rows share
// it and can be run singly. It returns a bool, and not a QVERIFY failure, because the caller needs
// the result.
bool TestServiceChat::makeRangeConversation()
{
    if (ranger_)
        return true;
    auto ranger = signedIn(QStringLiteral("ranger"));
    auto ranged = signedIn(QStringLiteral("ranged"));
    if (!ranger || !ranged)
        return false;
    // The id arrives as a JSON string and is turned into a number. A refused send gives 0, which
    // the loop treats as failure.
    const auto send = [](ServiceClient& from, const QString& to, const QString& text) -> qint64 {
        const HttpReply sent = from.postJson(QStringLiteral("/api/chat/send"), plainBody(to, text));
        return sent.status == 201 ? sent.object().value(QStringLiteral("id")).toString().toLongLong() : 0;
    };
    for (int i = 0; i < kRangeMessages; ++i) {
        // Even numbers come from ranger and odd ones from ranged, so a range holds messages of
        // both directions. A query that looked at one sender alone would return the wrong slice.
        const qint64 id = i % 2 == 0 ? send(*ranger, QStringLiteral("ranged"), QStringLiteral("range %1").arg(i))
                                     : send(*ranged, QStringLiteral("ranger"), QStringLiteral("range %1").arg(i));
        if (id == 0)
            return false;
        rangeIds_ << id;
        // Sent after message 2 and before message 3, so this id lies between those two although it
        // is not part of the conversation. A query "after={x}" must then start at message 3.
        if (i == 2 && (otherId_ = send(*ranger, QStringLiteral("alice"), QStringLiteral("elsewhere"))) == 0)
            return false;
    }
    const HttpReply whole = ranger->get(QStringLiteral("/api/chat/history/ranged"));
    rangeWhole_ = whole.array();
    ranger_ = std::move(ranger);
    // The whole history is fetched once here, after the last message. Nothing may be added to this
    // conversation later, or the kept array and the service would differ.
    return whole.status == 200 && rangeWhole_.size() == kRangeMessages;
}

// Each query against the whole history of one conversation: the answer is
// the slice [from, to) of it, with the counts that let a client see what it
// lacks; a query that cannot be read is refused with a message.
void TestServiceChat::historyRangesAreSlicesOfTheWhole_data()
{
    // "{n}" is the id of the conversation's message n, "{x}" one of another conversation.
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // -1: no paged answer; -2: paged, the older ones not said (a full page
    // of a bounded range: only its reader knows what it holds above it)
    QTest::addColumn<int>("older");
    QTest::newRow("none") << "" << 200 << 0 << 7 << -1;
    QTest::newRow("after the newest") << "after={6}" << 200 << 7 << 7 << 0;
    QTest::newRow("after the middle") << "after={3}" << 200 << 4 << 7 << 0;
    // The slice is the whole history, as with no query, but the answer counts as paged and carries
    // the paging headers. The row "none" expects no such headers.
    QTest::newRow("after 0") << "after=0" << 200 << 0 << 7 << 0;
    QTest::newRow("after an id of another conversation") << "after={x}" << 200 << 3 << 7 << 0;
    QTest::newRow("after an id beyond all") << "after=999999999" << 200 << 7 << 7 << 0;
    QTest::newRow("limit alone") << "limit=3" << 200 << 4 << 7 << 4;
    QTest::newRow("limit over the count") << "limit=1000" << 200 << 0 << 7 << 0;
    // Below message 5 there are 0 to 4, and the newest two of them are 3 and 4. The page is full,
    // so the service does not say how many older ones remain.
    QTest::newRow("before and limit") << "before={5}&limit=2" << 200 << 3 << 5 << -2;
    QTest::newRow("before the oldest") << "before={0}&limit=2" << 200 << 0 << 0 << 0;
    QTest::newRow("before alone") << "before={2}" << 200 << 0 << 2 << 0;
    QTest::newRow("after and before") << "after={1}&before={5}" << 200 << 2 << 5 << 0;
    QTest::newRow("after with a limit: the newest of the range") << "after={1}&limit=2" << 200 << 5 << 7 << -2;
    QTest::newRow("another parameter alone") << "page=2" << 200 << 0 << 7 << -1;
    // Numbers must be plain digits in range and given once. Zero is refused for limit and before
    // but allowed for after, where it means from the start. The text goes in through "%s" because
    // addRow takes a format string, and "limit=%203" used as the format itself would be misread.
    for (const char* bad : {"after=abc", "after=-1", "after=", "after=1e3", "after=+3", "limit=0", "before=0",
                            "limit=99999999999999999999", "after=1&after=2", "limit=%203"})
        QTest::addRow("malformed: %s", bad) << QString::fromLatin1(bad) << 400 << 0 << 0 << -1;
}

void TestServiceChat::historyRangesAreSlicesOfTheWhole()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, older);
    QVERIFY(makeRangeConversation());
    // Replaces the placeholders here and not in the _data() function, because the ids are known
    // only once the conversation has been made.
    for (int i = 0; i < kRangeMessages; ++i)
        query.replace(QStringLiteral("{%1}").arg(i), QString::number(rangeIds_.at(i)));
    query.replace(QStringLiteral("{x}"), QString::number(otherId_));
    const HttpReply reply =
        ranger_->get(QStringLiteral("/api/chat/history/ranged") + (query.isEmpty() ? QString() : "?" + query));
    QVERIFY2(reply.status == status, reply.describe());
    if (status != 200) {
        QVERIFY2(!reply.message().isEmpty(), reply.body.constData());
        return;
    }
    QJsonArray slice;
    for (int i = from; i < to; ++i)
        slice.append(rangeWhole_.at(i));
    // Compares whole JSON arrays, so a wrong order, a missing member or an extra message fails as
    // well as a wrong range.
    QCOMPARE(reply.array(), slice);
    QCOMPARE(reply.header("X-Kestrune-History") == "paged", older != -1);
    if (older != -1) {
        // The count is that of the whole conversation, 7 for each paged row, even when the slice
        // is empty. A client can compare it with what it holds.
        QCOMPARE(reply.header("X-Kestrune-History-Count").toInt(), kRangeMessages);
        // For "limit=3" the header must read 4. For the rows marked -2 it must be empty, as the
        // service leaves that number open.
        QCOMPARE(reply.header("X-Kestrune-History-Older"), older >= 0 ? QByteArray::number(older) : QByteArray());
    }
}

// A page and a delta are polled like the whole: 304 while nothing changed,
// a tag of their own (never the whole history's or another range's), and a
// new answer once a message comes.
void TestServiceChat::historyRangesKeepTheirTags()
{
    auto holly = signedIn(QStringLiteral("holly"));
    auto ivan = signedIn(QStringLiteral("ivan"));
    QVERIFY(holly && ivan);
    const auto send = [&](const QString& text) {
        const HttpReply sent =
            ivan->postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("holly"), text));
        return sent.object().value(QStringLiteral("id")).toString();
    };
    const QString first = send(QStringLiteral("first"));
    QVERIFY(!first.isEmpty());
    const QString whole = QStringLiteral("/api/chat/history/ivan");
    const QString delta = whole + QStringLiteral("?after=") + first;
    const QString page = whole + QStringLiteral("?limit=1");
    // With a single message, the whole history and the page of one hold the same items, yet their
    // tags must differ because the answers differ in their headers. The size of 3 checked after
    // the loop shows that no two tags are equal.
    QSet<QByteArray> tags;
    for (const QString& path : {whole, delta, page}) {
        const HttpReply reply = holly->get(path);
        QCOMPARE(reply.status, 200);
        tags.insert(reply.header("ETag"));
        const HttpReply unchanged = holly->get(path, reply.header("ETag"));
        QVERIFY2(unchanged.status == 304, unchanged.describe());
        QVERIFY(unchanged.body.isEmpty());
        if (path != whole) {
            // A 304 has no body, but the paging headers must still come with it, so that a client
            // can read the count without loading the range again.
            QCOMPARE(unchanged.header("X-Kestrune-History"), QByteArray("paged"));
            QCOMPARE(unchanged.header("X-Kestrune-History-Count"), QByteArray("1"));
        }
    }
    QCOMPARE(tags.size(), 3);
    // The delta after the only message is empty, and its tag stands for "nothing new". After the
    // next send the same query gives just that message, while the count goes from 1 to 2.
    const HttpReply before = holly->get(delta);
    QVERIFY(!send(QStringLiteral("second")).isEmpty());
    const HttpReply changed = holly->get(delta, before.header("ETag"));
    QVERIFY2(changed.status == 200, changed.describe());
    QCOMPARE(texts(changed.array()), QStringList{QStringLiteral("second")});
    QCOMPARE(changed.header("X-Kestrune-History-Count"), QByteArray("2"));
    QCOMPARE(holly->get(delta, changed.header("ETag")).status, 304);
}

// Each row takes the same good encrypted body and changes one member, so a refusal can be put down
// to that member. Limits come as pairs: 65537 characters of text fail and 65536 pass, 65 keys fail
// and 64 pass.
void TestServiceChat::invalidSendsAreRefused_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    const QJsonObject good = encryptedBody(QStringLiteral("bob"), QStringLiteral("c2VhbGVk"));
    // Works on a copy, so the rows do not influence one another. Undefined means that the member
    // is taken out, which is not the same as sending it empty.
    auto with = [&good](const char* member, const QJsonValue& value) {
        QJsonObject body = good;
        if (value.isUndefined())
            body.remove(QLatin1String(member));
        else
            body.insert(QLatin1String(member), value);
        return body;
    };
    QTest::newRow("no recipient") << with("to", QJsonValue::Undefined) << 400;
    QTest::newRow("recipient not text") << with("to", 7) << 400;
    QTest::newRow("unknown recipient") << with("to", "nobody") << 404;
    QTest::newRow("empty text") << with("text", "") << 400;
    QTest::newRow("text not a string") << with("text", QJsonArray{1}) << 400;
    QTest::newRow("text over 64 KiB") << with("text", QString(64 * 1024 + 1, QLatin1Char('a'))) << 400;
    QTest::newRow("encrypted without iv") << with("iv", "") << 400;
    QTest::newRow("encrypted without recipient keys") << with("recipientKeys", QJsonArray()) << 400;
    QTest::newRow("65 recipient keys") << with("recipientKeys", keyEntries(QStringLiteral("d"), 65)) << 400;
    QTest::newRow("65 sender keys") << with("senderKeys", keyEntries(QStringLiteral("d"), 65)) << 400;
    QTest::newRow("key entry not an object") << with("recipientKeys", QJsonArray{QStringLiteral("k")}) << 400;
    QTest::newRow("key entry with a number") << with("senderKeys", QJsonArray{QJsonObject{{"deviceId", 5}}}) << 400;
    QTest::newRow("keys not an array") << with("recipientKeys", QJsonObject{}) << 400;
    QTest::newRow("iv not text") << with("iv", 12) << 400;
    QTest::newRow("encrypted as text") << with("encrypted", "yes") << 400;
    QTest::newRow("encrypted as 2") << with("encrypted", 2) << 400;
    // Client ids need exactly 32 hex digits, so the rows try 31, 33 and a letter beyond f. A null
    // counts as no id at all and the message is stored.
    QTest::newRow("client id too short") << with("clientMessageId", QString(31, QLatin1Char('a'))) << 400;
    QTest::newRow("client id too long") << with("clientMessageId", QString(33, QLatin1Char('a'))) << 400;
    QTest::newRow("client id not hex") << with("clientMessageId", QString(32, QLatin1Char('g'))) << 400;
    QTest::newRow("client id a number") << with("clientMessageId", 12345) << 400;
    QTest::newRow("client id null is none") << with("clientMessageId", QJsonValue::Null) << 201;
    QTest::newRow("signature not an object") << with("signature", "c2ln") << 400;
    QTest::newRow("signature with a number") << with("signature", QJsonObject{{"value", 5}}) << 400;
    QTest::newRow("signature over 4 KiB") << with("signature", QJsonObject{{"value", QString(4097, u'A')}}) << 400;
    QTest::newRow("signature of nine members") << with(
        "signature",
        QJsonObject{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}, {"g", ""}, {"h", ""}, {"i", ""}})
                                               << 400;
    QTest::newRow("content not an object") << with("content", QJsonArray{}) << 400;
    // This pair shows how the size is counted. The member name "text" has 4 characters, so 16384 −
    // 4 + 4 gives exactly 16 KiB and passes, while a value of 16384 makes 16388 and fails. Counted
    // as JSON, the accepted one would be 16391 with its quotes and braces, so punctuation is left
    // out.
    QTest::newRow("content over 16 KiB") << with("content", QJsonObject{{"text", QString(16 * 1024, u'A')}}) << 400;
    QTest::newRow("content of 16 KiB is fine")
        << with("content", QJsonObject{{"text", QString(16 * 1024 - 4, u'A')}}) << 201;
    QTest::newRow("64 keys are fine") << with("recipientKeys", keyEntries(QStringLiteral("d"), 64)) << 201;
    QTest::newRow("text of exactly 64 KiB is fine") << with("text", QString(64 * 1024, QLatin1Char('a'))) << 201;
}

// gina (devices g-desk, g-phone) writes to hank (h-laptop, h-phone).
void TestServiceChat::sealedSetsFollowTheRegisteredDevices_data()
{
    QTest::addColumn<QStringList>("recipientCopies");
    QTest::addColumn<QStringList>("senderCopies");
    QTest::addColumn<int>("status");
    // The two lists are what the accounts have registered when the message is sent. A row passes
    // when its copies name the same devices, apart from the sending device, which may be named
    // before it has registered a key. One missing or one unknown device on either side gives 409.
    const QStringList hank{"h-laptop", "h-phone"};
    const QStringList gina{"g-desk", "g-phone"};
    QTest::newRow("every device") << hank << gina << 201;
    QTest::newRow("ids in another letter case, with spaces")
        << QStringList{" H-Laptop ", "h-PHONE"} << QStringList{"G-DESK", "g-phone"} << 201;
    QTest::newRow("the sending device before its key is listed")
        << hank << (gina + QStringList{ServiceClient::kDeviceToken}) << 201;
    QTest::newRow("a recipient device missed") << QStringList{"h-laptop"} << gina << 409;
    QTest::newRow("an own device missed") << hank << QStringList{"g-desk"} << 409;
    QTest::newRow("a recipient device that does not exist") << (hank + QStringList{"h-ghost"}) << gina << 409;
    QTest::newRow("an own device that does not exist") << hank << (gina + QStringList{"g-ghost"}) << 409;
}

// Registers the same four devices again for each row, which replaces the keys and does not add
// devices. The sizes checked at the end hold only while no other test registers a device for gina
// or hank.
void TestServiceChat::sealedSetsFollowTheRegisteredDevices()
{
    QFETCH(QStringList, recipientCopies);
    QFETCH(QStringList, senderCopies);
    QFETCH(int, status);
    auto gina = signedIn(QStringLiteral("gina"));
    auto hank = signedIn(QStringLiteral("hank"));
    QVERIFY(gina && hank);
    const QString key = base64Der(rsa2048_.get());
    for (const auto& [client, id] :
         {std::pair{gina.get(), "g-desk"}, {gina.get(), "g-phone"}, {hank.get(), "h-laptop"}, {hank.get(), "h-phone"}})
        QCOMPARE(client->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QLatin1String(id), key)).status,
                 200);
    // Builds one sealed copy per id. The key text is filler and need not be a real sealed key to
    // be accepted.
    auto copies = [](const QStringList& ids) {
        QJsonArray entries;
        for (const QString& id : ids)
            entries.append(keyEntries(id).first());
        return entries;
    };
    QJsonObject body = encryptedBody(QStringLiteral("hank"), QStringLiteral("c2VhbGVk"));
    body.insert(QStringLiteral("recipientKeys"), copies(recipientCopies));
    body.insert(QStringLiteral("senderKeys"), copies(senderCopies));
    const HttpReply reply = gina->postJson(QStringLiteral("/api/chat/send"), body);
    QVERIFY2(reply.status == status, reply.describe());
    if (status != 409)
        return;
    // The lists of now, for sealing again.
    QVERIFY(!reply.message().isEmpty());
    // The answer must list the registered devices, not those that were sent. The row that names
    // h-laptop alone still gets both of hank's devices, and so learns what it missed.
    QCOMPARE(reply.object().value(QStringLiteral("recipientDevices")).toArray().size(), 2);
    QCOMPARE(reply.object().value(QStringLiteral("senderDevices")).toArray().size(), 2);
    QCOMPARE(reply.object().value(QStringLiteral("recipientDevices")).toArray().first().toObject().value("deviceId"),
             QJsonValue("h-laptop"));
}

// Counts erin's history with bob before and after the send. Rows with 201 must add one message and
// refused rows none, so a request that is refused but stored anyway is caught.
void TestServiceChat::invalidSendsAreRefused()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    auto erin = signedIn(QStringLiteral("erin"));
    QVERIFY(erin);
    const qsizetype before = erin->get(QStringLiteral("/api/chat/history/bob")).array().size();
    const HttpReply reply = erin->postJson(QStringLiteral("/api/chat/send"), body);
    QVERIFY2(reply.status == status, reply.describe());
    const qsizetype after = erin->get(QStringLiteral("/api/chat/history/bob")).array().size();
    if (status != 201)
        QVERIFY(!reply.message().isEmpty());
    QCOMPARE(after - before, status == 201 ? 1 : 0);
}

// The first send has the same recipient and text in each row; the columns describe the second one.
// sameMessage says whether its answer must carry the first message's id, and secondStored whether
// it becomes a message of its own. A true repeat answers 200 and not 201, as nothing new was
// created.
void TestServiceChat::clientMessageIdsStoreOnce_data()
{
    QTest::addColumn<QString>("secondSender");
    QTest::addColumn<QString>("firstId");
    QTest::addColumn<QString>("secondId");
    QTest::addColumn<QString>("secondTo");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<int>("secondStatus");
    QTest::addColumn<bool>("sameMessage");
    QTest::addColumn<bool>("secondStored");
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
    const QString bob = QStringLiteral("bob");
    const QString text = QStringLiteral("the text");
    const QString again = QStringLiteral("sent again");
    QTest::newRow("a repeat is the first message") << "first" << id << id << bob << text << 200 << true << false;
    QTest::newRow("hex in either case") << "first" << id << id.toUpper() << bob << text << 200 << true << false;
    // Never the first message's answer for another: that would drop it unseen.
    QTest::newRow("the same id, another body") << "first" << id << id << bob << again << 409 << false << false;
    QTest::newRow("the same id, another recipient")
        << "first" << id << id << QStringLiteral("carol") << text << 409 << false << false;
    QTest::newRow("another id is another message") << "first" << id << other << bob << again << 201 << false << true;
    QTest::newRow("the same id of another sender") << "other" << id << id << bob << again << 201 << false << true;
    QTest::newRow("without ids every send is stored")
        << "first" << QString() << QString() << bob << again << 201 << false << true;
}

void TestServiceChat::clientMessageIdsStoreOnce()
{
    QFETCH(QString, secondSender);
    QFETCH(QString, firstId);
    QFETCH(QString, secondId);
    QFETCH(QString, secondTo);
    QFETCH(QString, secondText);
    QFETCH(int, secondStatus);
    QFETCH(bool, sameMessage);
    QFETCH(bool, secondStored);
    // Fresh accounts per row, so that no row meets the ids of another.
    const QString row = QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())), 16);
    auto first = signedIn(QStringLiteral("once") + row);
    auto other = signedIn(QStringLiteral("twice") + row);
    QVERIFY(first && other);
    const QString to = QStringLiteral("bob");
    const auto send = [&](ServiceClient& from, const QString& recipient, const QString& text, const QString& clientId) {
        QJsonObject body = plainBody(recipient, text);
        // Left out when empty, so the last row sends no id at all and does not test an empty one.
        if (!clientId.isEmpty())
            body.insert(QStringLiteral("clientMessageId"), clientId);
        return from.postJson(QStringLiteral("/api/chat/send"), body);
    };
    const HttpReply one = send(*first, to, QStringLiteral("the text"), firstId);
    QVERIFY2(one.status == 201, one.describe());
    ServiceClient& again = secondSender == QLatin1String("other") ? *other : *first;
    const HttpReply two = send(again, secondTo, secondText, secondId);
    QVERIFY2(two.status == secondStatus, two.describe());
    if (secondStatus == 409)
        QVERIFY(!two.message().isEmpty());
    // A 409 answer has no id, so its undefined value differs from the first id and the comparison
    // gives false, as those rows expect.
    QCOMPARE(two.object().value(QStringLiteral("id")) == one.object().value(QStringLiteral("id")), sameMessage);
    if (sameMessage)
        QCOMPARE(two.object().value(QStringLiteral("createdAt")), one.object().value(QStringLiteral("createdAt")));
    // Reads the histories of both senders with both possible recipients, so a message stored in
    // the wrong place is found too. The first message comes from the first read, which is why it
    // leads the expected list. When another sender repeats the id, the result is "the text" and
    // "sent again".
    QStringList stored;
    for (const QString& recipient : {to, QStringLiteral("carol")})
        stored += texts(first->get(QStringLiteral("/api/chat/history/") + recipient).array())
                  + texts(other->get(QStringLiteral("/api/chat/history/") + recipient).array());
    const QStringList expected =
        secondStored ? QStringList{QStringLiteral("the text"), secondText} : QStringList{QStringLiteral("the text")};
    QCOMPARE(stored, expected);
}

// Starts a service of its own with a burst of 3, so the limit is reached quickly and the shared
// service keeps its normal one. Sends 0, 1 and 2 pass and the fourth gets 429 with a Retry-After
// above zero.
void TestServiceChat::sendsAreRateLimitedPerUser()
{
    constexpr int kBurst = 3;
    ServiceProcess limited;
    limited.setExtraArguments({QStringLiteral("--test-send-burst"), QString::number(kBurst)});
    QVERIFY2(limited.start(), qPrintable(limited.errorString()));
    ServiceClient alice(limited.baseUrl());
    ServiceClient bob(limited.baseUrl());
    QVERIFY(alice.signUpAndIn(QStringLiteral("alice")) && bob.signUpAndIn(QStringLiteral("bob")));
    for (int i = 0; i < kBurst; ++i)
        QCOMPARE(alice.postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("bob"), QString::number(i)))
                     .status,
                 201);
    const HttpReply refused =
        alice.postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("bob"), QStringLiteral("flood")));
    QVERIFY2(refused.status == 429, refused.describe());
    QCOMPARE(refused.message(), QStringLiteral("Too many messages at once. Try again in a moment."));
    QVERIFY(refused.header("Retry-After").toInt() > 0);
    // The refused one is not stored, and another user's sends go on.
    QCOMPARE(
        bob.postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("alice"), QStringLiteral("hi"))).status,
        201);
    // Bob's history shows both facts at once: "flood" is missing, and his own "hi" was taken while
    // alice was held back.
    QCOMPARE(texts(bob.get(QStringLiteral("/api/chat/history/alice")).array()),
             (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("hi")}));
    QVERIFY(limited.stop());
}

// Each row has its own device id, so no row replaces the key of another. The keys are made here
// and not as constants, using the RSA key that initTestCase() has left in rsa2048_.
void TestServiceChat::deviceKeyValidation_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    const QString good = base64Der(rsa2048_.get());
    QTest::newRow("Base64 DER, RSA 2048") << deviceKeyBody(QStringLiteral("dev-1"), good) << 200;
    QTest::newRow("PEM text") << deviceKeyBody(QStringLiteral("dev-2"), pemOf(rsa2048_.get())) << 200;
    // The temporary key lives until the end of the whole statement, so the raw pointer from get()
    // is still valid while it is encoded.
    QTest::newRow("RSA 1024") << deviceKeyBody(QStringLiteral("dev-3"), base64Der(rsaKey(1024).get())) << 400;
    QTest::newRow("EC key") << deviceKeyBody(QStringLiteral("dev-4"), base64Der(ecKey().get())) << 400;
    QTest::newRow("not Base64") << deviceKeyBody(QStringLiteral("dev-5"), QStringLiteral("not a key!")) << 400;
    QTest::newRow("Base64 of junk") << deviceKeyBody(QStringLiteral("dev-6"), QStringLiteral("aGVsbG8gd29ybGQ="))
                                    << 400;
    // The first part is a complete, valid key. A parser that stops at the end of the structure
    // would accept it, so the service must also check that no bytes are left over.
    QTest::newRow("DER with trailing bytes")
        << deviceKeyBody(QStringLiteral("dev-7"), QString::fromLatin1((derOf(rsa2048_.get()) + "xx").toBase64()))
        << 400;
    // Two spaces count as empty, which means that the id is trimmed before it is checked.
    QTest::newRow("empty deviceId") << deviceKeyBody(QStringLiteral("  "), good) << 400;
    QTest::newRow("128-character deviceId") << deviceKeyBody(QString(128, QLatin1Char('d')), good) << 200;
    QTest::newRow("129-character deviceId") << deviceKeyBody(QString(129, QLatin1Char('d')), good) << 400;
    // A device id becomes part of the path in DELETE /api/chat/device-key/, so slashes,
    // backslashes and control characters are refused when the key is registered. Letters beyond
    // ASCII stay allowed, as the row below the DEL one shows.
    QTest::newRow("deviceId with /") << deviceKeyBody(QStringLiteral("desk/../top"), good) << 400;
    QTest::newRow("deviceId with \\") << deviceKeyBody(QStringLiteral("desk\\top"), good) << 400;
    QTest::newRow("deviceId with a tab") << deviceKeyBody(QStringLiteral("desk\ttop"), good) << 400;
    QTest::newRow("deviceId with a newline") << deviceKeyBody(QStringLiteral("desk\ntop"), good) << 400;
    QTest::newRow("deviceId with NUL") << deviceKeyBody(QStringLiteral("desk") + QChar(0) + QStringLiteral("top"), good)
                                       << 400;
    QTest::newRow("deviceId with DEL") << deviceKeyBody(QStringLiteral("desk\x7ftop"), good) << 400;
    QTest::newRow("deviceId of letters beyond ASCII") << deviceKeyBody(QStringLiteral("skrivbord-\u00f6"), good) << 200;
    QJsonObject longName = deviceKeyBody(QStringLiteral("dev-8"), good);
    longName.insert(QStringLiteral("deviceName"), QString(65, QLatin1Char('n')));
    QTest::newRow("65-character deviceName") << longName << 400;
    QJsonObject numberKey = deviceKeyBody(QStringLiteral("dev-9"), good);
    numberKey.insert(QStringLiteral("publicKey"), 5);
    QTest::newRow("publicKey not text") << numberKey << 400;
}

// The accepted rows stay registered for carol and add up. Further rows with status 200 must stay
// below the 20 devices that deviceLimit() shows to be the most an account can hold.
void TestServiceChat::deviceKeyValidation()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    const HttpReply reply = carol_->postJson(QStringLiteral("/api/chat/device-key"), body);
    QVERIFY2(reply.status == status, reply.describe());
    if (status != 200)
        QVERIFY(!reply.message().isEmpty());
}

// Three registrations leave two devices: "laptop" with the first key, "desktop" with the second as
// PEM, and then " LapTop " with the second key, which replaces the first. Both entries must end
// with the same Base64 DER text, whichever form was sent.
void TestServiceChat::deviceKeysAreListedAndReplaced()
{
    auto frank = signedIn(QStringLiteral("frank"));
    QVERIFY(frank);
    const QString first = base64Der(rsa2048_.get());
    PkeyPtr other = rsaKey(2048);
    const QString second = base64Der(other.get());
    QCOMPARE(
        frank->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral("laptop"), first)).status,
        200);
    // PEM is kept in the same Base64 DER form.
    QCOMPARE(frank
                 ->postJson(QStringLiteral("/api/chat/device-key"),
                            deviceKeyBody(QStringLiteral("desktop"), pemOf(other.get())))
                 .status,
             200);
    // The same device in other letters: replaced, under its first spelling.
    QCOMPARE(frank->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral(" LapTop "), second))
                 .status,
             200);

    const HttpReply mine = frank->get(QStringLiteral("/api/chat/device-keys/me"));
    QCOMPARE(mine.status, 200);
    const QJsonArray keys = mine.object().value(QStringLiteral("keys")).toArray();
    QCOMPARE(keys.size(), 2);
    QMap<QString, QString> byDevice;
    for (const QJsonValue& key : keys) {
        const QJsonObject entry = key.toObject();
        byDevice.insert(entry.value(QStringLiteral("deviceId")).toString(),
                        entry.value(QStringLiteral("publicKeyBase64")).toString());
        QCOMPARE(entry.value(QStringLiteral("deviceName")).toString(), QStringLiteral("Kestrune Desktop"));
        QVERIFY(kIsoMillisUtc.match(entry.value(QStringLiteral("createdAt")).toString()).hasMatch());
    }
    QCOMPARE(byDevice.value(QStringLiteral("laptop")), second);
    QCOMPARE(byDevice.value(QStringLiteral("desktop")), second);

    const HttpReply theirs = alice_->get(QStringLiteral("/api/chat/public-key/FRANK"));
    QCOMPARE(theirs.status, 200);
    // Others must get the same list, in the same order and with the same members, as the owner
    // sees. The name is asked for in capitals to check that letter case plays no part.
    QCOMPARE(theirs.object().value(QStringLiteral("keys")).toArray(), keys);
    // toString() gives an empty string for a missing member too, so isString() is what shows that
    // "publicKey" is really in the answer.
    QVERIFY(theirs.object().value(QStringLiteral("publicKey")).isString());
    QCOMPARE(theirs.object().value(QStringLiteral("publicKey")).toString(), QString());
    QCOMPARE(alice_->get(QStringLiteral("/api/chat/public-key/nobody")).status, 404);
}

// The ids go into the request path as they stand, so a row with spaces writes them as %20. The
// caller's own device is refused with 409, in either letter case, because removing it takes the
// signOut parameter.
void TestServiceChat::removingDevices_data()
{
    QTest::addColumn<QString>("who");    // who asks: "owner", "stranger" (another account), "nobody" (no session)
    QTest::addColumn<QString>("device"); // the id asked for
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("removed"); // whether the owner's "spare" device is gone afterwards
    QTest::newRow("own other device") << "owner"
                                      << "spare" << 204 << true;
    QTest::newRow("own other device, padded") << "owner"
                                              << "%20spare%20" << 204 << true;
    QTest::newRow("own other device, other case") << "owner"
                                                  << "SPARE" << 204 << true;
    // As unknown as an id never registered: the answer does not tell that it exists.
    QTest::newRow("another account's device") << "stranger"
                                              << "spare" << 404 << false;
    QTest::newRow("unknown id") << "owner"
                                << "never-registered" << 404 << false;
    QTest::newRow("the caller's own device") << "owner" << ServiceClient::kDeviceToken << 409 << false;
    QTest::newRow("the caller's own device, upper case")
        << "owner" << ServiceClient::kDeviceToken.toUpper() << 409 << false;
    QTest::newRow("no session") << "nobody"
                                << "spare" << 401 << false;
}

// Registers two devices for a new owner, lets the row's caller ask for a removal, and then reads
// the lists of the owner, of another account and of the stranger. The owner's token device must
// remain in each row, whatever happens to "spare".
void TestServiceChat::removingDevices()
{
    QFETCH(QString, who);
    QFETCH(QString, device);
    QFETCH(int, status);
    QFETCH(bool, removed);
    // A fresh owner per row: a device of its own (the caller's) and a spare.
    static int round = 0;
    auto owner = signedIn(QStringLiteral("remover%1").arg(++round));
    QVERIFY(owner);
    const QString key = base64Der(rsa2048_.get());
    for (const QString& id : {ServiceClient::kDeviceToken, QStringLiteral("spare")})
        QCOMPARE(owner->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(id, key)).status, 200);
    // The stranger has a device of its own, which no request of the owner's touches.
    QCOMPARE(
        carol_->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral("carols"), key)).status,
        200);

    // Has no cookie, as it does not sign in, and stands for the caller without a session.
    ServiceClient nobody(service_.baseUrl());
    ServiceClient& asker = who == QLatin1String("owner") ? *owner : who == QLatin1String("stranger") ? *carol_ : nobody;
    const HttpReply reply = asker.deleteResource(QStringLiteral("/api/chat/device-key/") + device);
    QVERIFY2(reply.status == status, reply.describe());
    if (status == 204)
        QVERIFY(reply.body.isEmpty());
    else
        QVERIFY2(!reply.message().isEmpty(), reply.describe());

    QStringList ids;
    for (const QJsonValue& entry :
         owner->get(QStringLiteral("/api/chat/device-keys/me")).object().value(QStringLiteral("keys")).toArray())
        ids << entry.toObject().value(QStringLiteral("deviceId")).toString();
    QVERIFY(ids.contains(ServiceClient::kDeviceToken));
    QCOMPARE(!ids.contains(QStringLiteral("spare")), removed);
    // Nobody seals for a removed device: the list others fetch leaves it out too.
    const QJsonArray listed = alice_->get(QStringLiteral("/api/chat/public-key/remover%1").arg(round))
                                  .object()
                                  .value(QStringLiteral("keys"))
                                  .toArray();
    // The two lists are compared by size. Together with the check on "spare" above, this shows
    // that a removed device is gone from the list that senders seal for.
    QCOMPARE(listed.size(), ids.size());
    QVERIFY(carol_->get(QStringLiteral("/api/chat/device-keys/me")).body.contains("\"carols\""));
}

// The sessions that registered a device end with its removal (a laptop
// signed in twice, an older session included); the remover's own, and a
// session that registered another device, stay.
void TestServiceChat::removingADeviceEndsItsSessions()
{
    auto owner = signedIn(QStringLiteral("ender"));
    QVERIFY(owner);
    const QString key = base64Der(rsa2048_.get());
    QCOMPARE(
        owner->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(ServiceClient::kDeviceToken, key)).status,
        200);
    ServiceClient laptopBefore(service_.baseUrl());
    ServiceClient laptop(service_.baseUrl());
    ServiceClient phone(service_.baseUrl());
    for (ServiceClient* client : {&laptopBefore, &laptop, &phone})
        QCOMPARE(client->login(QStringLiteral("ender")).status, 200);
    for (ServiceClient* client : {&laptopBefore, &laptop})
        QCOMPARE(client->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral("laptop"), key))
                     .status,
                 200);
    QCOMPARE(phone.postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral("phone"), key)).status,
             200);

    const HttpReply removed = owner->deleteResource(QStringLiteral("/api/chat/device-key/laptop"));
    QVERIFY2(removed.status == 204, removed.describe());
    for (ServiceClient* client : {&laptopBefore, &laptop}) {
        const HttpReply ended = client->get(QStringLiteral("/api/chat/device-keys/me"));
        QVERIFY2(ended.status == 401, ended.describe());
        // Nor can it register itself again with that session.
        QCOMPARE(client->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral("laptop"), key))
                     .status,
                 401);
    }
    for (ServiceClient* client : {owner.get(), &phone})
        QCOMPARE(client->get(QStringLiteral("/api/chat/device-keys/me")).status, 200);
    const QJsonArray keys =
        owner->get(QStringLiteral("/api/chat/device-keys/me")).object().value(QStringLiteral("keys")).toArray();
    // The two left are the owner's own device and the phone.
    QCOMPARE(keys.size(), 2);
    QVERIFY(!owner->get(QStringLiteral("/api/chat/device-keys/me")).body.contains("\"laptop\""));
}

// Covers the signOut=1 parameter, which lets a device remove its own key, something
// removingDevices() shows to be refused without it. "removesItself" in the key list is how a
// client can tell that the service supports this.
void TestServiceChat::aDeviceRemovesItselfAsItSignsOut()
{
    auto owner = signedIn(QStringLiteral("leaver"));
    QVERIFY(owner);
    const QString key = base64Der(rsa2048_.get());
    for (const QString& id : {ServiceClient::kDeviceToken, QStringLiteral("spare")})
        QCOMPARE(owner->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(id, key)).status, 200);
    const QJsonObject listed = owner->get(QStringLiteral("/api/chat/device-keys/me")).object();
    QCOMPARE(listed.value(QStringLiteral("removesItself")), QJsonValue(true));

    // Another device with the parameter is removed as always: the session stays.
    HttpReply reply = owner->deleteResource(QStringLiteral("/api/chat/device-key/spare?signOut=1"));
    QVERIFY2(reply.status == 204, reply.describe());
    QCOMPARE(owner->get(QStringLiteral("/api/me")).status, 200);
    // The device asking, as it signs out: its key goes, and its session with it.
    const QByteArray session = owner->sessionCookie();
    QVERIFY(!session.isEmpty());
    reply = owner->deleteResource(QStringLiteral("/api/chat/device-key/") + ServiceClient::kDeviceToken
                                  + QStringLiteral("?signOut=1"));
    QVERIFY2(reply.status == 204, reply.describe());
    // Not only forgotten here: the service no longer knows the session.
    ServiceClient later(service_.baseUrl());
    later.setSessionCookie(session);
    QCOMPARE(later.get(QStringLiteral("/api/me")).status, 401);
    const QJsonArray keys =
        alice_->get(QStringLiteral("/api/chat/public-key/leaver")).object().value(QStringLiteral("keys")).toArray();
    QVERIFY(keys.isEmpty());
}

// Twenty devices are accepted and the twenty-first gets 403. Renewing device-7 at the limit must
// still work, so the limit applies to new ids only and the total stays at 20.
void TestServiceChat::deviceLimit()
{
    auto grace = signedIn(QStringLiteral("grace"));
    QVERIFY(grace);
    const QString key = base64Der(rsa2048_.get());
    for (int i = 1; i <= 20; ++i)
        QCOMPARE(grace
                     ->postJson(QStringLiteral("/api/chat/device-key"),
                                deviceKeyBody(QStringLiteral("device-%1").arg(i), key))
                     .status,
                 200);
    const HttpReply refused =
        grace->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral("device-21"), key));
    QVERIFY2(refused.status == 403, refused.describe());
    QVERIFY(!refused.message().isEmpty());
    // A known device may still renew its key.
    QCOMPARE(
        grace->postJson(QStringLiteral("/api/chat/device-key"), deviceKeyBody(QStringLiteral("device-7"), key)).status,
        200);
    QCOMPARE(
        grace->get(QStringLiteral("/api/chat/device-keys/me")).object().value(QStringLiteral("keys")).toArray().size(),
        20);
}

// The expected lists are complete results over all accounts registered so far. A new test account
// whose name holds "_", "under" or "t.t" would break these rows. In "r_s" the underscore taken as
// a wildcard would also find underxscore, and a bare "%" would find everyone.
void TestServiceChat::searchMatchesLiterally_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("underscore matches only itself") << "r_s" << QStringList{"under_score"};
    QTest::newRow("lone underscore") << "_" << QStringList{"under_score"};
    QTest::newRow("dot is literal") << "t.t" << QStringList{"dot.ted"};
    QTest::newRow("percent") << "%" << QStringList{};
    QTest::newRow("percent between") << "under%score" << QStringList{};
    QTest::newRow("quote") << "'" << QStringList{};
    QTest::newRow("quote with SQL") << "' OR '1'='1" << QStringList{};
    QTest::newRow("semicolon") << "x; DROP TABLE users; --" << QStringList{};
    QTest::newRow("backslash") << "\\" << QStringList{};
    // Both names must come back in this order, as the comparison is between lists: "_" sorts
    // before "x" in ASCII.
    QTest::newRow("case-insensitive and trimmed") << "  UNDER" << QStringList{"under_score", "underxscore"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestServiceChat::searchMatchesLiterally()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // Encode every reserved character the way a browser form would.
    const QString path = QStringLiteral("/api/users/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
    const HttpReply reply = alice_->get(path);
    QVERIFY2(reply.status == 200, reply.describe());
    QStringList names;
    for (const QJsonValue& user : reply.array())
        names << user.toObject().value(QStringLiteral("username")).toString();
    QCOMPARE(names, expected);
    // The users table is still there.
    QCOMPARE(alice_->get(QStringLiteral("/api/users/search?q=alice")).array().size(), 1);
}

// Registers many22 first and many01 last, so an answer in order of creation would start at the
// wrong end. Of the 22 matches the first 20 by name are returned, many01 to many20.
void TestServiceChat::searchIsBoundedAndOrdered()
{
    for (int i = 22; i >= 1; --i)
        QCOMPARE(ServiceClient(service_.baseUrl())
                     .registerUser(QStringLiteral("many%1").arg(i, 2, 10, QLatin1Char('0')))
                     .status,
                 201);
    const QJsonArray users = alice_->get(QStringLiteral("/api/users/search?q=MANY")).array();
    QCOMPARE(users.size(), 20);
    QCOMPARE(users.first().toObject().value(QStringLiteral("username")).toString(), QStringLiteral("many01"));
    QCOMPARE(users.last().toObject().value(QStringLiteral("username")).toString(), QStringLiteral("many20"));
}

QTEST_GUILESS_MAIN(TestServiceChat)
#include "test_service_chat.moc"
