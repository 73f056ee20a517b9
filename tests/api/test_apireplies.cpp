// How the client turns the service's answers into its signals.
#include "tests/api/apitestsupport.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace {
using Reply = FakeHttpServer::Reply;

// Short enough that the timeout tests run in well under a second.
constexpr int kShortTimeoutMs = 150;

// These helpers are for literals in the tests. Malformed text gives a null document, which array()
// and object() turn into an empty value without complaint, so a typo in an expected value shows up
// as "empty".
QJsonDocument parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)); }
QJsonArray array(const char* json) { return parse(json).array(); }
QJsonObject object(const char* json) { return parse(json).object(); }
// Wraps the JSON value under its own type, as a signal spy records it, so that outcomes() can
// compare whole argument lists.
QVariant value(const QJsonArray& a) { return QVariant::fromValue(a); }
QVariant value(const QJsonObject& o) { return QVariant::fromValue(o); }
} // namespace

// Most tests share one server and one client. There is no init() to reset them, so each test sets
// its own reply first, and those that queue replies, set routes or depend on kept validators call
// reset() and build a client of their own.
class TestApiReplies : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> fixture_;
    // Points into fixture_ and is valid only while that lives.
    FakeHttpServer* server_ = nullptr;
    // Kept across tests, so what it remembers from one answer is still there for the next;
    // ownListSaysWhetherDevicesAreRemoved makes use of that.
    std::unique_ptr<ApiClient> api_;

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ServerUnderTest>();
        QVERIFY(fixture_->start());
        server_ = &fixture_->server;
        // Made after the server has started, and dropped before it in cleanupTestCase, so the
        // client never outlives the server it talks to.
        api_ = std::make_unique<ApiClient>();
    }
    void cleanupTestCase()
    {
        api_.reset();
        fixture_.reset();
    }

    // The rule shown by the rows: the first of "message" and "error" that is present is used,
    // whatever its type, and the fixed text is for bodies that have neither.
    void extractErrorMessage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("message wins over error") << QByteArray(R"({"error":"E","message":"M"})") << "M";
        QTest::newRow("error alone") << QByteArray(R"({"error":"E"})") << "E";
        QTest::newRow("neither") << QByteArray(R"({"detail":"D"})") << "Unknown error";
        QTest::newRow("empty object") << QByteArray("{}") << "Unknown error";
        // Presence decides, not usability: the number wins over the usable "error" and then reads
        // as empty text. The null in the next row does the same.
        QTest::newRow("message is a number") << QByteArray(R"({"message":42,"error":"E"})") << "";
        QTest::newRow("message is null") << QByteArray(R"({"message":null})") << "";
        QTest::newRow("error is an object") << QByteArray(R"({"error":{"code":1}})") << "";
        // An array has no members, so the word inside it counts for nothing.
        QTest::newRow("array") << QByteArray(R"(["message"])") << "Unknown error";
        QTest::newRow("not json") << QByteArray("<html>") << "Unknown error";
    }
    void extractErrorMessage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // "<html>" does not parse and arrives as a null document, so the function must cope with
        // one.
        QCOMPARE(ApiClient::extractErrorMessage(QJsonDocument::fromJson(body)), message);
    }

    // Devices' keys come under one of two member names; the function brings them to
    // publicKeyBase64. It changes nothing else in an element and checks no types.
    void normalizeKeyList_data()
    {
        QTest::addColumn<QJsonArray>("elements");
        QTest::addColumn<QJsonArray>("expected");
        QTest::newRow("publicKey renamed") << array(R"([{"deviceId":"d1","publicKey":"K1"}])")
                                           << array(R"([{"deviceId":"d1","publicKeyBase64":"K1"}])");
        // The rename happens only where publicKeyBase64 is missing. Here it would overwrite "NEW"
        // with "OLD", so both members stay.
        QTest::newRow("both present, both kept")
            << array(R"([{"deviceId":"d1","publicKey":"OLD","publicKeyBase64":"NEW"}])")
            << array(R"([{"deviceId":"d1","publicKey":"OLD","publicKeyBase64":"NEW"}])");
        // A 7 is carried over as a 7; judging the value is left to whoever reads the list.
        QTest::newRow("non-text publicKey moved as it is")
            << array(R"([{"publicKey":7}])") << array(R"([{"publicKeyBase64":7}])");
        QTest::newRow("other members pass through")
            << array(R"([{"deviceId":"d1","deviceName":"Laptop","publicKeyBase64":"K"}])")
            << array(R"([{"deviceId":"d1","deviceName":"Laptop","publicKeyBase64":"K"}])");
        // Seven elements go in, and the two objects come out as a then b, with b's key renamed.
        QTest::newRow("non-objects dropped, order kept")
            << array(R"(["x",{"deviceId":"a"},3,null,[1],{"deviceId":"b","publicKey":"B"},true])")
            << array(R"([{"deviceId":"a"},{"deviceId":"b","publicKeyBase64":"B"}])");
        QTest::newRow("empty") << QJsonArray() << QJsonArray();
    }
    void normalizeKeyList()
    {
        QFETCH(QJsonArray, elements);
        QFETCH(QJsonArray, expected);
        QCOMPARE(ApiClient::normalizeKeyList(elements), expected);
    }

    // The common pipeline, seen through the conversation list.
    void replyPipeline_data()
    {
        // The status decides between success and failure and the body only fills in the result: a
        // 200 with any body but an array is an empty list, never an error.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QJsonArray>("items");
        QTest::addColumn<QString>("message"); // ignored when toolkitText
        // Marks rows whose expected message is Qt's own error text. It is worked out while the
        // test runs, since it can depend on the address and the Qt version.
        QTest::addColumn<bool>("toolkitText");

        QTest::newRow("200 array") << Reply::json(200, R"([{"peer":"bob"}])") << true << array(R"([{"peer":"bob"}])")
                                   << "" << false;
        QTest::newRow("200 empty body") << Reply::json(200, "") << true << QJsonArray() << "" << false;
        QTest::newRow("200 not json") << Reply::text(200, "hello") << true << QJsonArray() << "" << false;
        QTest::newRow("200 object") << Reply::json(200, R"({"items":[1]})") << true << QJsonArray() << "" << false;
        // The empty third argument is the content type: a 204 comes with neither body nor type and
        // still counts as an empty list.
        QTest::newRow("204 no content") << Reply::text(204, "", "") << true << QJsonArray() << "" << false;
        QTest::newRow("message wins over error") << Reply::json(401, R"({"error":"nope","message":"Wrong password"})")
                                                 << false << QJsonArray() << "Wrong password" << false;
        QTest::newRow("error alone") << Reply::json(403, R"({"error":"Forbidden here"})") << false << QJsonArray()
                                     << "Forbidden here" << false;
        // An object without either member gives the fixed text, whereas a body that is no object
        // at all, as in the last three rows, gives Qt's text.
        QTest::newRow("empty object") << Reply::json(500, "{}") << false << QJsonArray() << "Unknown error" << false;
        // The object has a "message", so neither the fixed text nor Qt's text steps in, and the
        // user-facing message is empty.
        QTest::newRow("message is a number")
            << Reply::json(400, R"({"message":12})") << false << QJsonArray() << "" << false;
        QTest::newRow("non-json error body")
            << Reply::text(502, "<html>Bad gateway</html>", "text/html") << false << QJsonArray() << "" << true;
        // extractErrorMessage alone would say "Unknown error" for this array; the pipeline does
        // not get that far, because it uses the body's words only when the body is an object.
        QTest::newRow("array error body") << Reply::json(400, R"(["message"])") << false << QJsonArray() << "" << true;
        QTest::newRow("empty error body") << Reply::json(404, "") << false << QJsonArray() << "" << true;
    }
    // Sends one conversation request and checks which of its two signals came and with what.
    void replyPipeline()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, succeeds);
        QFETCH(QJsonArray, items);
        QFETCH(QString, message);
        QFETCH(bool, toolkitText);

        const QString path = QStringLiteral("/api/chat/conversations");
        server_->setDefaultReply(reply);
        // Needs the reply to be set already, because it obtains the text from the same server and
        // path that the client is about to use.
        if (toolkitText)
            message = toolkitErrorText(*server_, "GET", path);

        QSignalSpy loaded(api_.get(), &ApiClient::conversationsLoaded);
        QSignalSpy failed(api_.get(), &ApiClient::conversationsFailed);
        api_->fetchConversations();
        // Waits for whichever signal comes, so a wrong outcome fails at the comparison below and
        // not by running out of time.
        QTRY_COMPARE(loaded.count() + failed.count(), 1);
        if (succeeds) {
            QCOMPARE(loaded.first().at(0).toJsonArray(), items);
        } else {
            QCOMPARE(failed.first().last().toString(), message);
            // Guards the expected value itself: if it were empty or the fixed text, the match
            // above could hold without Qt's text having been used.
            if (toolkitText)
                QVERIFY(!message.isEmpty() && message != QStringLiteral("Unknown error"));
        }
    }

    // Which signal each call emits for an answer, with which arguments; never more than one.
    void outcomes_data()
    {
        // Each row is run by outcomes() on the shared client. The arguments column lists all of
        // the signal's arguments in order, so a changed signature shows up here.
        QTest::addColumn<Call>("call");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("signal"); // empty: no signal at all
        QTest::addColumn<QVariantList>("arguments");

        // Captures the pointer, not a copy of the text. The rows run after this function has
        // returned, so only string literals, which last as long as the program, may be passed.
        const auto login = [](const char* name) {
            return Call([name](ApiClient& a) { a.login(QString::fromUtf8(name), QStringLiteral("pw"), true); });
        };
        // "  Alice.Smith " comes back as "alice.smith": the signal carries the cleaned name and
        // not the one typed.
        QTest::newRow("login: name trimmed and lower-cased")
            << login("  Alice.Smith ") << Reply::json(200, "{}") << QByteArray("loginSucceeded")
            << QVariantList{QStringLiteral("alice.smith")};
        // Sign-in success rests on the status; nothing in the body is needed.
        QTest::newRow("login: empty body is a success")
            << login("ALICE") << Reply::json(200, "") << QByteArray("loginSucceeded")
            << QVariantList{QStringLiteral("alice")};
        // Here the message comes before the status. historyFailed has them the other way round, so
        // slots cannot be copied from one to the other.
        QTest::newRow("login: refused") << login("alice") << Reply::json(401, R"({"message":"Wrong password"})")
                                        << QByteArray("loginFailed")
                                        << QVariantList{QStringLiteral("Wrong password"), 401};

        const Call registerBob = [](ApiClient& a) {
            a.registerAccount(QStringLiteral(" BobK "), QStringLiteral("pw"));
        };
        // Unlike sign-in, registration hands the name back untouched, outer spaces included.
        QTest::newRow("register: capitals and spaces kept")
            << registerBob << Reply::json(201, R"({"ok":true})") << QByteArray("registerSucceeded")
            << QVariantList{QStringLiteral(" BobK ")};
        QTest::newRow("register: taken") << registerBob << Reply::json(409, R"({"error":"Username taken"})")
                                         << QByteArray("registerFailed")
                                         << QVariantList{QStringLiteral("Username taken"), 409};

        const Call logout = [](ApiClient& a) { a.logout(); };
        // An empty signal name tells outcomes() to expect nothing at all; a refused sign-out is
        // treated the same as a successful one.
        QTest::newRow("logout: success is silent")
            << logout << Reply::json(200, "{}") << QByteArray() << QVariantList();
        QTest::newRow("logout: failure is silent")
            << logout << Reply::json(500, R"({"message":"x"})") << QByteArray() << QVariantList();

        const Call me = [](ApiClient& a) { a.fetchMe(); };
        QTest::newRow("me: object") << me << Reply::json(200, R"({"username":"alice","bio":"b"})")
                                    << QByteArray("meLoaded")
                                    << QVariantList{value(object(R"({"username":"alice","bio":"b"})"))};
        // Anything but an object ends the sign-in waiting on it with a failure.
        const QVariantList unreadable{ApiClient::RefusalTexts().unreadable};
        // The object inside the array is not looked for; the outermost value has to be the object.
        QTest::newRow("me: array fails") << me << Reply::json(200, R"([{"username":"alice"}])")
                                         << QByteArray("meFailed") << unreadable;
        QTest::newRow("me: empty body fails") << me << Reply::json(200, "") << QByteArray("meFailed") << unreadable;
        QTest::newRow("me: not json fails") << me << Reply::text(200, "alice") << QByteArray("meFailed") << unreadable;
        // With an error status the service's words are passed on instead of the unreadable text.
        QTest::newRow("me: signed out") << me << Reply::json(401, R"({"error":"Not signed in"})")
                                        << QByteArray("meFailed") << QVariantList{QStringLiteral("Not signed in")};

        const Call search = [](ApiClient& a) { a.searchUsers(QStringLiteral("al")); };
        // The stray "x" stays in: search results are not filtered element by element as key lists
        // are.
        QTest::newRow("search: array as sent")
            << search << Reply::json(200, R"([{"username":"alice"},"x"])") << QByteArray("searchLoaded")
            << QVariantList{value(array(R"([{"username":"alice"},"x"])"))};
        // A list under a member name is not unpacked here, though own keys accept one under
        // "keys".
        QTest::newRow("search: object gives empty array")
            << search << Reply::json(200, R"({"users":[]})") << QByteArray("searchLoaded")
            << QVariantList{value(QJsonArray())};
        QTest::newRow("search: failure") << search << Reply::json(400, R"({"message":"Too short"})")
                                         << QByteArray("searchFailed") << QVariantList{QStringLiteral("Too short")};

        const Call history = [](ApiClient& a) { a.fetchHistory(QStringLiteral("Bob B")); };
        // The peer is "Bob B", the name given to the call, and not the "bob" found in the items. A
        // receiver can match the answer to its request by comparing with what it asked for.
        QTest::newRow("history: peer as passed")
            << history << Reply::json(200, R"([{"from":"bob","text":"hi"}])") << QByteArray("historyLoaded")
            << QVariantList{QStringLiteral("Bob B"), value(array(R"([{"from":"bob","text":"hi"}])"))};
        // The signal has only status and message, so a receiver cannot tell from it which
        // conversation failed.
        QTest::newRow("history: failure has no peer")
            << history << Reply::json(404, R"({"message":"No such user"})") << QByteArray("historyFailed")
            << QVariantList{404, QStringLiteral("No such user")};

        const Call registerKey = [](ApiClient& a) { a.registerDeviceKey(QStringLiteral("PUB")); };
        // The empty body is enough, and the signal has no arguments.
        QTest::newRow("device key: registered")
            << registerKey << Reply::json(200, "") << QByteArray("deviceKeyRegistered") << QVariantList();
        QTest::newRow("device key: refused")
            << registerKey << Reply::json(400, R"({"error":"Bad key"})") << QByteArray("deviceKeyRegisterFailed")
            << QVariantList{QStringLiteral("Bad key")};

        const Call myKeys = [](ApiClient& a) { a.fetchMyDeviceKeys(); };
        // One key under each member name with two non-objects between them, so these rows also
        // show that the calls pass their lists through normalizeKeyList.
        const char* keyList =
            R"([{"deviceId":"d1","publicKey":"K1"},"junk",5,{"deviceId":"d2","publicKeyBase64":"K2"}])";
        const QJsonArray normalised =
            array(R"([{"deviceId":"d1","publicKeyBase64":"K1"},{"deviceId":"d2","publicKeyBase64":"K2"}])");
        QTest::newRow("own keys: bare array") << myKeys << Reply::json(200, keyList) << QByteArray("myDeviceKeysLoaded")
                                              << QVariantList{value(normalised)};
        // Own keys are accepted both as a bare array and under "keys", with the same result.
        QTest::newRow("own keys: under keys") << myKeys << Reply::json(200, QByteArray(R"({"keys":)") + keyList + "}")
                                              << QByteArray("myDeviceKeysLoaded") << QVariantList{value(normalised)};
        // A "keys" of the wrong type is an empty list and still a success, so a receiver cannot
        // tell it from an account without devices.
        QTest::newRow("own keys: keys not an array")
            << myKeys << Reply::json(200, R"({"keys":"K1"})") << QByteArray("myDeviceKeysLoaded")
            << QVariantList{value(QJsonArray())};
        QTest::newRow("own keys: failure")
            << myKeys << Reply::json(401, R"({"message":"Sign in"})") << QByteArray("myDeviceKeysFailed")
            << QVariantList{QStringLiteral("Sign in")};

        const Call carolKeys = [](ApiClient& a) { a.fetchUserPublicKeys(QStringLiteral("Carol")); };
        // The signal carries the user asked for, the normalised list and the single top-level
        // "publicKey". That last one stays separate and is not merged into the list.
        QTest::newRow("public keys: keys and legacy key")
            << carolKeys << Reply::json(200, QByteArray(R"({"publicKey":"LEGACY","keys":)") + keyList + "}")
            << QByteArray("userPublicKeysLoaded")
            << QVariantList{QStringLiteral("Carol"), value(normalised), QStringLiteral("LEGACY")};
        // A missing "keys" leaves the list empty, and the single key must still get through.
        QTest::newRow("public keys: legacy key only")
            << carolKeys << Reply::json(200, R"({"publicKey":"LEGACY"})") << QByteArray("userPublicKeysLoaded")
            << QVariantList{QStringLiteral("Carol"), value(QJsonArray()), QStringLiteral("LEGACY")};
        // The same bare array that own keys accept gives an empty list and no single key here, yet
        // the signal is the success one.
        QTest::newRow("public keys: bare array is not accepted")
            << carolKeys << Reply::json(200, keyList) << QByteArray("userPublicKeysLoaded")
            << QVariantList{QStringLiteral("Carol"), value(QJsonArray()), QString()};
        // A number is not turned into "5"; the argument is empty text, as if the member were
        // missing.
        QTest::newRow("public keys: legacy key not text")
            << carolKeys << Reply::json(200, R"({"publicKey":5,"keys":[]})") << QByteArray("userPublicKeysLoaded")
            << QVariantList{QStringLiteral("Carol"), value(QJsonArray()), QString()};
        // Name, status, message: several lookups may be under way at once, and the name tells
        // which one failed.
        QTest::newRow("public keys: failure names the user")
            << carolKeys << Reply::json(404, R"({"message":"No such user"})") << QByteArray("userPublicKeysFailed")
            << QVariantList{QStringLiteral("Carol"), 404, QStringLiteral("No such user")};

        // The long overload of sendMessage. It ends in the same two signals as the two-argument
        // one in the plain send row.
        const Call send = [](ApiClient& a) {
            a.sendMessage(QStringLiteral("dave"), QStringLiteral("c"), QStringLiteral("i"), QStringLiteral("k"),
                          QStringLiteral("s"), QJsonArray(), QJsonArray());
        };
        // The stored message's id is not passed on; messageSent has no arguments.
        QTest::newRow("send: sent") << send << Reply::json(201, R"({"id":1})") << QByteArray("messageSent")
                                    << QVariantList();
        QTest::newRow("send: refused") << send << Reply::json(413, R"({"error":"Too long"})")
                                       << QByteArray("messageSendFailed") << QVariantList{QStringLiteral("Too long")};
        QTest::newRow("plain send: sent")
            << Call([](ApiClient& a) { a.sendMessage(QStringLiteral("dave"), QStringLiteral("hi")); })
            << Reply::json(200, "") << QByteArray("messageSent") << QVariantList();

        const Call servers = [](ApiClient& a) { a.fetchServers(); };
        QTest::newRow("servers: array") << servers << Reply::json(200, R"([{"groupId":"g1","name":"Kod"}])")
                                        << QByteArray("serversLoaded")
                                        << QVariantList{value(array(R"([{"groupId":"g1","name":"Kod"}])"))};
        // A single server object is not wrapped into a list of one.
        QTest::newRow("servers: object gives empty array")
            << servers << Reply::json(200, R"({"groupId":"g1"})") << QByteArray("serversLoaded")
            << QVariantList{value(QJsonArray())};
        const Call oneServer = [](ApiClient& a) { a.fetchServer(QStringLiteral("g1")); };
        QTest::newRow("server: object") << oneServer << Reply::json(200, R"({"groupId":"g1","name":"Kod"})")
                                        << QByteArray("serverLoaded")
                                        << QVariantList{value(object(R"({"groupId":"g1","name":"Kod"})"))};
        // A wrong shape gives an empty object under the success signal, so a receiver has to check
        // for its members.
        QTest::newRow("server: array gives empty object")
            << oneServer << Reply::json(200, "[1]") << QByteArray("serverLoaded") << QVariantList{value(QJsonObject())};
        const Call create = [](ApiClient& a) { a.createServer(QStringLiteral("Kod"), QStringLiteral("")); };
        QTest::newRow("create: object") << create << Reply::json(201, R"({"groupId":"g2","name":"Kod"})")
                                        << QByteArray("serverCreated")
                                        << QVariantList{value(object(R"({"groupId":"g2","name":"Kod"})"))};
        // The 2xx status alone makes it created, even when the answer says nothing about the new
        // server.
        QTest::newRow("create: not json gives empty object")
            << create << Reply::text(200, "created") << QByteArray("serverCreated")
            << QVariantList{value(QJsonObject())};
        // Full of zero bytes, at which text handling would stop, so the row fails if the picture
        // is ever treated as a C string.
        const QByteArray picture = QByteArray::fromHex("89504e470d0a1a0a00") + QByteArray(100, '\0');
        const Call icon = [](ApiClient& a) { a.fetchServerIcon(QStringLiteral("g1")); };
        QTest::newRow("icon: the bytes as they came")
            << icon << Reply::text(200, picture, "image/png") << QByteArray("serverIconLoaded")
            << QVariantList{QStringLiteral("g1"), picture};
        // One byte over the icon limit, which is separate from the limit for JSON replies. The
        // failure names the server, so the receiver knows which icon to give up on.
        QTest::newRow("icon: larger than the service takes")
            << icon << Reply::text(200, QByteArray(int(ApiClient::kServerIconLimit) + 1, 'x'), "image/png")
            << QByteArray("serverIconFailed")
            << QVariantList{QStringLiteral("g1"), QStringLiteral("The service's answer is too large.")};
    }
    // Runs one row of the table: exactly the named signal, once, with exactly those arguments, or
    // nothing at all for a silent call.
    void outcomes()
    {
        QFETCH(Call, call);
        QFETCH(Reply, reply);
        QFETCH(QByteArray, signal);
        QFETCH(QVariantList, arguments);

        server_->setDefaultReply(reply);
        ReplyWatcher handled;
        SignalRecorder recorder(api_.get());
        call(*api_);
        // Waiting for the reply to be handled, not for a signal, is what lets the silent rows end
        // and makes the counts below final.
        QTRY_COMPARE(handled.count(), 1);
        // Zero signals means something only now that the reply has been dealt with.
        if (signal.isEmpty()) {
            QCOMPARE(recorder.total(), 0);
            return;
        }
        QVERIFY2(recorder.has(signal), signal.constData());
        QCOMPARE(recorder.spy(signal).count(), 1);
        QCOMPARE(recorder.total(), 1);
        // Compares number, order and values of the arguments in one go.
        QCOMPARE(recorder.spy(signal).first(), arguments);
    }

    // Only an own-device list that says so makes the client offer removal.
    void ownListSaysWhetherDevicesAreRemoved_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("removes");
        // This row comes first for a reason: the client is shared, so the later rows also show
        // that a list without the flag takes the permission back.
        QTest::newRow("removable") << QByteArray(R"({"keys":[],"removable":true})") << true;
        QTest::newRow("no member: an older service") << QByteArray(R"({"keys":[]})") << false;
        // Only a JSON true counts; the text "yes" must not switch removal on.
        QTest::newRow("not a boolean") << QByteArray(R"({"keys":[],"removable":"yes"})") << false;
        QTest::newRow("a bare array") << QByteArray("[]") << false;
    }
    void ownListSaysWhetherDevicesAreRemoved()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, removes);
        server_->setDefaultReply(Reply::json(200, body));
        QSignalSpy loaded(api_.get(), &ApiClient::myDeviceKeysLoaded);
        api_->fetchMyDeviceKeys();
        QVERIFY(loaded.wait());
        // Read as soon as the signal has been seen, so the fact has to be up to date by the time
        // receivers hear of the list.
        QCOMPARE(api_->connectionFacts().removesDevices, removes);
    }

    // The list and load calls never read "message" or "error": the toolkit's text is reported.
    void serverFailuresCarryToolkitText_data()
    {
        // Both calls report through serversFailed, although the success signals of the list and of
        // a single server differ.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reply>("reply");
        QTest::newRow("list 500 with error")
            << Call([](ApiClient& a) { a.fetchServers(); }) << QByteArray("GET") << QStringLiteral("/api/groups")
            << Reply::json(500, R"({"error":"Service error"})");
        // The space in "g 1" has to reach the service as %20. The path column holds the encoded
        // form, so that the expected text is fetched for the same address.
        QTest::newRow("load 403 plain text")
            << Call([](ApiClient& a) { a.fetchServer(QStringLiteral("g 1")); }) << QByteArray("GET")
            << QStringLiteral("/api/groups/g%201") << Reply::text(403, "Service text");
    }
    void serverFailuresCarryToolkitText()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Reply, reply);

        server_->setDefaultReply(reply);
        // Fetched before the recorder exists, from the same reply, method and path, so it is what
        // Qt says about this very failure.
        const QString expected = toolkitErrorText(*server_, method, path);
        // The words sent in the bodies all begin with "Service". Were one of them in Qt's text,
        // the final comparison could not tell the two sources apart.
        QVERIFY(!expected.contains(QStringLiteral("Service")));

        SignalRecorder recorder(api_.get());
        call(*api_);
        QTRY_COMPARE(recorder.spy("serversFailed").count(), 1);
        QCOMPARE(recorder.total(), 1);
        QCOMPARE(recorder.spy("serversFailed").first().at(0).toString(), expected);
    }

    // A refused create is the user's to read: the service's words when it gave
    // any, the toolkit's text otherwise.
    void createRefusalCarriesServiceText_data()
    {
        // Compare serverFailuresCarryToolkitText: creating reads the body's words, listing and
        // loading do not.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message"); // empty: the toolkit's text
        QTest::newRow("400 with message") << Reply::json(400, R"({"message":"name has 1 to 32 characters."})")
                                          << QStringLiteral("name has 1 to 32 characters.");
        QTest::newRow("404 with error") << Reply::json(404, R"({"error":"No such route"})")
                                        << QStringLiteral("No such route");
        // Two spaces count as no message, so the user is not shown a blank error.
        QTest::newRow("blank message, toolkit text") << Reply::json(500, R"({"message":"  "})") << QString();
        QTest::newRow("plain text body, toolkit text") << Reply::text(502, "Service text") << QString();
    }
    void createRefusalCarriesServiceText()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);

        server_->setDefaultReply(reply);
        // The method is part of the request being imitated, so the text is asked for with POST, as
        // createServer sends it.
        if (message.isEmpty())
            message = toolkitErrorText(*server_, "POST", QStringLiteral("/api/groups"));
        SignalRecorder recorder(api_.get());
        api_->createServer(QStringLiteral("Kod"), QStringLiteral("d"));
        QTRY_COMPARE(recorder.spy("serverCreateFailed").count(), 1);
        QCOMPARE(recorder.total(), 1);
        QCOMPARE(recorder.spy("serverCreateFailed").first().at(0).toString(), message);
    }

    // A removal answers the one that asked, never by signal.
    void deviceRemovalAnswersItsCaller_data()
    {
        // For a successful removal the status column is 0 and the message empty: the values of a
        // Failure that no callback has touched.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // A 204 without a body is the plain success case; there is nothing to parse.
        QTest::newRow("removed") << Reply::json(204, "") << true << 0 << QString();
        // The caller gets the status next to the text, so it can tell a 409 for this device from
        // the 405 of a service without the route.
        QTest::newRow("this device") << Reply::json(409, R"({"message":"Remove it from another device."})") << false
                                     << 409 << QStringLiteral("Remove it from another device.");
        QTest::newRow("no such route") << Reply::json(405, R"({"message":"Method not allowed"})") << false << 405
                                       << QStringLiteral("Method not allowed");
    }
    void deviceRemovalAnswersItsCaller()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, removed);
        QFETCH(int, status);
        QFETCH(QString, message);
        server_->setDefaultReply(reply);
        SignalRecorder recorder(api_.get());
        // The answer is tied to this object, so it has to stay alive until the wait below is over.
        QObject caller;
        // Counted in both callbacks, so a removal that reported success and failure together would
        // show as 2.
        int answers = 0;
        bool wasRemoved = false;
        Failure failure;
        // The space in the id makes the client build a path from text that cannot stand in a URL
        // as it is.
        api_->removeDeviceKey(QStringLiteral("lap top"), &caller,
                              ApiClient::RemovalAnswer{[&] {
                                                           ++answers;
                                                           wasRemoved = true;
                                                       },
                                                       [&](const Failure& f) {
                                                           ++answers;
                                                           failure = f;
                                                       }});
        QTRY_COMPARE(answers, 1);
        QCOMPARE(wasRemoved, removed);
        QCOMPARE(failure.status, status);
        QCOMPARE(failure.message, message);
        // Signals would reach every listener; the outcome must stay with the one that asked.
        QCOMPARE(recorder.total(), 0);
    }

    // The rows cover the three sources of the error text: none on success, the service's words,
    // and Qt's text.
    void updateProfileReportsThroughCallback_data()
    {
        // A refusal reports the service's reason; a body without one, the toolkit's text.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("serviceText");
        // The service's "Saved" is not handed on: after a success the error text must be empty.
        QTest::newRow("saved") << Reply::json(200, R"({"message":"Saved"})") << true << QString();
        QTest::newRow("refused with message")
            << Reply::json(400, R"({"message":"Bio too long"})") << false << QStringLiteral("Bio too long");
        QTest::newRow("refused with error") << Reply::json(400, R"({"error":"bio has at most 500 characters."})")
                                            << false << QStringLiteral("bio has at most 500 characters.");
        QTest::newRow("server error") << Reply::text(500, "oops") << false << QString();
    }
    // Checks that the callback runs once, with the right result and text, and that no signal
    // accompanies it.
    void updateProfileReportsThroughCallback()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, ok);
        QFETCH(QString, serviceText);

        server_->setDefaultReply(reply);
        // Success expects the empty text of its row, and a refusal with words expects those words.
        // Only a failure without any needs Qt's text, for instance the 500 with "oops", whose
        // plain body is not shown.
        const QString expected = ok || !serviceText.isEmpty()
                                     ? serviceText
                                     : toolkitErrorText(*server_, "POST", QStringLiteral("/api/profile/update"));

        int calls = 0;
        // Starts as the opposite of what is expected, and the error as a marker text, so neither
        // comparison can hold unless the callback really set them.
        bool reportedOk = !ok;
        QString reportedError = QStringLiteral("untouched");
        SignalRecorder recorder(api_.get());
        api_->updateProfile(QStringLiteral("Alice"), QStringLiteral("bio"), [&](bool success, const QString& error) {
            ++calls;
            reportedOk = success;
            reportedError = error;
        });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(reportedOk, ok);
        QCOMPARE(reportedError, expected);
        QCOMPARE(recorder.total(), 0);
    }

    // The callback is optional. With none, the handled reply is the only sign that the call has
    // ended, and reaching it shows that the missing callback was not invoked.
    void updateProfileWithoutCallback()
    {
        server_->setDefaultReply(Reply::json(200, "{}"));
        ReplyWatcher handled;
        api_->updateProfile(QString(), QStringLiteral("bio"), nullptr);
        QTRY_COMPARE(handled.count(), 1);
    }

    // A poll sends back the validator of the last answer for its path; "unchanged"
    // stands for that answer again; a service that sends no validator, or
    // ignores the header, is read as it always was.
    void pollsAskWhetherChanged_data()
    {
        // The three lists run in step: reply n answers poll n, which must send asked[n] and hand
        // on shown[n].
        QTest::addColumn<QList<Reply>>("replies");    // to the polls of bob's history, in order
        QTest::addColumn<QByteArrayList>("asked");    // If-None-Match of each poll, empty when absent
        QTest::addColumn<QList<QJsonValue>>("shown"); // what each poll hands on; null for a failure

        const QByteArray one = R"([{"from":"bob","text":"one"}])";
        const QByteArray two = R"([{"from":"bob","text":"one"},{"from":"bob","text":"two"}])";
        const QJsonValue first = array(one);
        const QJsonValue second = array(two);
        // The quotes belong to the validator: an ETag is sent and returned with them, so they
        // appear in the asked column too.
        const Reply firstV1 = Reply::json(200, one).withHeader("ETag", "\"v1\"");
        const Reply secondV2 = Reply::json(200, two).withHeader("ETag", "\"v2\"");
        // A 304 has no body, so whatever is shown for it must come from the client's memory.
        const Reply unchanged = Reply::text(304, "", "");
        // A default QJsonValue is null, which pollsAskWhetherChanged reads as "this poll fails".
        const QJsonValue failed;

        QTest::newRow("no validator: asked nothing") << QList<Reply>{Reply::json(200, one), Reply::json(200, one)}
                                                     << QByteArrayList{"", ""} << QList<QJsonValue>{first, first};
        // Poll 1 asks plainly and keeps v1 with its items; polls 2 and 3 send v1, get a 304 and
        // show those items again. A 304 must therefore not use up what was kept.
        QTest::newRow("unchanged: the last answer again")
            << QList<Reply>{firstV1, unchanged, unchanged} << QByteArrayList{"", "\"v1\"", "\"v1\""}
            << QList<QJsonValue>{first, first, first};
        // Poll 2 sends v1 but gets new items with v2. Poll 3 has to send v2 and show the two
        // items, so validator and body are replaced together.
        QTest::newRow("changed: the new body and its validator")
            << QList<Reply>{firstV1, secondV2, unchanged} << QByteArrayList{"", "\"v1\"", "\"v2\""}
            << QList<QJsonValue>{first, second, second};
        // The third reply has the old validator but a different body. With a 200 the body that
        // came is shown; an equal validator is no reason to use the kept one.
        QTest::newRow("header ignored: every answer in full")
            << QList<Reply>{firstV1, firstV1, Reply::json(200, two).withHeader("ETag", "\"v1\"")}
            << QByteArrayList{"", "\"v1\"", "\"v1\""} << QList<QJsonValue>{first, first, second};
        // Poll 2's answer has no ETag, so v1 must be forgotten: sent again at poll 3, it could
        // bring a 304 that stands for the older items.
        QTest::newRow("validator dropped: asked nothing again")
            << QList<Reply>{firstV1, Reply::json(200, two), Reply::json(200, two)} << QByteArrayList{"", "\"v1\"", ""}
            << QList<QJsonValue>{first, second, second};
        // The 500 is reported as a failure but leaves v1 and its items in place, so the 304 at
        // poll 3 can still be answered.
        QTest::newRow("a failure keeps the last answer")
            << QList<Reply>{firstV1, Reply::json(500, R"({"message":"busy"})"), unchanged}
            << QByteArrayList{"", "\"v1\"", "\"v1\""} << QList<QJsonValue>{first, failed, first};
        // Showing an empty history here would look like a conversation without messages, so the
        // poll fails instead.
        QTest::newRow("unchanged from nothing kept: a failure")
            << QList<Reply>{unchanged} << QByteArrayList{""} << QList<QJsonValue>{failed};
    }
    // Plays a row poll by poll against one client, since the memory carried from poll to poll is
    // the thing tested.
    void pollsAskWhetherChanged()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QByteArrayList, asked);
        QFETCH(QList<QJsonValue>, shown);

        // Earlier tests leave a default reply and recorded requests behind; this test relies on
        // its queue and on the last request.
        server_->reset();
        // A new client remembers nothing, which is why the first entry of asked is empty in each
        // row.
        ApiClient client;
        QSignalSpy loaded(&client, &ApiClient::historyLoaded);
        QSignalSpy failed(&client, &ApiClient::historyFailed);
        for (qsizetype poll = 0; poll < replies.size(); ++poll) {
            // Cleared for each poll, so that the sum below is 1 again and first() belongs to this
            // poll.
            loaded.clear();
            failed.clear();
            // One reply is queued for one poll and the next poll waits for this one's signal, so
            // the pairing cannot slip.
            server_->enqueue(replies.at(poll));
            client.fetchHistory(QStringLiteral("bob"));
            QTRY_COMPARE(loaded.count() + failed.count(), 1);
            const FakeHttpServer::Request request = server_->lastRequest();
            // A header sent with an empty value would also compare equal to "", so its absence is
            // checked separately.
            QCOMPARE(request.hasHeader("If-None-Match"), !asked.at(poll).isEmpty());
            QCOMPARE(request.header("If-None-Match"), asked.at(poll));
            QCOMPARE(failed.count(), shown.at(poll).isNull() ? 1 : 0);
            // A failed poll has no loaded signal, and taking first() of an empty spy would be out
            // of range.
            if (!loaded.isEmpty()) {
                QCOMPARE(loaded.first().at(0).toString(), QStringLiteral("bob"));
                QCOMPARE(loaded.first().at(1).toJsonArray(), shown.at(poll).toArray());
            }
        }
    }

    // Each path keeps its own validator and answer, so "unchanged" after
    // switching conversations brings that conversation's history; a sign-in
    // forgets them all.
    void validatorsArePerPath()
    {
        server_->reset();
        const QByteArray bob = R"([{"from":"bob","text":"hi"}])";
        const QByteArray carol = R"([{"from":"carol","text":"hello"}])";
        const QByteArray list = R"([{"peer":"bob"},{"peer":"carol"}])";
        // Fixed routes, not a queue, because the requests below are sent without waiting and may
        // arrive in any order.
        server_->setRoute("GET", "/api/chat/history/bob", Reply::json(200, bob).withHeader("ETag", "\"b\""));
        server_->setRoute("GET", "/api/chat/history/carol", Reply::json(200, carol).withHeader("ETag", "\"c\""));
        server_->setRoute("GET", "/api/chat/conversations", Reply::json(200, list).withHeader("ETag", "\"l\""));
        server_->setRoute("POST", "/api/auth/login", Reply::json(200, "{}"));

        ApiClient client;
        QSignalSpy history(&client, &ApiClient::historyLoaded);
        QSignalSpy conversations(&client, &ApiClient::conversationsLoaded);
        client.fetchHistory(QStringLiteral("bob"));
        client.fetchHistory(QStringLiteral("carol"));
        client.fetchConversations();
        // Two histories and one list must be in before the replies change, or a late first request
        // would get a 304 with nothing kept.
        QTRY_COMPARE(history.count() + conversations.count(), 3);

        // Leaves only the second round of requests for the set below.
        server_->clearRequests();
        // Bob now answers 304 although carol's history was fetched after his. A client with one
        // slot for all histories would send the wrong validator or show carol's items.
        server_->setRoute("GET", "/api/chat/history/bob", Reply::text(304, "", ""));
        server_->setRoute("GET", "/api/chat/conversations", Reply::text(304, "", ""));
        client.fetchHistory(QStringLiteral("bob"));
        client.fetchConversations();
        // The three from before plus two new ones; the spies were not cleared.
        QTRY_COMPARE(history.count() + conversations.count(), 5);
        // Only bob was asked for in this round, so the last history signal has to be his, name and
        // items.
        QCOMPARE(history.last().at(0).toString(), QStringLiteral("bob"));
        QCOMPARE(history.last().at(1).toJsonArray(), array(bob));
        QCOMPARE(conversations.last().at(0).toJsonArray(), array(list));
        // A set, because the two requests may arrive in either order. Each entry is path, space,
        // validator, so a validator sent to the wrong path shows.
        QSet<QByteArray> asked;
        for (const FakeHttpServer::Request& request : server_->requests())
            asked.insert(request.path() + ' ' + request.header("If-None-Match"));
        QCOMPARE(asked, (QSet<QByteArray>{"/api/chat/history/bob \"b\"", "/api/chat/conversations \"l\""}));

        QSignalSpy signedIn(&client, &ApiClient::loginSucceeded);
        client.login(QStringLiteral("carol"), QStringLiteral("secret"), false);
        QTRY_COMPARE(signedIn.count(), 1);
        server_->clearRequests();
        // Carol's path still had "c" kept before the sign-in. Sent now, it could bring back items
        // kept for the previous user.
        client.fetchHistory(QStringLiteral("carol"));
        // The request alone settles the question, so there is no need to wait for its answer.
        QTRY_COMPARE(server_->requestCount(), 1);
        QVERIFY(!server_->lastRequest().hasHeader("If-None-Match"));
    }

    // What came after a marker is asked for only once the list shows a newer
    // message, so its answer is never asked about again: it is not kept
    // (a long unread stretch would stay in memory whole) and the next ask
    // carries no validator.
    void newMessagesAreNotKept()
    {
        server_->reset();
        const QByteArray items = R"([{"id":"8","from":"bob","text":"hi"}])";
        // The reply does offer a validator, so the header's absence in the second round is the
        // client's choice and not for want of one.
        server_->setRoute("GET", "/api/chat/history/bob", Reply::json(200, items).withHeader("ETag", "\"n\""));
        ApiClient client;
        QSignalSpy loaded(&client, &ApiClient::newMessagesLoaded);
        // The first round could never send a validator; the second is the one that would, had the
        // answer been kept.
        for (int ask = 0; ask < 2; ++ask) {
            client.fetchNewMessages(QStringLiteral("bob"), QStringLiteral("7"));
            // The spy adds up over both rounds, so round 0 waits for 1 and round 1 for 2.
            QTRY_COMPARE(loaded.count(), ask + 1);
            // The whole target is compared, so the marker, the page size and the order of the two
            // are fixed. The page size comes from the client's constant and follows it when that
            // changes.
            QCOMPARE(server_->lastRequest().target,
                     "/api/chat/history/bob?after=7&limit=" + QByteArray::number(ApiClient::kNewMessagesPage));
            QVERIFY(!server_->lastRequest().hasHeader("If-None-Match"));
            QCOMPARE(loaded.last().at(1).toJsonArray(), array(items.constData()));
        }
    }

    // A service that accepts the connection and never answers ends in the failure signal.
    void silentServiceTimesOut_data()
    {
        // Covers one POST and two GETs; method and path serve to obtain the expected text for the
        // same request.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << Call([](ApiClient& a) { a.login(QStringLiteral("a"), QStringLiteral("b"), false); })
                                 << QByteArray("loginFailed") << QByteArray("POST")
                                 << QStringLiteral("/api/auth/login");
        QTest::newRow("key list") << Call([](ApiClient& a) { a.fetchUserPublicKeys(QStringLiteral("bob")); })
                                  << QByteArray("userPublicKeysFailed") << QByteArray("GET")
                                  << QStringLiteral("/api/chat/public-key/bob");
        QTest::newRow("server list") << Call([](ApiClient& a) { a.fetchServers(); }) << QByteArray("serversFailed")
                                     << QByteArray("GET") << QStringLiteral("/api/groups");
    }
    void silentServiceTimesOut()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);

        // A server of its own, since a silent shared one would leave the other tests waiting.
        FakeHttpServer silent;
        QVERIFY(silent.listen());
        silent.setSilent(true);
        // Times out once here with the same short limit, so the expected text is Qt's own for a
        // timed-out request to this address.
        const QString expected = toolkitErrorText(silent, method, path, kShortTimeoutMs);
        // An empty expected text would equal any argument without text, and the search at the end
        // would then pass for no reason.
        QVERIFY(!expected.isEmpty());

        // Set before the client is built, so that this client goes to the silent server and not to
        // the shared one. The value outlives the row, and each row sets it anew for its own
        // server.
        qputenv("KESTRUNE_SERVICE_URL", silent.origin().toUtf8());
        ApiClient client;
        // Must come before the call: it shortens the wait for a request that will never be
        // answered, so that the signal arrives well within the five seconds of QTRY_COMPARE.
        client.setTransferTimeouts(kShortTimeoutMs, kShortTimeoutMs);

        SignalRecorder recorder(&client);
        call(client);
        QTRY_COMPARE(recorder.spy(signal).count(), 1);
        QCOMPARE(recorder.total(), 1);
        // The toolkit's text is one of the arguments (the message, wherever the signal has it).
        const QVariantList arguments = recorder.spy(signal).first();
        // loginFailed has the text first and userPublicKeysFailed has it last, so all arguments
        // are searched. A status turned into text is only digits and cannot match by chance.
        QVERIFY2(std::any_of(arguments.cbegin(), arguments.cend(),
                             [&](const QVariant& argument) { return argument.toString() == expected; }),
                 qPrintable(expected));
    }
};

// Only a core application is started, as nothing here draws. The moc file included below belongs
// to the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestApiReplies)
#include "test_apireplies.moc"
