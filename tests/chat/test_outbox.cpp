// The outbox against a scripted service: the order kept, a post per message
// with its client id, failures waited out or shown, and the file that keeps
// sealed envelopes only across a restart.
#include "api/apiclient.h"
#include "chat/outbox.h"

#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

const QByteArray kSendPath = "/api/chat/send";

// What a session would post for `text`: nothing of the text itself.
QJsonObject sealedBody(const QString& peer, const QString& text)
{
    // Base64 twice over, so the words cannot be found in the envelope: "one" becomes "b25l" and
    // then "YjI1bA==". The restart test searches the outbox file for the plain text and relies on
    // this.
    return QJsonObject{{QStringLiteral("to"), peer},
                       {QStringLiteral("text"), QString::fromLatin1(text.toUtf8().toBase64().toBase64())},
                       {QStringLiteral("iv"), QStringLiteral("AAECAwQFBgcICQoL")},
                       {QStringLiteral("encrypted"), 1}};
}

// The id goes out as a JSON string, so storedReply(5) answers {"id":"5"}.
Reply storedReply(int id) { return Reply::json(201, QByteArray(R"({"id":")") + QByteArray::number(id) + R"("})"); }

} // namespace

// Every test gets a fresh server and client from init() and makes its outbox with openOutbox(). No
// test waits out a real delay: the outbox hands its waits to the fixture, and a test runs the
// callback when it wants the time to be over.
class TestOutbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void postsInTheOrderTypedOncePerMessage();
    void failuresWaitOrEndNotSent_data();
    void failuresWaitOrEndNotSent();
    void anAnswerOfTheServiceEndsTheWait();
    void notSentIsRetriedOrDeleted();
    void sealedAgainOnlyForOtherDevices();
    void aRestartPostsWhatTheFileKept();

private:
    // Seals every text the outbox asks for, for `devices_`.
    void sealOnRequest(Outbox& outbox);
    // The reference holds until the next openOutbox() or cleanup(), which destroy the outbox
    // behind it.
    Outbox& openOutbox(const QString& path = QString());

    std::unique_ptr<IsolatedAppData> appData_;
    std::unique_ptr<FakeHttpServer> server_;
    std::unique_ptr<ApiClient> api_;
    std::unique_ptr<Outbox> outbox_;
    // Every wait asked for since init(), in order. Nothing is taken out, so its size counts the
    // waits so far.
    QList<std::chrono::milliseconds> waits_;
    // The callbacks that belong to those waits. Tests take them out to run them, so this list
    // shrinks while waits_ does not.
    QList<std::function<void()>> waiting_;
    QStringList devices_{QStringLiteral("laptop 0a1b")};
};

void TestOutbox::initTestCase()
{
    appData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(appData_->isValid());
}

// The server has to listen before its origin is known, and the address is in the environment
// before ApiClient is made, however early the client reads it. devices_ is set back because a test
// adds to it.
void TestOutbox::init()
{
    server_ = std::make_unique<FakeHttpServer>();
    QVERIFY(server_->listen());
    qputenv("KESTRUNE_SERVICE_URL", server_->origin().toUtf8());
    api_ = std::make_unique<ApiClient>();
    waits_.clear();
    waiting_.clear();
    devices_ = QStringList{QStringLiteral("laptop 0a1b")};
}

// In reverse order of making: the outbox was given a reference to the client, and the client talks
// to the server.
void TestOutbox::cleanup()
{
    outbox_.reset();
    api_.reset();
    server_.reset();
}

// Sender and receiver live in one thread, so sealed() runs inside the signal, before the outbox
// goes on. devices_ is read at each request, which lets a test change the devices between two
// attempts.
void TestOutbox::sealOnRequest(Outbox& outbox)
{
    connect(&outbox, &Outbox::sealWanted, this,
            [this, &outbox](const QString& id, const QString& peer, const QString& text) {
                outbox.sealed(id, sealedBody(peer, text), devices_);
            });
}

// Everything is set before open(), because opening a file with kept messages leads to posting them
// without a further call. The random value of 0.0 makes the waits predictable, such as the 1000 ms
// expected after a first failure.
Outbox& TestOutbox::openOutbox(const QString& path)
{
    outbox_ = std::make_unique<Outbox>(*api_);
    outbox_->setLanguage(Language::English);
    outbox_->setRandom([] { return 0.0; });
    outbox_->setSchedule([this](std::chrono::milliseconds wait, std::function<void()> then) {
        waits_.append(wait);
        waiting_.append(std::move(then));
    });
    sealOnRequest(*outbox_);
    outbox_->open(path);
    return *outbox_;
}

