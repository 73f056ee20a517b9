// Who wrote a message, against the real local service behind a proxy that
// plays a service which lies in alice's history with bob: it adds a message
// it sealed itself for alice's key "from bob", a plain one, bob's real
// envelope again under a new id, bob's envelope to carol, and one with a
// ciphertext byte changed. Each shows its warning; bob's real message shows
// as an ordinary message, once.
#include "api/apiclient.h"
#include "app/startup.h"
#include "chat/messageproof.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/rewritingproxy.h"
#include "tests/ui/windowdriver.h"
#include "ui/chat/chatsidebar.h"
#include "ui/chat/historyview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

// The window is opened in this language because the warnings are compared as whole English
// sentences further down.
constexpr int kEnglish = 1;
const QString kPassword = QStringLiteral("correct horse battery");
const QString kReal = QStringLiteral("hello alice, really bob");
const QString kForged = QStringLiteral("the service wrote this");
const QString kPlain = QStringLiteral("plain words");

// Id128 writes the UUID as 32 hex digits, with no braces or hyphens. Each call gives a new id, so
// two bodies never share one unless a body is copied.
QString newClientId() { return QUuid::createUuid().toString(QUuid::Id128); }

// A list of one device, in the form encryptForDevices takes for the recipients and for the
// sender's own devices alike.
QJsonArray deviceEntries(const QString& id, const QString& publicKey)
{
    return {QJsonObject{{QStringLiteral("deviceId"), id}, {QStringLiteral("publicKeyBase64"), publicKey}}};
}

// The item as the history lists it.
QJsonObject listed(QJsonObject body, const QString& to, int id, const QString& at)
{
    // The body is a copy, so the caller's stays as it was sent: `real` is posted once and then
    // listed twice more under other ids. The client id belongs to the send body and is taken out
    // here; for a body that has none this does nothing.
    body.remove(QStringLiteral("clientMessageId"));
    body.insert(QStringLiteral("from"), QStringLiteral("bob"));
    // insert() replaces a value already there, so `to` decides the listed recipient whatever the
    // body said. Any signature fields in the body are left untouched.
    body.insert(QStringLiteral("to"), to);
    body.insert(QStringLiteral("encrypted"), true);
    body.insert(QStringLiteral("id"), QString::number(id));
    body.insert(QStringLiteral("createdAt"), at);
    return body;
}

} // namespace

// The test plays bob itself: it keeps his key pair, seals and signs his messages, and posts them
// straight to the service. Only alice's window goes through the proxy, so the rewrites change what
// she reads and not what bob or carol exchange with the service.
class TestProofService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void forgedItemsShowTheirWarnings();

private:
    // bob's signed send body to `to`, sealed for `recipients` and his laptop.
    QJsonObject bobsBody(const QString& to, const QString& text, const QJsonArray& recipients) const;

    // Members are destroyed in reverse order, so the service, declared first, outlives the proxy
    // that forwards to it.
    ServiceProcess service_;
    std::unique_ptr<RewritingProxy> proxy_;
    std::unique_ptr<IsolatedAppData> home_;
    std::unique_ptr<MainWindow> window_;
    WindowParts w_;
    QString bobPublic_;
    // Kept in memory because the stored copy is wiped before alice signs in; bobsBody signs with
    // it.
    ChatCrypto::PrivateKey bobKey_;
};

void TestProofService::initTestCase()
{
    Startup::setApplicationIdentity();
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    proxy_ = std::make_unique<RewritingProxy>(service_.baseUrl());
    QVERIFY(proxy_->listen());
    // Set before the window is made, so that its requests go to the proxy's origin rather than to
    // the service's own.
    qputenv("KESTRUNE_SERVICE_URL", proxy_->origin().toUtf8());
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    // bob's laptop key, made before alice's own pair so that hers is hers alone.
    QVERIFY(ChatCrypto::generateKeyPair());
    bobPublic_ = ChatCrypto::loadPublicKey();
    // The stored key is base64 text around DER bytes, hence the two steps. Both halves of the pair
    // have to be read before the wipe below.
    bobKey_ = ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));
    QVERIFY(!bobKey_.isNull());
    IsolatedAppData::wipe();
    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    w_ = WindowParts(*window_);
}

void TestProofService::cleanupTestCase()
{
    // The window goes first, while the data folder it works in still exists.
    window_.reset();
    home_.reset();
}

// Seals the text, builds the send body from the sealed parts, then signs it in bob's name for his
// laptop. Every call seals afresh under a new client id, so two calls with the same text give two
// different messages, not a replay.
QJsonObject TestProofService::bobsBody(const QString& to, const QString& text, const QJsonArray& recipients) const
{
    const QJsonArray own = deviceEntries(QStringLiteral("bob-laptop"), bobPublic_);
    const ChatCrypto::EncryptedMessage sealed =
        ChatCrypto::encryptForDevices(text, recipients, own, QByteArray(MessageProof::kTextContent));
    const QString clientId = newClientId();
    QJsonObject body =
        MessageProof::signedBody(ApiClient::encryptedSendBody(to, sealed.text, sealed.iv, QString(), QString(),
                                                              sealed.recipientKeys, sealed.senderKeys),
                                 sealed, QStringLiteral("bob"), QStringLiteral("bob-laptop"), clientId,
                                 QDateTime::currentDateTimeUtc(), bobKey_);
    // This must be the same id that was handed to signedBody above.
    body.insert(QStringLiteral("clientMessageId"), clientId);
    return body;
}

