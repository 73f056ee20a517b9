// The outbox against the real local service on each backend: a service
// stopped while messages are typed, a quit while a message could not be
// sealed yet, and an answer lost after the service stored the message.
#include "api/apiclient.h"
#include "chat/outbox.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceprocess.h"

#include "tests/service/serviceclient.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/rewritingproxy.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// An upper limit of 20 seconds, not a delay: each wait ends as soon as its condition holds.
constexpr int kServiceWaitMs = 20000;
const QByteArray kSendPath = "/api/chat/send";

// An envelope the service takes; the outbox never looks inside.
QJsonObject sealedBody(const QString& to, const QString& text)
{
    // Unlike a real envelope this one carries the text as typed, so that the history read from the
    // service can be compared with it directly.
    return QJsonObject{{QStringLiteral("to"), to},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("iv"), QStringLiteral("AAECAwQFBgcICQoL")},
                       {QStringLiteral("recipientKeys"),
                        QJsonArray{QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("bob-device")},
                                               {QStringLiteral("encryptedKey"), QStringLiteral("k")}}}},
                       {QStringLiteral("algorithm"), QStringLiteral("AES-GCM")},
                       {QStringLiteral("encrypted"), 1}};
}

QStringList texts(const QJsonArray& items)
{
    QStringList out;
    for (const QJsonValue& item : items)
        out << item.toObject().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace

class TestOutboxService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedWhileTheServiceIsDownArrivesOnceInOrder();
    void aLostAnswerIsRepeatedIntoOneMessage();
    void aQuitBeforeTheKeysCameLosesNothingAndSendsOnce();

private:
    // Signs `name` in through `api`, registering first.
    bool signIn(ApiClient& api, const QString& name);
    // Empties waiting_ first, since functions left there would belong to the outbox of an earlier
    // test, which no longer exists. The length of a wait is ignored here; only its end matters.
    std::unique_ptr<Outbox> makeOutbox(ApiClient& api);

    std::unique_ptr<IsolatedAppData> appData_;
    ServiceProcess service_;
    std::unique_ptr<ServiceClient> bob_;
    QList<std::function<void()>> waiting_;
};

void TestOutboxService::initTestCase()
{
    // Skipping here skips the tests of the whole class, not just this function.
    if (ServiceProcess::usesPostgres() && qEnvironmentVariableIsEmpty("KESTRUNE_TEST_POSTGRES_URL"))
        QSKIP("no PostgreSQL test server");
    appData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(appData_->isValid());
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    // The same port after a restart: the client goes on with the address it has.
    service_.setListenAddress(QStringLiteral("127.0.0.1:%1").arg(service_.baseUrl().port()));
    bob_ = std::make_unique<ServiceClient>(service_.baseUrl());
    QVERIFY(bob_->signUpAndIn(QStringLiteral("bob")));
}

void TestOutboxService::cleanupTestCase()
{
    // The first test stops the service itself, so after a failure there it may already be down.
    if (service_.isRunning())
        QVERIFY(service_.stop());
}

bool TestOutboxService::signIn(ApiClient& api, const QString& name)
{
    // The spy is set up before the call, so that the signal cannot be missed. The same holds for
    // the login below, which starts only after the account exists.
    QSignalSpy registered(&api, &ApiClient::registerSucceeded);
    api.registerAccount(name, ServiceClient::kPassword);
    if (!registered.wait(kServiceWaitMs))
        return false;
    QSignalSpy signedIn(&api, &ApiClient::loginSucceeded);
    api.login(name, ServiceClient::kPassword, false);
    return signedIn.wait(kServiceWaitMs);
}

