// A hostile or broken service: redirects, oversized and compressed bodies, replies
// of the wrong shape. Each call ends in its failure signal or a safe empty result.
#include "tests/api/apitestsupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

#include <zlib.h>

namespace {
using Reply = FakeHttpServer::Reply;

// `plain` as one gzip member, for a Content-Encoding: gzip answer.
QByteArray gzip(const QByteArray& plain)
{
    // Adding 16 to zlib's largest window size, 15, makes deflate write a gzip header and trailer
    // in place of its zlib ones, which is what Content-Encoding: gzip promises.
    constexpr int kGzipWindowBits = 15 + 16;
    constexpr int kMemLevel = 8;
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound needs the initialised stream and gives the most bytes the input can take, so
    // the single deflate call below has room to finish.
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    // zlib declares next_in without const; deflate only reads from it, so the cast leaves the
    // caller's array untouched.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case and left uninitialised, so the tail beyond what
    // deflate wrote must go.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// nested(3) is "[[[]]]": correct JSON at any depth, so only a parser's own depth limit can turn it
// down.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// A JSON array of `bytes` or more: many small objects, as a real history would be.
QByteArray bigArray(qint64 bytes)
{
    const QByteArray item = R"({"from":"a","to":"b","text":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},)";
    QByteArray body = "[";
    // The loop stops at the first item that reaches the target, so one item beyond it is the most
    // the body can grow.
    body.reserve(bytes + item.size());
    while (body.size() < bytes)
        body += item;
    // The last comma makes way for the closing bracket, which keeps the length at `bytes` or more.
    // This needs a `bytes` above 1, so that at least one item was added; otherwise the opening
    // bracket would be chopped instead.
    body.chop(1);
    return body + "]";
}

// One client call with the signals that can end it and the largest body it accepts.
// hostileBodies_data crosses each of these with its list of bodies.
struct CallCase
{
    const char* name;
    Call call;
    QByteArray failureSignal;
    QByteArray successSignal;
    // In bytes, and counted after decompression, as the gzip rows show.
    qint64 limit;
};

// The calls that report by signal. A call added here gets all nine hostile bodies, so its failure
// signal must carry the failure text as its last argument, where hostileBodies looks for it.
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

// The tests share one fake server but each builds its own ApiClient, so nothing a client remembers
// passes between them. Qt Test runs init() before each data row as well, which clears the replies
// set by the row before.
class TestApiHostile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> fixture_;
    // Borrowed from fixture_, so it is valid only between initTestCase and cleanupTestCase.
    FakeHttpServer* server_ = nullptr;

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ServerUnderTest>();
        // A failure here makes Qt Test skip the test functions, so none of them meets a null
        // server_.
        QVERIFY(fixture_->start());
        server_ = &fixture_->server;
    }
    void init() { server_->reset(); }
    void cleanupTestCase() { fixture_.reset(); }

    // The redirect's target is a second listener: it must never see the password.
    void signInRedirectIsRefused_data()
    {
        QTest::addColumn<int>("status");
        // 307 and 308 tell a client to repeat the POST with its body, 301 to 303 commonly turn it
        // into a GET; all five must end the same way.
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status;
    }
    void signInRedirectIsRefused()
    {
        QFETCH(int, status);
        FakeHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        // The target would answer 200, so a client that followed the redirect would not fail by
        // accident and pass for one that refused it.
        elsewhere.setDefaultReply(Reply::json(200, "{}"));
        server_->setDefaultReply(
            Reply::json(status, "{}")
                .withHeader("Location", (elsewhere.origin() + QStringLiteral("/api/auth/login")).toUtf8()));

        ApiClient api;
        SignalRecorder recorder(&api);
        api.login(QStringLiteral("ada"), QStringLiteral("secret"), false);
        QTRY_COMPARE(recorder.spy("loginFailed").count(), 1);
        QCOMPARE(recorder.total(), 1);
        // The text has a %1 that takes the status, so a 302 row expects the refusal with 302 in
        // it.
        QCOMPARE(recorder.spy("loginFailed").first().first().toString(),
                 ApiClient::RefusalTexts().redirect.arg(status));
        // The failure may be reported before a stray second request arrives. Running the event
        // loop a little longer gives such a request time to be counted; without it a count of 0
        // would prove little.
        QTest::qWait(100);
        QCOMPARE(elsewhere.requestCount(), 0);
        // One request also means that the sign-in was not tried again after the refusal.
        QCOMPARE(server_->requestCount(), 1);
    }

