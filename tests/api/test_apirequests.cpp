// What the client puts on the wire: methods, paths, bodies, headers and encoding.
#include "tests/api/apitestsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {
// Rows put this marker where the device id belongs. jsonCalls() replaces it with api_->deviceId()
// before it parses the expected body, so the text must not turn up in a body for another reason.
const QByteArray kDeviceIdPlaceholder = "@DEVICE@";

// Splits an encoded query the way a form decoder does ('&' and '=' split, '+'
// is a space, then percent-decoding), so a stray '&' or '+' shows up.
QList<QPair<QString, QString>> formDecode(const QByteArray& query)
{
    QList<QPair<QString, QString>> items;
    // A raw '&' inside a value shows up as an extra item: "q=a&b" yields q=a plus an item named b.
    // An empty query still yields one item, with an empty name, because split() returns one
    // element for it.
    for (const QByteArray& pair : query.split('&')) {
        // Only the first '=' separates name from value, so "q=x=y" gives the name q and the value
        // x=y.
        const qsizetype equals = pair.indexOf('=');
        auto decode = [](QByteArray text) {
            // This has to come before the percent-decoding. "1%2B1" then ends up as "1+1"; in the
            // other order the decoded plus would turn into a space.
            text.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
        };
        // Without an '=' the whole pair becomes the name and the value is a null string.
        items.append({decode(pair.left(equals < 0 ? pair.size() : equals)),
                      equals < 0 ? QString() : decode(pair.mid(equals + 1))});
    }
    return items;
}

// Builds the entries for two devices: prefix "r" gives r-1 with r-key-1 and r-2 with r-key-2. The
// same helper fills the call and the expected body, and the different prefixes "r" and "s" make
// swapped recipient and sender lists fail the comparison.
QJsonArray keyEntries(const QString& prefix)
{
    return QJsonArray{QJsonObject{{"deviceId", prefix + "-1"}, {"encryptedKey", prefix + "-key-1"}},
                      QJsonObject{{"deviceId", prefix + "-2"}, {"encryptedKey", prefix + "-key-2"}}};
}
} // namespace