std::unique_ptr<Outbox> TestOutboxService::makeOutbox(ApiClient& api)
{
    auto outbox = std::make_unique<Outbox>(api);
    waiting_.clear();
    // The waits are the test's to end: no test waits out a back-off.
    outbox->setSchedule([this](std::chrono::milliseconds, std::function<void()> then) { waiting_.append(then); });
    // The lambda needs a pointer that outlasts this function. Returning the unique_ptr moves
    // ownership only; the outbox itself stays at the same address.
    Outbox* raw = outbox.get();
    connect(raw, &Outbox::sealWanted, raw, [raw](const QString& id, const QString& peer, const QString& text) {
        raw->sealed(id, sealedBody(peer, text), {QStringLiteral("bob-device 00")});
    });
    return outbox;
}

void TestOutboxService::typedWhileTheServiceIsDownArrivesOnceInOrder()
{
    // The client is created and signed in while the service still runs, because neither
    // registering nor logging in would work after the stop below.
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
    ApiClient api;
    QVERIFY(signIn(api, QStringLiteral("ada")));
    std::unique_ptr<Outbox> outbox = makeOutbox(api);
    QSignalSpy stored(outbox.get(), &Outbox::stored);

    QVERIFY(service_.stop());
    const QStringList typed{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    for (const QString& text : typed)
        outbox->add(QStringLiteral("bob"), text);
    // The first attempt finds nobody: all three wait, in the order typed.
    QTRY_COMPARE_WITH_TIMEOUT(waiting_.size(), 1, kServiceWaitMs);
    // One wait stands for the whole queue: three messages are listed, but only one function was
    // scheduled.
    QCOMPARE(outbox->entries(QStringLiteral("bob")).size(), 3);
    // The service is still down, so this attempt fails too and must schedule a new wait. That wait
    // is ended below, once the service is back.
    waiting_.takeFirst()();
    QTRY_COMPARE_WITH_TIMEOUT(waiting_.size(), 1, kServiceWaitMs);

    // Started on the same data folder, so the accounts made before the stop still exist. The port
    // is the one fixed in initTestCase().
    QVERIFY2(service_.start(service_.dataDir()), qPrintable(service_.errorString()));
    waiting_.takeFirst()();
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 3, kServiceWaitMs);
    QVERIFY(outbox->all().isEmpty());
    // Bob's history with ada must equal the typed list, which rules out lost, repeated and
    // reordered messages in one comparison.
    QCOMPARE(texts(bob_->get(QStringLiteral("/api/chat/history/ada")).array()), typed);
}

void TestOutboxService::aLostAnswerIsRepeatedIntoOneMessage()
{
    // Only eve's client goes through the proxy; bob_ keeps talking to the service directly.
    RewritingProxy proxy(service_.baseUrl());
    QVERIFY(proxy.listen());
    // The first send reaches the service, which stores it; its answer never comes back.
    bool dropped = false;
    // Returns true for the first send only. Registration and login pass because their path
    // differs, and repeated sends pass because `dropped` is then set.
    proxy.setDrop([&dropped](const FakeHttpServer::Request& request) {
        if (request.path() != kSendPath || dropped)
            return false;
        dropped = true;
        return true;
    });
    qputenv("KESTRUNE_SERVICE_URL", proxy.origin().toUtf8());
    ApiClient api;
    QVERIFY(signIn(api, QStringLiteral("eve")));
    std::unique_ptr<Outbox> outbox = makeOutbox(api);
    QSignalSpy stored(outbox.get(), &Outbox::stored);

    const QString id = outbox->add(QStringLiteral("bob"), QStringLiteral("only once"));
    QTRY_VERIFY_WITH_TIMEOUT(dropped, kServiceWaitMs);
    // Either the outbox has scheduled a wait, or the message was already repeated and stored
    // without one. Only in the first case is there a function to run.
    QTRY_VERIFY_WITH_TIMEOUT(!waiting_.isEmpty() || !stored.isEmpty(), kServiceWaitMs);
    if (stored.isEmpty())
        waiting_.takeFirst()();
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, kServiceWaitMs);

    const QList<FakeHttpServer::Request> posts = proxy.requestsTo("POST", kSendPath);
    // At least two and not exactly two, since the number of repeats depends on which of the two
    // ways above was taken.
    QVERIFY(posts.size() >= 2);
    // The shared client id is what lets the service see the repeats as one message.
    for (const FakeHttpServer::Request& post : posts)
        QCOMPARE(post.json().object().value(QStringLiteral("clientMessageId")).toString(), id);
    const QJsonArray history = bob_->get(QStringLiteral("/api/chat/history/eve")).array();
    QCOMPARE(texts(history), QStringList{QStringLiteral("only once")});
    // The answer to the repeat must name the message that bob sees in his history, not a second
    // id.
    QCOMPARE(stored.first().at(2).toJsonObject().value(QStringLiteral("id")),
             history.first().toObject().value(QStringLiteral("id")));
}