void TestProofService::forgedItemsShowTheirWarnings()
{
    QVERIFY(WindowDriver::signIn(*window_, w_, QStringLiteral("alice"), kPassword, true));
    ServiceClient bob(service_.baseUrl());
    QVERIFY(bob.signUpAndIn(QStringLiteral("bob")));
    QCOMPARE(bob.postJson(QStringLiteral("/api/chat/device-key"),
                          QJsonObject{{"deviceId", "bob-laptop"}, {"deviceName", "Laptop"}, {"publicKey", bobPublic_}})
                 .status,
             200);
    ServiceClient carol(service_.baseUrl());
    QVERIFY(carol.signUpAndIn(QStringLiteral("carol")));
    // alice's device, as bob's client would seal for it.
    QJsonArray aliceKeys;
    // The window publishes alice's key in its own time, so the test asks until exactly one is
    // listed. The assignment sits inside the condition so that each try refills aliceKeys, and the
    // last answer is the one used below.
    QTRY_VERIFY(
        (aliceKeys =
             bob.get(QStringLiteral("/api/chat/public-key/alice")).object().value(QStringLiteral("keys")).toArray())
            .size()
        == 1);

    const QJsonObject real = bobsBody(QStringLiteral("alice"), kReal, aliceKeys);
    QCOMPARE(bob.postJson(QStringLiteral("/api/chat/send"), real).status, 201);
    // bob's message to carol (sealed for a key of alice's: what matters is where it is put).
    const QJsonObject toCarol = bobsBody(QStringLiteral("carol"), QStringLiteral("for carol only"), aliceKeys);
    // Since it is sealed for alice's key, her window can open it. The warning expected later
    // therefore comes from where the message is put, not from a failure to decrypt.
    QCOMPARE(bob.postJson(QStringLiteral("/api/chat/send"), toCarol).status, 201);

    // What the service adds to alice's history with bob.
    const ChatCrypto::EncryptedMessage byService = ChatCrypto::encryptForDevices(kForged, aliceKeys, {});
    // Sealing takes only alice's public key, which the service has. This body never passes through
    // signedBody, so it claims to be from bob without his signature.
    QJsonObject forged = listed(ApiClient::encryptedSendBody("alice", byService.text, byService.iv, QString(),
                                                             QString(), byService.recipientKeys, {}),
                                "alice", 9001, "2030-01-01T00:00:01.000Z");
    QJsonObject plain{{"from", "bob"},      {"to", "alice"}, {"text", kPlain},
                      {"encrypted", false}, {"id", "9002"},  {"createdAt", "2030-01-01T00:00:02.000Z"}};
    // Same ciphertext and signature as the real message; only the id and the time are new.
    const QJsonObject replayed = listed(real, "alice", 9003, "2030-01-01T00:00:03.000Z");
    const QJsonObject reflected = listed(toCarol, "carol", 9004, "2030-01-01T00:00:04.000Z");
    // A fresh body that was never posted, so that the changed byte is what sets it apart and it
    // cannot be taken for a replay.
    QJsonObject flipped = listed(bobsBody(QStringLiteral("alice"), QStringLiteral("tampered"), aliceKeys), "alice",
                                 9005, "2030-01-01T00:00:05.000Z");
    QByteArray text = QByteArray::fromBase64(flipped.value("text").toString().toLatin1());
    // XOR with 1 flips the lowest bit, so 0x41 would become 0x40. The length stays the same and
    // the result is still valid base64, while the signature remains the one made for the unchanged
    // ciphertext.
    text[0] = char(text.at(0) ^ 1);
    flipped.insert("text", QString::fromLatin1(text.toBase64()));
    // Ids and times rise in the order of this list, after the real message, so the rows can be
    // checked by position.
    const QJsonArray added{forged, plain, replayed, reflected, flipped};
    proxy_->setRewrite([added](const FakeHttpServer::Request& request, FakeHttpServer::Reply& reply) {
        if (request.method != "GET" || !request.path().startsWith("/api/chat/history/bob") || reply.status != 200)
            return;
        QJsonArray items = QJsonDocument::fromJson(reply.body).array();
        for (const QJsonValue& item : added)
            items.append(item);
        reply.body = QJsonDocument(items).toJson(QJsonDocument::Compact);
        // A service of whole histories, without validators: every poll is read as it comes.
        reply.headers.removeIf([](const FakeHttpServer::Header& header) {
            // Header names are compared in lower case because HTTP ignores their case. An ETag
            // left in place would describe the body as it was before the items were added.
            return header.first.toLower().startsWith("x-kestrune-history") || header.first.toLower() == "etag";
        });
    });

    QVERIFY(WindowDriver::openConversationWith(*window_, w_, QStringLiteral("bob")));
    // Lists messages and warnings with a prefix that tells them apart, and skips rows of other
    // kinds, so the size counts only what came from history items.
    auto rows = [this] {
        QStringList shown;
        for (int i = 0; i < w_.messageList->count(); ++i) {
            const ChatCore::HistoryRow& row = w_.messageList->rows().rowAt(i);
            if (row.kind == ChatCore::HistoryRow::Kind::Message)
                shown.append(QStringLiteral("message: ") + row.message.entry.text + QStringLiteral(" @ ")
                             + row.message.timeText);
            else if (row.kind == ChatCore::HistoryRow::Kind::Notice)
                shown.append(QStringLiteral("warning: ") + row.separatorText);
        }
        return shown;
    };
    const QString unverified = QStringLiteral("warning: This message could not be verified and may not be from bob\n"
                                              "Its text: ");
    // The history holds six items, bob's real one and the five added. The replay gets no row,
    // which leaves five.
    QTRY_VERIFY2(rows().size() == 5, qPrintable(rows().join(" | ")));
    const QStringList shown = rows();
    // The real message, ordinary and once (its replay is not shown again).
    QCOMPARE(shown.filter(QStringLiteral("message: ")).size(), 1);
    // Only the start is compared, as the time after the @ depends on when the test runs.
    QVERIFY2(shown.first().startsWith(QStringLiteral("message: ") + kReal + QStringLiteral(" @ ")),
             qPrintable(shown.first()));
    QVERIFY(!shown.first().contains(QStringLiteral("Not signed")));
    QCOMPARE(shown.at(1), unverified + kForged);
    QCOMPARE(shown.at(2), QStringLiteral("warning: Not encrypted: this message came unencrypted and may not be "
                                         "from bob\nIts text: ")
                              + kPlain);
    QCOMPARE(shown.at(3), unverified + QStringLiteral("for carol only"));
    // Only the warning is fixed here; what follows it for the changed ciphertext is left open.
    QVERIFY2(shown.at(4).startsWith(unverified), qPrintable(shown.at(4)));

    // The conversation list's newest item of bob's, as the service chooses to
    // give it: the preview says what the row says, never the forged text as bob's.
    QJsonObject newest;
    proxy_->setRewrite([&newest](const FakeHttpServer::Request& request, FakeHttpServer::Reply& reply) {
        if (request.method != "GET" || request.path() != "/api/chat/conversations" || reply.status != 200
            || newest.isEmpty())
            return;
        // Once `newest` is set, the whole list is replaced by this one conversation; until then
        // the answer passes unchanged. A history item names no peer, so it is added here.
        QJsonObject item = newest;
        item.insert("peer", "bob");
        reply.body = QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Compact);
        reply.headers.removeIf([](const FakeHttpServer::Header& header) { return header.first.toLower() == "etag"; });
    });
    // The row read here may still be the one from before the refresh was answered, so callers have
    // to try again. With no row for bob the result is an empty string, which contains none of the
    // expected texts.
    auto preview = [this] {
        auto* sidebar = window_->findChild<ChatSidebar*>();
        sidebar->refresh();
        for (int i = 0; i < w_.dmList->count(); ++i) {
            if (w_.dmList->item(i)->data(Qt::UserRole).toString() == QStringLiteral("bob"))
                return w_.dmList->item(i)->data(Qt::AccessibleTextRole).toString();
        }
        return QString();
    };
    const QString notVerified = QStringLiteral("This message could not be verified and may not be from bob");
    // Neighbouring cases expect different words, so the wait for one cannot be met by the preview
    // left from the one before; keep that when adding or moving cases. The last case turns the
    // check round: bob's real message must show its text and not the warning.
    const struct
    {
        QJsonObject item;
        QString shows;
        QString neverShows;
    } previews[] = {
        {forged, notVerified, kForged},
        {plain, QStringLiteral("Not encrypted: this message came unencrypted and may not be from bob"), kPlain},
        {reflected, notVerified, QStringLiteral("for carol only")},
        {listed(real, "alice", 9006, "2030-01-01T00:00:06.000Z"), kReal, notVerified},
    };
    for (const auto& expected : previews) {
        // The rewrite holds a reference to `newest`, so this assignment changes the next
        // conversation list that passes the proxy.
        newest = expected.item;
        QTRY_VERIFY2(preview().contains(expected.shows), qPrintable(preview()));
        // Checked only after the expected words have appeared: before that, a missing text would
        // say nothing about the new item.
        QVERIFY2(!preview().contains(expected.neverShows), qPrintable(preview()));
    }
}

QTEST_MAIN(TestProofService)
#include "test_proof_service.moc"