void TestOutbox::postsInTheOrderTypedOncePerMessage()
{
    server_->setRoute("POST", kSendPath, storedReply(1));
    Outbox& outbox = openOutbox();
    QSignalSpy stored(&outbox, &Outbox::stored);
    QStringList ids;
    for (const char* text : {"one", "two", "three"})
        ids << outbox.add(QStringLiteral("bob"), QString::fromLatin1(text));
    // No event loop has run since the messages were added, so no answer can have come in and all
    // three are still there.
    QCOMPARE(outbox.entries(QStringLiteral("bob")).size(), 3);
    QTRY_COMPARE(stored.size(), 3);
    QStringList posted;
    for (const FakeHttpServer::Request& request : server_->requests())
        posted << request.json().object().value(QStringLiteral("clientMessageId")).toString();
    // Equal lists show both things at once: the order typed was kept and no message was posted
    // twice.
    QCOMPARE(posted, ids);
    QCOMPARE(stored.at(2).at(1).toString(), ids.at(2));
    QVERIFY(outbox.all().isEmpty());
    // A text of blanks is not taken, which the empty id tells the caller.
    QVERIFY(outbox.add(QStringLiteral("bob"), QStringLiteral("  ")).isEmpty());
}

void TestOutbox::failuresWaitOrEndNotSent_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<qint64>("wait"); // ms; -1: not sent; -2: signed out
    QTest::addColumn<QString>("reason");
    QTest::newRow("500") << 500 << QByteArray(R"({"message":"x"})") << QByteArray() << qint64(1000) << QString();
    QTest::newRow("503") << 503 << QByteArray() << QByteArray() << qint64(1000) << QString();
    // Retry-After counts in seconds, so 7 becomes a wait of 7000 ms in place of the usual 1000.
    QTest::newRow("429 with Retry-After") << 429 << QByteArray() << QByteArray("7") << qint64(7000) << QString();
    QTest::newRow("400 with a message") << 400 << QByteArray(R"({"message":"Too long."})") << QByteArray() << qint64(-1)
                                        << QStringLiteral("The service said: “Too long.”");
    QTest::newRow("401 ends the session") << 401 << QByteArray() << QByteArray() << qint64(-2) << QString();
    // The reason is the outbox's own sentence, not the service's message as with 400.
    QTest::newRow("404 unknown user") << 404 << QByteArray(R"({"message":"No such user."})") << QByteArray()
                                      << qint64(-1) << QStringLiteral("There is no such user.");
}

// The wait column picks one of three endings: signed out, waiting for another attempt, or not
// sent.
void TestOutbox::failuresWaitOrEndNotSent()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, retryAfter);
    QFETCH(qint64, wait);
    QFETCH(QString, reason);
    Reply reply = Reply::json(status, body);
    if (!retryAfter.isEmpty())
        reply.withHeader("Retry-After", retryAfter);
    server_->setRoute("POST", kSendPath, reply);
    Outbox& outbox = openOutbox();
    QSignalSpy changed(&outbox, &Outbox::changed);
    QSignalSpy signedOut(&outbox, &Outbox::signedOut);
    outbox.add(QStringLiteral("bob"), QStringLiteral("hello"));
    if (wait == -2) {
        // Nothing more is tried, and nothing is given up: the message waits for the next sign-in.
        QTRY_COMPARE(signedOut.size(), 1);
        QCOMPARE(outbox.all().first().state, Outbox::State::Sending);
        QVERIFY(waits_.isEmpty());
        QCOMPARE(server_->requestCount(), 1);
        return;
    }
    if (wait >= 0) {
        QTRY_COMPARE(waits_.size(), 1);
        QCOMPARE(waits_.first().count(), wait);
        QCOMPARE(outbox.all().first().state, Outbox::State::Sending);
        // The next attempt goes when the wait is over, and waits longer after another failure.
        waiting_.takeFirst()();
        QTRY_COMPARE(waits_.size(), 2);
        // Without Retry-After the second wait must be longer than the first. With it the service
        // names the same 7 seconds again, so both are equal.
        QVERIFY(retryAfter.isEmpty() ? waits_.at(1) > waits_.at(0) : waits_.at(1) == waits_.at(0));
        QCOMPARE(server_->requestCount(), 2);
        return;
    }
    QTRY_COMPARE(outbox.all().first().state, Outbox::State::NotSent);
    QCOMPARE(outbox.all().first().reason, reason);
    // A message not sent asks for no wait; it stays until it is retried or removed.
    QVERIFY(waits_.isEmpty());
    QCOMPARE(changed.last().first().toString(), QStringLiteral("bob"));
}

void TestOutbox::anAnswerOfTheServiceEndsTheWait()
{
    server_->setRoute("POST", kSendPath, Reply::json(503, QByteArray()));
    Outbox& outbox = openOutbox();
    outbox.add(QStringLiteral("bob"), QStringLiteral("hello"));
    QTRY_VERIFY(outbox.waiting().has_value());
    // The route changes before serviceAnswered(), since that call leads to the next post and would
    // otherwise meet the 503 again.
    server_->setRoute("POST", kSendPath, storedReply(5));
    outbox.serviceAnswered();
    QTRY_VERIFY(outbox.all().isEmpty());
    QCOMPARE(server_->requestCount(), 2);
    // The wait that was cut short does nothing when its time comes.
    waiting_.takeFirst()();
    QCOMPARE(server_->requestCount(), 2);
}