void TestOutboxService::aQuitBeforeTheKeysCameLosesNothingAndSendsOnce()
{
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
    QString error;
    QVERIFY2(ChatCrypto::ensureKeyPair(&error), qPrintable(error));
    const QString deviceId = QStringLiteral("ida-laptop");
    const QString publicKey = ChatCrypto::loadPublicKey();
    ChatCrypto::DeviceKeyHolder key;
    const Outbox::Keeper keeper{
        [&](const QString& text) { return OutboxFile::keep(text, deviceId, publicKey); },
        [&](const QJsonObject& kept) { return OutboxFile::reopen(kept, deviceId, key.current()); }};
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = OutboxFile::path(folder.path(), QStringLiteral("ida"));
    const QString secret = QStringLiteral("typed with the service down, 4711");

    ApiClient api;
    QVERIFY(signIn(api, QStringLiteral("ida")));
    QVERIFY(service_.stop());
    QString typedId;
    {
        Outbox outbox(api);
        outbox.setSchedule([](std::chrono::milliseconds, std::function<void()>) {});
        outbox.setKeeper(keeper);
        // No key list can be had: the message cannot be sealed for bob.
        connect(&outbox, &Outbox::sealWanted, &outbox, [&outbox](const QString& id) {
            outbox.sealFailed(id, OutboxPolicy::Failure{0, QStringLiteral("Connection refused"), {}});
        });
        outbox.open(path);
        typedId = outbox.add(QStringLiteral("bob"), secret);
        QCOMPARE(outbox.waitingCount(), 1);
        // The quit: the outbox goes with whatever it holds in memory.
    }
    const OutboxFile::Loaded onDisk = OutboxFile::load(path);
    QCOMPARE(onDisk.state, AccountFile::State::Read);
    QCOMPARE(onDisk.pending.size(), 1);
    QCOMPARE(onDisk.pending.first().clientMessageId, typedId);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("4711"));

    // The next start, with the service back: sealed for bob now, posted once.
    QVERIFY2(service_.start(service_.dataDir()), qPrintable(service_.errorString()));
    QStringList sealedTexts;
    {
        Outbox outbox(api);
        outbox.setSchedule([](std::chrono::milliseconds, std::function<void()>) {});
        outbox.setKeeper(keeper);
        connect(&outbox, &Outbox::sealWanted, &outbox,
                [&outbox, &sealedTexts](const QString& id, const QString& peer, const QString& text) {
                    sealedTexts << text;
                    outbox.sealed(id, sealedBody(peer, text), {QStringLiteral("bob-device 00")});
                });
        QSignalSpy stored(&outbox, &Outbox::stored);
        outbox.open(path);
        QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, kServiceWaitMs);
        QCOMPARE(stored.first().at(1).toString(), typedId);
        QCOMPARE(outbox.waitingCount(), 0);
    }
    QCOMPARE(sealedTexts, QStringList{secret});
    // A third start has nothing left to send.
    QVERIFY(OutboxFile::load(path).pending.isEmpty());
    QCOMPARE(texts(bob_->get(QStringLiteral("/api/chat/history/ida")).array()), QStringList{secret});
}

QTEST_GUILESS_MAIN(TestOutboxService)
#include "test_outbox_service.moc"
