// A hostile or broken service: redirects, oversized and compressed bodies, replies
// of the wrong shape. Each call ends in its failure signal or a safe empty result.
#include "tests/api/apitestsupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <zlib.h>

namespace {
using Reply = FakeHttpServer::Reply;

// `plain` as one gzip member, for a Content-Encoding: gzip answer.
QByteArray gzip(const QByteArray& plain)
{
    // Adding 16 to zlib's window bits asks for a gzip header and trailer instead of the zlib ones;
    // the 15 is the largest window, 32 KiB.
    constexpr int kGzipWindowBits = 15 + 16;
    constexpr int kMemLevel = 8;
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() is the most the output can take, so the single deflate() call with Z_FINISH
    // below writes it all and needs no loop; total_out then gives the true length.
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// nested(2) is [[]]. At a depth of 100,000 it is well-formed text that Qt's JSON parser still
// refuses, because it limits nesting.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// A JSON array of `bytes` or more: many small objects, as a real history would be.
QByteArray bigArray(qint64 bytes)
{
    const QByteArray item = R"({"from":"a","to":"b","text":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},)";
    QByteArray body = "[";
    body.reserve(bytes + item.size());
    while (body.size() < bytes)
        body += item;
    // Drops the comma after the last object. The closing bracket makes up for that byte, so the
    // length stays at least `bytes`. Needs a count of at least 2: below that the loop adds nothing
    // and this would remove the opening bracket.
    body.chop(1);
    return body + "]";
}

// One client call with the names of the two signals it can end in and the largest reply body it
// accepts; hostileBodies_data() crosses these with its bodies.
struct CallCase
{
    const char* name;
    Call call;
    QByteArray failureSignal;
    QByteArray successSignal;
    qint64 limit;
};

// The history call has a limit of its own, so oversized bodies must be built from each entry's
// limit and not from one shared size.
QList<CallCase> calls()
{
    return {
        {"me", [](ApiClient& a) { a.fetchMe(); }, "meFailed", "meLoaded", ApiClient::kReplyLimit},
        {"search", [](ApiClient& a) { a.searchUsers(QStringLiteral("al")); }, "searchFailed", "searchLoaded",
         ApiClient::kReplyLimit},
        {"conversations", [](ApiClient& a) { a.fetchConversations(); }, "conversationsFailed", "conversationsLoaded",
         ApiClient::kReplyLimit},
        {"history", [](ApiClient& a) { a.fetchHistory(QStringLiteral("bob")); }, "historyFailed", "historyLoaded",
         ApiClient::kHistoryReplyLimit},
        {"own keys", [](ApiClient& a) { a.fetchMyDeviceKeys(); }, "myDeviceKeysFailed", "myDeviceKeysLoaded",
         ApiClient::kReplyLimit},
        {"public keys", [](ApiClient& a) { a.fetchUserPublicKeys(QStringLiteral("bob")); }, "userPublicKeysFailed",
         "userPublicKeysLoaded", ApiClient::kReplyLimit},
        {"servers", [](ApiClient& a) { a.fetchServers(); }, "serversFailed", "serversLoaded", ApiClient::kReplyLimit},
        {"send", [](ApiClient& a) { a.sendMessage(QStringLiteral("bob"), QStringLiteral("hi")); }, "messageSendFailed",
         "messageSent", ApiClient::kReplyLimit},
    };
}
} // namespace

// Runs the client against one loopback server whose reply each test sets first. Clients are made
// inside the tests, after start() has put the server's address in the environment.
class TestApiHostile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> fixture_;
    FakeHttpServer* server_ = nullptr;

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ServerUnderTest>();
        QVERIFY(fixture_->start());
        server_ = &fixture_->server;
    }
    // Qt Test runs this before each data row as well, which the exact request count in
    // signInRedirectIsRefused() relies on.
    void init() { server_->reset(); }
    void cleanupTestCase() { fixture_.reset(); }

    // The redirect's target is a second listener: it must never see the password.
    void signInRedirectIsRefused_data()
    {
        QTest::addColumn<int>("status");
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status;
    }
    void signInRedirectIsRefused()
    {
        QFETCH(int, status);
        FakeHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setDefaultReply(Reply::json(200, "{}"));
        server_->setDefaultReply(
            Reply::json(status, "{}")
                .withHeader("Location", (elsewhere.origin() + QStringLiteral("/api/auth/login")).toUtf8()));

        ApiClient api;
        SignalRecorder recorder(&api);
        api.login(QStringLiteral("ada"), QStringLiteral("secret"), false);
        QTRY_COMPARE(recorder.spy("loginFailed").count(), 1);
        QCOMPARE(recorder.total(), 1);
        // The expected text comes from the default RefusalTexts with the status put in for %1.
        QCOMPARE(recorder.spy("loginFailed").first().first().toString(),
                 ApiClient::RefusalTexts().redirect.arg(status));
        // A request that must not come cannot be waited for, so a followed redirect gets 100 ms to
        // show up before the zero is checked.
        QTest::qWait(100);
        QCOMPARE(elsewhere.requestCount(), 0);
        QCOMPARE(server_->requestCount(), 1);
    }

    void redirectTextFollowsTheWindow()
    {
        server_->setDefaultReply(Reply::json(302, "{}").withHeader("Location", "http://127.0.0.1:1/"));
        ApiClient api;
        ApiClient::RefusalTexts texts;
        texts.redirect = QStringLiteral("Omdirigering %1");
        api.setRefusalTexts(texts);
        QSignalSpy failed(&api, &ApiClient::serversFailed);
        api.fetchServers();
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Omdirigering 302"));
    }

    // Every call, every hostile body: exactly one signal, a failure or a safe empty
    // result, and the reply handled.
    void hostileBodies_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("signal"); // the one signal expected
        QTest::addColumn<QString>("failure");   // the failure text, when it is the client's own

        const ApiClient::RefusalTexts texts;
        const QByteArray deep = nested(100000);
        for (const CallCase& c : calls()) {
            const QByteArray tooBig = bigArray(c.limit + 1);
            // Spaces compress to a small body, so it is the unpacked size, limit + 1, that goes
            // over.
            const QByteArray bomb = gzip(QByteArray(c.limit + 1, ' '));
            const bool me = QByteArray(c.name) == "me";
            // fetchMe() needs an object and fails without one; the other calls take an unusable
            // body as a success.
            const QByteArray wrongShape = me ? c.failureSignal : c.successSignal;
            const QString unreadable = me ? texts.unreadable : QString();
            QTest::addRow("%s: not json", c.name) << c.call << Reply::text(200, "<html>") << wrongShape << unreadable;
            QTest::addRow("%s: number", c.name) << c.call << Reply::json(200, "42") << wrongShape << unreadable;
            // The body is an object, which is enough for fetchMe() too; members of the wrong type
            // are no failure for any call.
            QTest::addRow("%s: wrong member types", c.name)
                << c.call << Reply::json(200, R"({"keys":5,"publicKey":[],"username":{}})") << c.successSignal
                << QString();
            QTest::addRow("%s: deep nesting", c.name) << c.call << Reply::json(200, deep) << wrongShape << unreadable;
            // The expected text is left empty because it is not one of the client's own;
            // hostileBodies() then checks the signal alone.
            QTest::addRow("%s: deep nesting in an error", c.name)
                << c.call << Reply::json(500, deep) << c.failureSignal << QString();
            QTest::addRow("%s: invalid utf-8", c.name)
                << c.call << Reply::json(200, "{\"username\":\"\xff\xfe\xc3\"}") << wrongShape << unreadable;
            QTest::addRow("%s: oversized", c.name)
                << c.call << Reply::json(200, tooBig) << c.failureSignal << texts.tooLarge;
            QTest::addRow("%s: oversized error", c.name)
                << c.call << Reply::json(500, tooBig) << c.failureSignal << texts.tooLarge;
            QTest::addRow("%s: gzip bomb", c.name)
                << c.call << Reply::json(200, bomb).withHeader("Content-Encoding", "gzip") << c.failureSignal
                << QString();
        }
    }
    void hostileBodies()
    {
        QFETCH(Call, call);
        QFETCH(Reply, reply);
        QFETCH(QByteArray, signal);
        QFETCH(QString, failure);

        server_->setDefaultReply(reply);
        ApiClient api;
        ReplyWatcher handled;
        SignalRecorder recorder(&api);
        call(api);
        // Waiting for the reply to be handled, not for the signal, lets the total below catch a
        // second signal. The 20 seconds leave room for the large bodies.
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        QVERIFY2(recorder.has(signal), signal.constData());
        QCOMPARE(recorder.spy(signal).count(), 1);
        QCOMPARE(recorder.total(), 1);
        // The text is the last argument in each failure signal; some have a user or a status
        // before it.
        if (!failure.isEmpty())
            QCOMPARE(recorder.spy(signal).first().last().toString(), failure);
    }

    // Within the limit a compressed answer is read as usual.
    void gzipWithinTheLimitIsRead()
    {
        // Twice the ordinary limit and still accepted, because histories are measured against
        // kHistoryReplyLimit.
        const QByteArray history = bigArray(ApiClient::kReplyLimit * 2);
        server_->setDefaultReply(Reply::json(200, gzip(history)).withHeader("Content-Encoding", "gzip"));
        ApiClient api;
        QSignalSpy loaded(&api, &ApiClient::historyLoaded);
        api.fetchHistory(QStringLiteral("bob"));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
        QCOMPARE(loaded.first().at(1).toJsonArray(), QJsonDocument::fromJson(history).array());
    }
};

QTEST_GUILESS_MAIN(TestApiHostile)
#include "test_apihostile.moc"