// Both posts are refused. The second message is removed before the service starts to accept, so
// the outbox empties once the first has been retried.
void TestOutbox::notSentIsRetriedOrDeleted()
{
    server_->setRoute("POST", kSendPath, Reply::json(400, QByteArray(R"({"message":"No."})")));
    Outbox& outbox = openOutbox();
    const QString first = outbox.add(QStringLiteral("bob"), QStringLiteral("one"));
    const QString second = outbox.add(QStringLiteral("bob"), QStringLiteral("two"));
    // One not sent does not hold back those typed after it.
    QTRY_COMPARE(server_->requestCount(), 2);
    QTRY_COMPARE(outbox.entries(QStringLiteral("bob")).last().state, Outbox::State::NotSent);
    QVERIFY(outbox.remove(second));
    server_->setRoute("POST", kSendPath, storedReply(9));
    QVERIFY(outbox.retry(first));
    QTRY_VERIFY(outbox.all().isEmpty());
    // Once stored, the id is no longer known, and both calls say so by returning false.
    QVERIFY(!outbox.retry(first));
    QVERIFY(!outbox.remove(first));
}

// The service keeps answering 503, so the message stays pending and the file can be read between
// attempts. Each callback taken from waiting_ starts the next attempt.
void TestOutbox::sealedAgainOnlyForOtherDevices()
{
    QTemporaryDir folder;
    const QString path = OutboxFile::path(folder.path(), QStringLiteral("ada"));
    server_->setRoute("POST", kSendPath, Reply::json(503, QByteArray()));
    Outbox& outbox = openOutbox(path);
    outbox.add(QStringLiteral("bob"), QStringLiteral("hello"));
    QTRY_COMPARE(waits_.size(), 1);
    const QList<OutboxFile::Pending> first = OutboxFile::load(path).pending;
    QCOMPARE(first.size(), 1);

    // The same devices: the envelope kept goes again.
    waiting_.takeFirst()();
    QTRY_COMPARE(waits_.size(), 2);
    QCOMPARE(OutboxFile::load(path).pending, first);
    QCOMPARE(server_->requests().at(1).json().object().value(QStringLiteral("iv")),
             first.first().envelope.value(QStringLiteral("iv")));

    // A device more: sealed for the new set, and kept so.
    devices_.append(QStringLiteral("phone 2c3d"));
    waiting_.takeFirst()();
    QTRY_COMPARE(waits_.size(), 3);
    // The envelope is new, but the client message id below stays the same, so it is still the same
    // message.
    QCOMPARE(OutboxFile::load(path).pending.first().sealedFor, devices_);
    QCOMPARE(OutboxFile::load(path).pending.first().clientMessageId, first.first().clientMessageId);
}

// The first outbox is closed while its post is unanswered, so the message must come back from the
// file. A second outbox on the same path then plays the restarted program.
void TestOutbox::aRestartPostsWhatTheFileKept()
{
    QTemporaryDir folder;
    const QString path = OutboxFile::path(folder.path(), QStringLiteral("ada"));
    const QString secret = QStringLiteral("meet at the old mill");
    server_->setSilent(true);
    QString id;
    {
        Outbox& outbox = openOutbox(path);
        id = outbox.add(QStringLiteral("bob"), secret);
        // Closing only after the request has arrived makes sure that the envelope was sealed by
        // then.
        QTRY_COMPARE(server_->requestCount(), 1);
        outbox.close();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    QVERIFY(!kept.contains(secret.toUtf8()));
    QVERIFY(kept.contains(id.toLatin1()));

    const QList<OutboxFile::Pending> pending = OutboxFile::load(path).pending;
    QCOMPARE(pending.size(), 1);

    server_->setSilent(false);
    // Forgets the post made before the restart, so that the count of 1 below is the new outbox's
    // alone.
    server_->clearRequests();
    server_->setRoute("POST", kSendPath, storedReply(3));
    Outbox& again = openOutbox(path);
    QCOMPARE(again.entries(QStringLiteral("bob")).size(), 1);
    // Only the envelope was kept, so after a restart the entry has no text to show.
    QVERIFY(again.entries(QStringLiteral("bob")).first().text.isEmpty());
    QTRY_VERIFY(again.all().isEmpty());
    QCOMPARE(server_->requestCount(), 1);
    // Posted as it was sealed: the plain text is gone with the process.
    const QJsonObject posted = server_->lastRequest().json().object();
    QCOMPARE(posted.value(QStringLiteral("clientMessageId")).toString(), id);
    QCOMPARE(posted.value(QStringLiteral("text")), pending.first().envelope.value(QStringLiteral("text")));
    // A stored message leaves the file too, or the next start would post it again.
    QVERIFY(OutboxFile::load(path).pending.isEmpty());
}

QTEST_GUILESS_MAIN(TestOutbox)
#include "test_outbox.moc"