    void redirectTextFollowsTheWindow()
    {
        // Nothing needs to listen at this address, because the client must stop at the 302 itself.
        server_->setDefaultReply(Reply::json(302, "{}").withHeader("Location", "http://127.0.0.1:1/"));
        ApiClient api;
        ApiClient::RefusalTexts texts;
        texts.redirect = QStringLiteral("Omdirigering %1");
        // Set before the call, so the refusal is built from the replaced text and its %1 becomes
        // 302.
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
        // 200000 bytes, which is within the reply limit, so these rows reach the JSON parser and
        // are not stopped for their size.
        const QByteArray deep = nested(100000);
        for (const CallCase& c : calls()) {
            // At least one byte over this call's own limit. History has a different limit from the
            // others, so the body is built for each call.
            const QByteArray tooBig = bigArray(c.limit + 1);
            // A run of equal bytes compresses to a small fraction, so the body passes any check of
            // the size on the wire and exceeds the limit only once unpacked.
            const QByteArray bomb = gzip(QByteArray(c.limit + 1, ' '));
            // fetchMe is the exception in the table: a 200 whose body is no object is a failure
            // for it, with the client's unreadable text. The other calls report success with an
            // empty result.
            const bool me = QByteArray(c.name) == "me";
            const QByteArray wrongShape = me ? c.failureSignal : c.successSignal;
            const QString unreadable = me ? texts.unreadable : QString();
            QTest::addRow("%s: not json", c.name) << c.call << Reply::text(200, "<html>") << wrongShape << unreadable;
            QTest::addRow("%s: number", c.name) << c.call << Reply::json(200, "42") << wrongShape << unreadable;
            // The body is an object, so even fetchMe succeeds. For the key calls the members exist
            // but have types that cannot be used, which must read as absent.
            QTest::addRow("%s: wrong member types", c.name)
                << c.call << Reply::json(200, R"({"keys":5,"publicKey":[],"username":{}})") << c.successSignal
                << QString();
            QTest::addRow("%s: deep nesting", c.name) << c.call << Reply::json(200, deep) << wrongShape << unreadable;
            // The status alone decides here: an error body that cannot be parsed must not keep the
            // failure from being reported.
            QTest::addRow("%s: deep nesting in an error", c.name)
                << c.call << Reply::json(500, deep) << c.failureSignal << QString();
            // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte character that the
            // closing quote cuts short.
            QTest::addRow("%s: invalid utf-8", c.name)
                << c.call << Reply::json(200, "{\"username\":\"\xff\xfe\xc3\"}") << wrongShape << unreadable;
            // The body is correct JSON with status 200, so its size is the only reason left for
            // the failure.
            QTest::addRow("%s: oversized", c.name)
                << c.call << Reply::json(200, tooBig) << c.failureSignal << texts.tooLarge;
            // The size refusal takes the place of whatever the error body might have said.
            QTest::addRow("%s: oversized error", c.name)
                << c.call << Reply::json(500, tooBig) << c.failureSignal << texts.tooLarge;
            // The call must fail, but the text is not the client's own, so the empty last column
            // leaves it unchecked.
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
        // Counts replies the client has finished with. It has to exist before the call, and
        // waiting on it rather than on a signal lets the total below catch a second signal too.
        ReplyWatcher handled;
        SignalRecorder recorder(&api);
        call(api);
        // QTRY_COMPARE gives up after five seconds; rows with bodies over the limit may need
        // longer.
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        QVERIFY2(recorder.has(signal), signal.constData());
        QCOMPARE(recorder.spy(signal).count(), 1);
        QCOMPARE(recorder.total(), 1);
        // The message is the last argument of these failure signals: historyFailed carries status
        // then message, meFailed the message alone.
        if (!failure.isEmpty())
            QCOMPARE(recorder.spy(signal).first().last().toString(), failure);
    }

    // The post of a message answers its caller alone, exactly once, whatever the body.
    void hostilePostBodies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("answer");  // posted, devicesChanged or failed
        QTest::addColumn<QString>("failure"); // the failure text, when it is the client's own
        const ApiClient::RefusalTexts texts;
        const QByteArray tooBig = bigArray(ApiClient::kReplyLimit + 1);
        const QByteArray deep = nested(100000);
        const QString posted = QStringLiteral("posted");
        const QString failed = QStringLiteral("failed");
        // A 201 means posted even when its body cannot be read; the body matters only when it is
        // over the limit or cannot be unpacked within it.
        QTest::newRow("not json") << Reply::text(201, "<html>") << posted << QString();
        QTest::newRow("number") << Reply::json(201, "42") << posted << QString();
        QTest::newRow("deep nesting") << Reply::json(201, deep) << posted << QString();
        QTest::newRow("invalid utf-8") << Reply::json(201, "{\"id\":\"\xff\xfe\xc3\"}") << posted << QString();
        // The status says created, yet the caller hears a failure, since the answer was cut off at
        // the limit.
        QTest::newRow("oversized") << Reply::json(201, tooBig) << failed << texts.tooLarge;
        QTest::newRow("oversized error") << Reply::json(500, tooBig) << failed << texts.tooLarge;
        QTest::newRow("gzip bomb") << Reply::json(201, gzip(QByteArray(ApiClient::kReplyLimit + 1, ' ')))
                                          .withHeader("Content-Encoding", "gzip")
                                   << failed << QString();
        QTest::newRow("deep nesting in an error") << Reply::json(500, deep) << failed << QString();
        // A 409 counts as changed devices only when both members are arrays, and empty arrays are
        // enough. The two rows after this one fall back to a plain failure.
        QTest::newRow("conflict with the lists") << Reply::json(409, R"({"recipientDevices":[],"senderDevices":[]})")
                                                 << QStringLiteral("devicesChanged") << QString();
        QTest::newRow("conflict, lists of the wrong type")
            << Reply::json(409, R"({"recipientDevices":5,"senderDevices":{}})") << failed << QString();
        QTest::newRow("conflict, deep nesting") << Reply::json(409, deep) << failed << QString();
        // Following a 307 would send the envelope a second time to another address, so it is
        // refused like the sign-in redirect.
        QTest::newRow("redirect") << Reply::json(307, "{}").withHeader("Location", "http://127.0.0.1:1/") << failed
                                  << texts.redirect.arg(307);
    }
    void hostilePostBodies()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, answer);
        QFETCH(QString, failure);

        server_->setDefaultReply(reply);
        ApiClient api;
        QObject caller;
        ReplyWatcher handled;
        SignalRecorder recorder(&api);
        // Collects every callback in order, so comparing with a one-element list rules out a
        // missing, a repeated and a wrong answer at once.
        QStringList answers;
        Failure failed;
        api.postEnvelope(QStringLiteral("9f86d081884c7d659a2feaa0c55ad015"), QJsonObject{{"to", "bob"}}, &caller,
                         ApiClient::PostAnswer{[&](const QJsonObject&) { answers.append(QStringLiteral("posted")); },
                                               [&](const QJsonArray&, const QJsonArray&) {
                                                   answers.append(QStringLiteral("devicesChanged"));
                                               },
                                               [&](const Failure& f) {
                                                   answers.append(QStringLiteral("failed"));
                                                   failed = f;
                                               }});
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        QCOMPARE(answers, QStringList{answer});
        // Nothing is broadcast for it.
        QCOMPARE(recorder.total(), 0);
        if (!failure.isEmpty())
            QCOMPARE(failed.message, failure);
    }

    // A caller gone before the answer gets nothing, and nothing else does.
    void goneCallerGetsNothing_data()
    {
        // Picks the call under test: true posts an envelope, false asks for a user's keys through
        // the overload that answers a caller.
        QTest::addColumn<bool>("post");
        QTest::addColumn<Reply>("reply");
        QTest::newRow("post, stored") << true << Reply::json(201, R"({"id":1})");
        QTest::newRow("post, refused") << true << Reply::json(429, "{}").withHeader("Retry-After", "5");
        QTest::newRow("seal keys, listed") << false << Reply::json(200, R"({"keys":[]})");
        QTest::newRow("seal keys, refused") << false << Reply::json(404, R"({"message":"No such user"})");
    }
    void goneCallerGetsNothing()
    {
        QFETCH(bool, post);
        QFETCH(Reply, reply);
        server_->setDefaultReply(reply);
        ApiClient api;
        ReplyWatcher handled;
        SignalRecorder recorder(&api);
        // Lives outside the block below because the callbacks hold references to it and must still
        // find it if one of them wrongly runs.
        int answers = 0;
        {
            // The request is asynchronous and no event loop runs inside this block, so the caller
            // is destroyed before its answer can be delivered.
            QObject caller;
            if (post) {
                api.postEnvelope(QStringLiteral("9f86d081884c7d659a2feaa0c55ad015"), QJsonObject{}, &caller,
                                 ApiClient::PostAnswer{[&](const QJsonObject&) { ++answers; },
                                                       [&](const QJsonArray&, const QJsonArray&) { ++answers; },
                                                       [&](const Failure&) { ++answers; }});
            } else {
                api.fetchUserPublicKeys(QStringLiteral("bob"), &caller,
                                        ApiClient::KeysAnswer{[&](const QJsonArray&, const QString&) { ++answers; },
                                                              [&](const Failure&) { ++answers; }});
            }
        }
        // The reply is still handled without a caller. Until that has happened, the zeros below
        // would hold for any client.
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        QCOMPARE(answers, 0);
        QCOMPARE(recorder.total(), 0);
    }

    // A refused post keeps the service's wait for the outbox.
    void postFailureKeepsRetryAfter()
    {
        server_->setDefaultReply(Reply::json(429, R"({"message":"Slow down"})").withHeader("Retry-After", "5"));
        ApiClient api;
        QObject caller;
        // Stays empty until the failure callback runs, which tells no answer apart from a Failure
        // with default values.
        std::optional<Failure> failed;
        api.postEnvelope(QStringLiteral("9f86d081884c7d659a2feaa0c55ad015"), QJsonObject{}, &caller,
                         ApiClient::PostAnswer{{}, {}, [&](const Failure& f) { failed = f; }});
        QTRY_VERIFY(failed.has_value());
        QCOMPARE(failed->status, 429);
        QCOMPARE(failed->message, QStringLiteral("Slow down"));
        // The header's bytes as they came, not a parsed number of seconds.
        QCOMPARE(failed->retryAfter, QByteArray("5"));
    }

    // Within the limit a compressed answer is read as usual.
    void gzipWithinTheLimitIsRead()
    {
        // Twice the ordinary limit when unpacked, so the test also shows that history is held to
        // its own, larger one.
        const QByteArray history = bigArray(ApiClient::kReplyLimit * 2);
        server_->setDefaultReply(Reply::json(200, gzip(history)).withHeader("Content-Encoding", "gzip"));
        ApiClient api;
        QSignalSpy loaded(&api, &ApiClient::historyLoaded);
        api.fetchHistory(QStringLiteral("bob"));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
        // Argument 0 is the peer and 1 the items. Comparing whole arrays shows that no item was
        // lost at the end.
        QCOMPARE(loaded.first().at(1).toJsonArray(), QJsonDocument::fromJson(history).array());
    }
};

// Runs on a QCoreApplication, so no display is needed. The class has Q_OBJECT inside a .cpp file,
// which is why the generated moc file is included after it.
QTEST_GUILESS_MAIN(TestApiHostile)
#include "test_apihostile.moc"