class TestApiRequests : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> fixture_;
    // Borrowed from fixture_, which owns the server, so it is valid only until fixture_ is reset.
    FakeHttpServer* server_ = nullptr;
    std::unique_ptr<ApiClient> api_;

    // Runs `call` and returns the one request it produced.
    FakeHttpServer::Request sendOne(const Call& call)
    {
        // Forgets earlier requests, so the count below can only be reached by one that arrives
        // after this point.
        server_->clearRequests();
        call(*api_);
        // Waiting keeps the event loop turning, which the client's network code needs to send
        // anything. If nothing arrives before the timeout, the caller gets a default Request and
        // its own check of the method or path fails.
        if (!QTest::qWaitFor([this] { return server_->requestCount() >= 1; }))
            return {};
        return server_->lastRequest();
    }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ServerUnderTest>();
        QVERIFY(fixture_->start());
        server_ = &fixture_->server;
        // The cases that use this reply look at what was sent and not at the answer, so an empty
        // JSON object is enough.
        server_->setDefaultReply(FakeHttpServer::Reply::json(200, QByteArray("{}")));
        // Made only after the fixture has started. The check that follows confirms that the client
        // took the fixture's address before a case relies on it.
        api_ = std::make_unique<ApiClient>();
        QCOMPARE(api_->baseUrl(), server_->origin());
    }
    void cleanupTestCase()
    {
        // The client goes first, so it never outlives the server it talks to.
        api_.reset();
        fixture_.reset();
    }

    // Every JSON call: method, path and body, and the headers of the request template.
    void jsonCalls_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body"); // JSON text, or empty for no body

        QTest::newRow("login keeps the name as typed")
            << Call([](ApiClient& a) { a.login(QStringLiteral("  Alice "), QStringLiteral("pa ss\"w"), true); })
            << QByteArray("POST") << QByteArray("/api/auth/login")
            << QByteArray("{\"username\":\"  Alice \",\"password\":\"pa ss\\\"w\",\"rememberMe\":true}");
        QTest::newRow("login without remember me")
            << Call([](ApiClient& a) { a.login(QStringLiteral("bob"), QStringLiteral("pw"), false); })
            << QByteArray("POST") << QByteArray("/api/auth/login")
            << QByteArray(R"({"username":"bob","password":"pw","rememberMe":false})");
        QTest::newRow("register") << Call([](ApiClient& a) {
            a.registerAccount(QStringLiteral("Bob"), QStringLiteral("secret"));
        }) << QByteArray("POST") << QByteArray("/api/auth/register")
                                  << QByteArray(R"({"username":"Bob","password":"secret"})");
        QTest::newRow("logout has an empty body") << Call([](ApiClient& a) { a.logout(); }) << QByteArray("POST")
                                                  << QByteArray("/api/auth/logout") << QByteArray();
        QTest::newRow("me") << Call([](ApiClient& a) { a.fetchMe(); }) << QByteArray("GET") << QByteArray("/api/me")
                            << QByteArray();
        QTest::newRow("search") << Call([](ApiClient& a) { a.searchUsers(QStringLiteral("ali")); }) << QByteArray("GET")
                                << QByteArray("/api/users/search?q=ali") << QByteArray();
        QTest::newRow("profile update sends only the bio")
            << Call([](ApiClient& a) { a.updateProfile(QStringLiteral("Alice A."), QStringLiteral("Hej!"), {}); })
            << QByteArray("POST") << QByteArray("/api/profile/update") << QByteArray(R"({"bio":"Hej!"})");
        QTest::newRow("conversations") << Call([](ApiClient& a) { a.fetchConversations(); }) << QByteArray("GET")
                                       << QByteArray("/api/chat/conversations") << QByteArray();
        QTest::newRow("remove a device") << Call([](ApiClient& a) {
            a.removeDeviceKey(QStringLiteral("laptop"), &a, {});
        }) << QByteArray("DELETE") << QByteArray("/api/chat/device-key/laptop")
                                         << QByteArray();
        QTest::newRow("history") << Call([](ApiClient& a) { a.fetchHistory(QStringLiteral("bob")); })
                                 << QByteArray("GET") << QByteArray("/api/chat/history/bob") << QByteArray();
        QTest::newRow("device key registration")
            << Call([](ApiClient& a) { a.registerDeviceKey(QStringLiteral("TUlJQkNn")); }) << QByteArray("POST")
            << QByteArray("/api/chat/device-key")
            << QByteArray(R"({"deviceId":")" + kDeviceIdPlaceholder
                          + R"(","deviceName":"Kestrune Desktop","publicKey":"TUlJQkNn"})");
        QTest::newRow("own device keys") << Call([](ApiClient& a) { a.fetchMyDeviceKeys(); }) << QByteArray("GET")
                                         << QByteArray("/api/chat/device-keys/me") << QByteArray();
        QTest::newRow("public keys") << Call([](ApiClient& a) { a.fetchUserPublicKeys(QStringLiteral("carol")); })
                                     << QByteArray("GET") << QByteArray("/api/chat/public-key/carol") << QByteArray();
        QTest::newRow("encrypted send") << Call([](ApiClient& a) {
            a.sendMessage(QStringLiteral("Dave"), QStringLiteral("c1"), QStringLiteral("iv1"), QStringLiteral("ek"),
                          QStringLiteral("sek"), keyEntries("r"), keyEntries("s"));
        }) << QByteArray("POST") << QByteArray("/api/chat/send")
                                        << QJsonDocument(QJsonObject{{"to", "Dave"},
                                                                     {"text", "c1"},
                                                                     {"iv", "iv1"},
                                                                     {"encryptedKey", "ek"},
                                                                     {"senderEncryptedKey", "sek"},
                                                                     {"recipientKeys", keyEntries("r")},
                                                                     {"senderKeys", keyEntries("s")},
                                                                     {"algorithm", "AES-GCM"},
                                                                     {"encrypted", 1}})
                                               .toJson(QJsonDocument::Compact);
        QTest::newRow("plain send lower-cases the recipient")
            << Call([](ApiClient& a) { a.sendMessage(QStringLiteral(" Dave "), QStringLiteral("hi there")); })
            << QByteArray("POST") << QByteArray("/api/chat/send")
            << QByteArray(R"({"to":"dave","text":"hi there","iv":"","encryptedKey":"","senderEncryptedKey":"",)"
                          R"("recipientKeys":[],"senderKeys":[],"algorithm":"plain","encrypted":0})");
        QTest::newRow("server list") << Call([](ApiClient& a) { a.fetchServers(); }) << QByteArray("GET")
                                     << QByteArray("/api/groups") << QByteArray();
        QTest::newRow("one server") << Call([](ApiClient& a) { a.fetchServer(QStringLiteral("g42")); })
                                    << QByteArray("GET") << QByteArray("/api/groups/g42") << QByteArray();
        QTest::newRow("create server with empty description")
            << Call([](ApiClient& a) { a.createServer(QStringLiteral("Bokklubben"), QString()); }) << QByteArray("POST")
            << QByteArray("/api/groups") << QByteArray(R"({"name":"Bokklubben","description":""})");
        QTest::newRow("server icon: the group's own path, whatever its iconUrl says")
            << Call([](ApiClient& a) { a.fetchServerIcon(QStringLiteral("g 1/x")); }) << QByteArray("GET")
            << QByteArray("/api/groups/g%201%2Fx/icon") << QByteArray();
    }
    void jsonCalls()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);

        const FakeHttpServer::Request request = sendOne(call);
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, target);

        // The request template, GET and bodiless POST included.
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("X-Device-Token"), api_->deviceId().toUtf8());
        QCOMPARE(request.header("X-Device-Name"), QByteArray("Kestrune Desktop"));

        if (body.isEmpty()) {
            QCOMPARE(request.body, QByteArray());
            return;
        }
        body.replace(kDeviceIdPlaceholder, api_->deviceId().toUtf8());
        const QJsonDocument expected = QJsonDocument::fromJson(body);
        QVERIFY2(expected.isObject(), body.constData());
        QCOMPARE(request.json(), expected);
        // The toolkit's indented form, one member per line.
        QVERIFY(request.body.startsWith("{\n    \""));
        QVERIFY(request.body.endsWith("\n}\n"));
    }

    void encryptedSendKeepsMemberOrderAndTypes()
    {
        const FakeHttpServer::Request request = sendOne([](ApiClient& a) {
            a.sendMessage(QStringLiteral("eve"), QStringLiteral("c"), QStringLiteral("i"), QStringLiteral("k"),
                          QStringLiteral("s"), keyEntries("r"), keyEntries("s"));
        });
        const QJsonObject body = request.json().object();
        // The member must be a JSON number; true or "1" would fail here.
        QVERIFY(body.value("encrypted").isDouble());
        QCOMPARE(body.value("encrypted").toInteger(), 1);
        QCOMPARE(body.value("algorithm").toString(), QStringLiteral("AES-GCM"));

        // Top-level members sit at an indentation of four spaces; nested ones deeper.
        const QStringList order{
            "to",         "text",      "iv",       "encryptedKey", "senderEncryptedKey", "recipientKeys",
            "senderKeys", "algorithm", "encrypted"};
        // Starting at -1 lets the first member match at any offset, while a member that is not
        // found gives -1 and fails the "greater than" check.
        qsizetype previous = -1;
        for (const QString& member : order) {
            // Searches the raw bytes because QJsonObject sorts its keys and would hide the order
            // sent. The line break and exactly four spaces keep the "encryptedKey" inside the key
            // lists, which is indented further, from matching.
            const qsizetype at = request.body.indexOf("\n    \"" + member.toUtf8() + "\":");
            QVERIFY2(at > previous, qPrintable(member));
            previous = at;
        }
        // The number must be written as a plain 1, and the closing brace right after it shows that
        // this is the last member.
        QVERIFY(request.body.contains("\n    \"encrypted\": 1\n}"));
    }

    // A name with characters that mean something in a URL stays one path segment.
    void namesStayOnePathSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << QStringLiteral("anna svensson");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("question mark") << QStringLiteral("who?q=1");
        QTest::newRow("hash") << QStringLiteral("#general");
        QTest::newRow("percent") << QStringLiteral("100%");
        QTest::newRow("encoded-looking text") << QStringLiteral("a%2Fb");
        QTest::newRow("plus and ampersand") << QStringLiteral("a+b&c");
        QTest::newRow("non-ascii") << QStringLiteral("åsa ö");
        QTest::newRow("everything") << QStringLiteral(" /?#%;:@&=+$,\\\"<>[]{}|^`'");
    }
    void namesStayOnePathSegment()
    {
        QFETCH(QString, name);
        const struct
        {
            Call call;
            QByteArray prefix;
            QByteArray suffix;
        } calls[] = {
            {[&](ApiClient& a) { a.fetchHistory(name); }, "/api/chat/history/", ""},
            {[&](ApiClient& a) { a.fetchUserPublicKeys(name); }, "/api/chat/public-key/", ""},
            {[&](ApiClient& a) { a.fetchServer(name); }, "/api/groups/", ""},
            {[&](ApiClient& a) { a.fetchAvatar(name); }, "/api/users/", "/avatar"},
            {[&](ApiClient& a) { a.removeDeviceKey(name, &a, {}); }, "/api/chat/device-key/", ""},
        };
        for (const auto& entry : calls) {
            const FakeHttpServer::Request request = sendOne(entry.call);
            QVERIFY2(request.target.startsWith(entry.prefix), request.target.constData());
            QCOMPARE(request.query(), QByteArray());
            QVERIFY2(request.target.endsWith(entry.suffix), request.target.constData());
            const QByteArray segment = request.target.mid(
                entry.prefix.size(), request.target.size() - entry.prefix.size() - entry.suffix.size());
            QVERIFY2(!segment.contains('/') && !segment.contains('?') && !segment.contains('#'), segment.constData());
            QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(segment)), name);
        }
    }

    void searchIsOneQueryItem_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("ampersand and space") << QStringLiteral("a&b c");
        // Has to travel as 1%2B1, because a bare plus is read as a space.
        QTest::newRow("plus") << QStringLiteral("1+1");
        QTest::newRow("equals and hash") << QStringLiteral("x=y#z");
        QTest::newRow("percent") << QStringLiteral("100%");
        // Has to travel as %2526; sent as typed it would decode to '&'.
        QTest::newRow("typed escape stays literal") << QStringLiteral("%26");
        QTest::newRow("non-ascii") << QStringLiteral("Åsa Öberg");
        // An empty search must still send the q item. Null and empty strings compare equal in Qt,
        // so both "q=" and a bare "q" would pass.
        QTest::newRow("empty") << QString();
    }
    void searchIsOneQueryItem()
    {
        QFETCH(QString, query);
        const FakeHttpServer::Request request = sendOne([&](ApiClient& a) { a.searchUsers(query); });
        QCOMPARE(request.path(), QByteArray("/api/users/search"));
        const auto items = formDecode(request.query());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().first, QStringLiteral("q"));
        QCOMPARE(items.first().second, query);
    }

    // Logout sends the session's cookie, then the client holds none, whatever the
    // answer sets (a late answer must not touch a newer sign-in's cookie), and a
    // call of the ended session reports nothing.
    void logoutEndsTheSessionHere()
    {
        ApiClient client;
        server_->setRoute(
            "POST", "/api/auth/login",
            FakeHttpServer::Reply::json(200, QByteArray("{}")).withHeader("Set-Cookie", "session=first; Path=/"));
        QSignalSpy signedIn(&client, &ApiClient::loginSucceeded);
        client.login(QStringLiteral("alice"), QStringLiteral("pw"), false);
        // The answer must be in before going on, since it brings the cookie that the rest of the
        // case depends on.
        QVERIFY(signedIn.wait());
        QCOMPARE(client.serviceCookies().size(), 1);

        // The logout answer sets a cookie with a different value, so storing it would show up in
        // the second check for an empty jar.
        server_->setRoute(
            "POST", "/api/auth/logout",
            FakeHttpServer::Reply::json(200, QByteArray("{}")).withHeader("Set-Cookie", "session=late; Path=/"));
        ReplyWatcher watcher;
        QSignalSpy loaded(&client, &ApiClient::conversationsLoaded);
        QSignalSpy failed(&client, &ApiClient::conversationsFailed);
        server_->clearRequests();
        // logout() follows without a return to the event loop, so this call's answer can only be
        // handled after its session has ended.
        client.fetchConversations();
        // Read after the fetch, so the step of one is due to logout() alone.
        const quint64 before = client.sessionGeneration();
        client.logout();
        QCOMPARE(client.sessionGeneration(), before + 1);
        // No event has been processed since logout() was called, so the cookies must go within the
        // call itself and not when the answer arrives.
        QVERIFY(client.serviceCookies().isEmpty());
        // Waits until both requests have arrived and the replies are done. Without this, the
        // checks below could pass merely because nothing had happened yet.
        QVERIFY(QTest::qWaitFor([&] { return watcher.idle() && server_->requestCount() == 2; }));
        QVERIFY(client.serviceCookies().isEmpty());
        QCOMPARE(loaded.size() + failed.size(), 0);
        // The logout request must carry the old cookie too, although the jar is already empty when
        // logout() returns. The loop does not depend on which request arrived first.
        for (const FakeHttpServer::Request& request : server_->requests())
            QCOMPARE(request.header("Cookie"), QByteArray("session=first"));
    }
};

// Runs the slots in a core application, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestApiRequests)
#include "test_apirequests.moc"
