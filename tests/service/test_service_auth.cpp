// Accounts, sessions and sign-in rules of the local service, over HTTP.
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Starts two service processes and drives them over HTTP, checking status codes, JSON messages,
// cookies, stored bytes and log lines. initTestCase() creates the account alice on both and keeps
// one logged-out and one expired cookie, which routesNeedSession() replays later. The slots run in
// declared order against the same running service, so accounts and failed sign-in counts carry
// over from one test to the next. The throttling tests therefore use their own account names or
// loopback addresses, which keeps their locks away from the sign-ins of other tests.
const QString kInvalidLogin = QStringLiteral("Invalid username or password.");

// Gives an empty array when the file cannot be opened, so a caller that looks for absent bytes
// must first check that something was read.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test calls initTestCase() once, then the slots in the order declared here, and runs a slot
// once per row of its _data() partner. A new test that signs in wrongly from the usual address
// adds to the counts the later tests meet, so give it a name or source address of its own.
class TestServiceAuth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void routesNeedSession_data();
    void routesNeedSession();
    void registerRules_data();
    void registerRules();
    void loginRules_data();
    void loginRules();
    void sessionCookie_data();
    void sessionCookie();
    void logoutRevokes();
    void repeatedFailuresAreThrottled();
    void strangerCannotLockOutTheOwner();
    void manyNamesFromOneAddressAreThrottled();
    void secretsStayOutOfStorageAndLog();

private:
    // The ordinary service that the tests use, apart from the expired-cookie case of
    // routesNeedSession().
    ServiceProcess service_;
    // Its browser sessions end the moment they begin, so every cookie it
    // hands out is already expired.
    ServiceProcess expiringService_;
    // Filled by initTestCase() and sent again by routesNeedSession(). This one is refused because
    // its session was logged out, the next one because its session ran out.
    QByteArray revokedCookie_;
    QByteArray expiredCookie_;
};

// Both services must be up, and both cookies taken, before the first row of routesNeedSession()
// runs. A failed check here makes Qt Test skip the test functions, so they don't run with half of
// the state.
void TestServiceAuth::initTestCase()
{
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    // The argument has to be set before start(), as it is passed to the process when it is
    // launched. Zero seconds makes the session end at once, so the test needs no waiting.
    expiringService_.setExtraArguments({QStringLiteral("--test-session-seconds"), QStringLiteral("0")});
    QVERIFY2(expiringService_.start(), qPrintable(expiringService_.errorString()));

    ServiceClient alice(service_.baseUrl());
    QVERIFY(alice.signUpAndIn(QStringLiteral("alice")));
    // The value is copied while the session is still live; the logout two lines below then turns
    // it into a revoked one. An empty value would make routesNeedSession() send no cookie at all
    // and quietly repeat its first case, hence the check that follows.
    revokedCookie_ = alice.sessionCookie();
    QVERIFY(!revokedCookie_.isEmpty());
    QCOMPARE(alice.post(QStringLiteral("/api/auth/logout"), QByteArray()).status, 200);

    ServiceClient early(expiringService_.baseUrl());
    QVERIFY(early.signUpAndIn(QStringLiteral("alice")));
    // The sign-in itself answers 200 even though the session is over at once, so the cookie can be
    // collected here and presented later as an expired one.
    expiredCookie_ = early.sessionCookie();
    QVERIFY(!expiredCookie_.isEmpty());
}

void TestServiceAuth::cleanupTestCase()
{
    QVERIFY(service_.stop());
    QVERIFY(expiringService_.stop());
}

// One row per route that must refuse a caller without a session. A route added to the service
// needs its line here to be covered. The ids and names in the paths need not exist, because the
// session check has to answer before any lookup does.
void TestServiceAuth::routesNeedSession_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    const QList<QPair<QString, QString>> routes{
        {"GET", "/api/me"},
        {"POST", "/api/auth/logout"},
        {"POST", "/api/profile/update"},
        {"GET", "/api/users/search?q=al"},
        {"POST", "/api/profile/avatar/upload"},
        {"GET", "/api/users/alice/avatar"},
        {"POST", "/api/chat/device-key"},
        {"GET", "/api/chat/device-keys/me"},
        {"DELETE", "/api/chat/device-key/laptop"},
        {"GET", "/api/chat/public-key/alice"},
        {"POST", "/api/chat/send"},
        {"GET", "/api/chat/history/alice"},
        {"GET", "/api/chat/conversations"},
        {"GET", "/api/groups"},
        {"POST", "/api/groups"},
        {"GET", "/api/groups/0123456789abcdef0123456789abcdef"},
        {"POST", "/api/groups/0123456789abcdef0123456789abcdef/icon"},
        {"GET", "/api/groups/0123456789abcdef0123456789abcdef/icon"},
    };
    for (const auto& [method, path] : routes)
        QTest::newRow(qPrintable(method + QLatin1Char(' ') + path)) << method << path;
}

// Runs four cookie cases per route, so the 18 rows make 72 requests. The expired cookie goes to
// the service that issued it; sent to the other one it would merely be unknown and would test the
// second case again.
void TestServiceAuth::routesNeedSession()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    struct Case
    {
        const char* name;
        ServiceProcess* service;
        QByteArray cookie;
    };
    const Case cases[] = {
        {"no cookie", &service_, {}},
        {"unknown cookie", &service_, QByteArrayLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")},
        {"revoked cookie", &service_, revokedCookie_},
        {"expired cookie", &expiringService_, expiredCookie_},
    };
    for (const Case& c : cases) {
        ServiceClient client(c.service->baseUrl());
        if (!c.cookie.isEmpty())
            client.setSessionCookie(c.cookie);
        // Anything that is neither GET nor DELETE is posted with an empty JSON object. That body
        // lacks what a route such as /api/chat/send requires, so a 401 instead of a 400 also shows
        // that the session is checked before the body.
        const HttpReply reply = method == QLatin1String("GET")      ? client.get(path)
                                : method == QLatin1String("DELETE") ? client.deleteResource(path)
                                                                    : client.postJson(path, QJsonObject{});
        QVERIFY2(reply.status == 401, qPrintable(QString::fromLatin1(c.name) + QLatin1Char(' ') + reply.describe()));
        QVERIFY2(!reply.message().isEmpty(), c.name);
    }
}

// The columns are QJsonValue and not QString so that a row can send a number, or leave the member
// out with Undefined. storedName matters for the 201 rows alone. The length limits are tested from
// both sides: 3 and 32 characters pass, 2 and 33 fail.
void TestServiceAuth::registerRules_data()
{
    QTest::addColumn<QJsonValue>("username");
    QTest::addColumn<QJsonValue>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("storedName");
    QTest::newRow("trimmed and lower-cased")
        << QJsonValue(" Dave.B_1-x ") << QJsonValue("password") << 201 << "dave.b_1-x";
    QTest::newRow("three characters") << QJsonValue("abc") << QJsonValue("password") << 201 << "abc";
    QTest::newRow("32 characters") << QJsonValue(QString(32, QLatin1Char('z'))) << QJsonValue("password") << 201
                                   << QString(32, QLatin1Char('z'));
    // Relies on initTestCase() having registered alice on this service. The 409 shows that names
    // are compared after lower-casing, since the spelling ALICE itself was not registered before.
    QTest::newRow("taken, other case") << QJsonValue("ALICE") << QJsonValue("password") << 409 << "";
    QTest::newRow("two characters") << QJsonValue("ab") << QJsonValue("password") << 400 << "";
    QTest::newRow("33 characters") << QJsonValue(QString(33, QLatin1Char('y'))) << QJsonValue("password") << 400 << "";
    QTest::newRow("inner space") << QJsonValue("bo b") << QJsonValue("password") << 400 << "";
    QTest::newRow("non-ASCII letter") << QJsonValue(QString::fromUtf8("émile")) << QJsonValue("password") << 400 << "";
    QTest::newRow("slash") << QJsonValue("a/b/c") << QJsonValue("password") << 400 << "";
    QTest::newRow("blank") << QJsonValue("   ") << QJsonValue("password") << 400 << "";
    QTest::newRow("seven-character password") << QJsonValue("erin") << QJsonValue("1234567") << 400 << "";
    QTest::newRow("number as name") << QJsonValue(12345) << QJsonValue("password") << 400 << "";
    QTest::newRow("password missing") << QJsonValue(QJsonValue::Undefined) << QJsonValue("password") << 400 << "";
    QTest::newRow("password not text") << QJsonValue("frank") << QJsonValue(12345678) << 400 << "";
}

// For an accepted row it follows the name through registration, sign-in and /api/me. For "
// Dave.B_1-x " the answer must say "dave.b_1-x", the sign-in with the raw spelling must work, and
// /api/me must again give "dave.b_1-x".
void TestServiceAuth::registerRules()
{
    QFETCH(QJsonValue, username);
    QFETCH(QJsonValue, password);
    QFETCH(int, status);
    QFETCH(QString, storedName);
    QJsonObject body{{QStringLiteral("password"), password}};
    if (!username.isUndefined())
        body.insert(QStringLiteral("username"), username);
    ServiceClient client(service_.baseUrl());
    const HttpReply reply = client.postJson(QStringLiteral("/api/auth/register"), body);
    QVERIFY2(reply.status == status, reply.describe());
    if (status == 201) {
        QCOMPARE(reply.object().value(QStringLiteral("username")).toString(), storedName);
        // Registration does not sign in.
        QVERIFY(client.sessionCookie().isEmpty());
        QCOMPARE(client.get(QStringLiteral("/api/me")).status, 401);
        QCOMPARE(client.login(username.toString(), password.toString()).status, 200);
        QCOMPARE(client.get(QStringLiteral("/api/me")).object().value(QStringLiteral("username")).toString(),
                 storedName);
    } else {
        QVERIFY(!reply.message().isEmpty());
    }
}

// The four refused rows expect the same status and text, whether the password is wrong or the name
// is unknown or too short to exist. The answer thus does not tell a caller which names have
// accounts. Two of these rows count as failures for alice, well below the ten that lock a name.
void TestServiceAuth::loginRules_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("right password") << "alice" << ServiceClient::kPassword << 200 << "";
    QTest::newRow("name with spaces and capitals") << "  ALIce " << ServiceClient::kPassword << 200 << "";
    QTest::newRow("wrong password") << "alice"
                                    << "wrong password" << 401 << kInvalidLogin;
    QTest::newRow("password in other case") << "alice" << ServiceClient::kPassword.toUpper() << 401 << kInvalidLogin;
    QTest::newRow("unknown name") << "nobody" << ServiceClient::kPassword << 401 << kInvalidLogin;
    QTest::newRow("name that cannot exist") << "x" << ServiceClient::kPassword << 401 << kInvalidLogin;
}

// A good sign-in must report the stored spelling, so "  ALIce " comes back as "alice", and its
// cookie must open /api/me. A refused one must leave the cookie jar empty.
void TestServiceAuth::loginRules()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, message);
    ServiceClient client(service_.baseUrl());
    const HttpReply reply = client.login(username, password);
    QVERIFY2(reply.status == status, reply.describe());
    if (status == 200) {
        QCOMPARE(reply.object().value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
        QCOMPARE(client.get(QStringLiteral("/api/me")).status, 200);
    } else {
        QCOMPARE(reply.message(), message);
        QVERIFY(client.sessionCookie().isEmpty());
    }
}

void TestServiceAuth::sessionCookie_data()
{
    QTest::addColumn<bool>("rememberMe");
    QTest::newRow("browser session") << false;
    QTest::newRow("remembered for 30 days") << true;
}

// Reads the raw Set-Cookie header because the attributes are lost once the cookie is in the jar.
// The header is split at "; ", which puts name=value at index 0, and the token is what follows the
// first "=".
void TestServiceAuth::sessionCookie()
{
    QFETCH(bool, rememberMe);
    ServiceClient client(service_.baseUrl());
    const HttpReply reply = client.login(QStringLiteral("alice"), ServiceClient::kPassword, rememberMe);
    QCOMPARE(reply.status, 200);
    const QByteArray header = reply.header("Set-Cookie");
    const QStringList attributes = QString::fromLatin1(header).split(QStringLiteral("; "));
    const QString token = attributes.value(0).section(QLatin1Char('='), 1);
    // 32 random bytes in Base64url without padding.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(token).hasMatch(), header.constData());
    QVERIFY(attributes.startsWith(QStringLiteral("kestrune_session=") + token));
    QVERIFY(attributes.contains(QStringLiteral("HttpOnly")));
    QVERIFY(attributes.contains(QStringLiteral("SameSite=Strict")));
    QVERIFY(attributes.contains(QStringLiteral("Path=/")));
    QVERIFY2(!attributes.contains(QStringLiteral("Secure")), "plain HTTP on loopback");
    // Max-Age must be there exactly when the session is to be remembered: 30 days × 86400 seconds
    // = 2592000. Without it the browser drops the cookie when it closes.
    QCOMPARE(attributes.contains(QStringLiteral("Max-Age=2592000")), rememberMe);
    QVERIFY(!header.contains("Expires"));
}

// Opens two sessions of one account and logs out the first.
void TestServiceAuth::logoutRevokes()
{
    ServiceClient client(service_.baseUrl());
    QCOMPARE(client.login(QStringLiteral("alice")).status, 200);
    const QByteArray cookie = client.sessionCookie();
    ServiceClient other(service_.baseUrl());
    QCOMPARE(other.login(QStringLiteral("alice")).status, 200);

    QCOMPARE(client.get(QStringLiteral("/api/me")).status, 200);
    QCOMPARE(client.post(QStringLiteral("/api/auth/logout"), QByteArray()).status, 200);
    // The old value is put back into the jar so that the 401 comes from the service having ended
    // the session, and not from the client having no cookie to send.
    client.setSessionCookie(cookie);
    QCOMPARE(client.get(QStringLiteral("/api/me")).status, 401);
    // Only that session ends; the same user's other session goes on.
    QCOMPARE(other.get(QStringLiteral("/api/me")).status, 200);
}

// Ten failures are answered with 401 and the eleventh try with 429. The account is registered here
// and not shared, because its name stays locked for this address afterwards.
void TestServiceAuth::repeatedFailuresAreThrottled()
{
    ServiceClient client(service_.baseUrl());
    QCOMPARE(client.registerUser(QStringLiteral("grace")).status, 201);
    for (int attempt = 1; attempt <= 10; ++attempt) {
        const HttpReply reply = client.login(QStringLiteral("grace"), QStringLiteral("not her password"));
        QVERIFY2(reply.status == 401, qPrintable(QStringLiteral("attempt %1: ").arg(attempt) + reply.describe()));
    }
    // The lock is per address and name and holds even for the right password...
    const HttpReply blocked = client.login(QStringLiteral(" GRACE "));
    QVERIFY2(blocked.status == 429, blocked.describe());
    QVERIFY(!blocked.message().isEmpty());
    // toInt() gives 0 for a missing or non-numeric header, so this one check covers presence,
    // format and a positive wait.
    QVERIFY(blocked.header("Retry-After").toInt() > 0);
    // ...while other names sign in as before.
    QCOMPARE(client.login(QStringLiteral("alice")).status, 200);
    // Unknown names are counted too.
    for (int attempt = 1; attempt <= 10; ++attempt)
        QCOMPARE(client.login(QStringLiteral("ghost"), QStringLiteral("whatever1")).status, 401);
    QCOMPARE(client.login(QStringLiteral("ghost"), QStringLiteral("whatever1")).status, 429);
}

namespace {

// A sign-in from another loopback address than the tests' usual 127.0.0.1.
HttpReply loginFrom(const ServiceProcess& service, const QString& address, const QString& name, const QString& password)
{
    return postFromAddress(service.baseUrl(), address, QStringLiteral("/api/auth/login"),
                           {{"username", name}, {"password", password}});
}

} // namespace

void TestServiceAuth::strangerCannotLockOutTheOwner()
{
    ServiceClient owner(service_.baseUrl());
    QCOMPARE(owner.registerUser(QStringLiteral("bob")).status, 201);
    const QString stranger = QStringLiteral("127.0.0.2");
    for (int attempt = 1; attempt <= 10; ++attempt) {
        const HttpReply reply = loginFrom(service_, stranger, QStringLiteral("bob"), QStringLiteral("guess"));
        QVERIFY2(reply.status == 401, qPrintable(QStringLiteral("attempt %1: ").arg(attempt) + reply.describe()));
    }
    const HttpReply refused = loginFrom(service_, stranger, QStringLiteral("bob"), ServiceClient::kPassword);
    QVERIFY2(refused.status == 429, refused.describe());
    QVERIFY(refused.header("Retry-After").toInt() > 0);
    // Bob, from his own address, signs in with his password.
    const HttpReply own = owner.login(QStringLiteral("bob"));
    QVERIFY2(own.status == 200, own.describe());
}

// Uses a fresh name per try, spray1, spray2 and so on, so the limit per address and name cannot be
// reached and only a count per address can refuse. It has its own source address because that
// address stays blocked for the tests that follow.
void TestServiceAuth::manyNamesFromOneAddressAreThrottled()
{
    const QString sprayer = QStringLiteral("127.0.0.3");
    int firstRefused = 0;
    HttpReply refused;
    for (int i = 1; i <= 60; ++i) {
        const HttpReply reply =
            loginFrom(service_, sprayer, QStringLiteral("spray%1").arg(i), QStringLiteral("Summer2026!"));
        if (reply.status == 429) {
            firstRefused = i;
            refused = reply;
            break;
        }
        QVERIFY2(reply.status == 401, qPrintable(QStringLiteral("name %1: ").arg(i) + reply.describe()));
    }
    // Each name failed once only; the address's count across names stopped it.
    QVERIFY2(firstRefused > 10 && firstRefused <= 60, qPrintable(QString::number(firstRefused)));
    QCOMPARE(refused.message(), QStringLiteral("Too many failed sign-in attempts. Try again later."));
    QVERIFY(refused.header("Retry-After").toInt() > 0);
    // From there on even a real account's right password waits, from that address only.
    QCOMPARE(loginFrom(service_, sprayer, QStringLiteral("alice"), ServiceClient::kPassword).status, 429);
    QCOMPARE(loginFrom(service_, QStringLiteral("127.0.0.4"), QStringLiteral("alice"), ServiceClient::kPassword).status,
             200);
}

// Uses strings that are easy to find and unlikely to occur by chance, sends them through several
// routes, then searches the database files and the log for them. The bio text is looked for in the
// log alone, since storing it is the purpose of the profile route.
void TestServiceAuth::secretsStayOutOfStorageAndLog()
{
    const QString password = QStringLiteral("unmistakable-password-42");
    ServiceClient client(service_.baseUrl());
    QCOMPARE(client.registerUser(QStringLiteral("heidi"), password).status, 201);
    QCOMPARE(client.login(QStringLiteral("heidi"), password).status, 200);
    const QByteArray token = client.sessionCookie();
    QCOMPARE(client.postJson(QStringLiteral("/api/profile/update"), {{"bio", "secret-bio-text"}}).status, 200);
    QCOMPARE(client.get(QStringLiteral("/api/users/search?q=hei")).status, 200);
    // Who talks to whom stays out of the log: routes by their templates.
    QCOMPARE(client.get(QStringLiteral("/api/chat/history/mallory-the-peer")).status, 404);
    QCOMPARE(client.get(QStringLiteral("/api/users/mallory-the-peer/avatar")).status, 404);

    // The stored bytes are looked at in the SQLite file; the same code writes both backends.
    if (!ServiceProcess::usesPostgres()) {
        // SQLite in write-ahead mode keeps recent commits in the "-wal" file until a checkpoint
        // moves them, so the main file alone could lack what was just written. The check for empty
        // bytes matters because a file that could not be read would pass the two checks after it.
        const QByteArray stored = fileBytes(service_.databasePath()) + fileBytes(service_.databasePath() + "-wal");
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(password.toUtf8()));
        QVERIFY(!stored.contains(token));
    }
    // A request's log line is written just after its answer: wait for the last one.
    QTRY_VERIFY(service_.log().contains("GET /api/users/{param}/avatar 404 "));
    const QByteArray log = service_.log();
    QVERIFY(log.contains("GET /api/users/search 200 ")); // the query is left out
    QVERIFY(log.contains("POST /api/auth/login 200 "));
    QVERIFY(!log.contains("q=hei"));
    QVERIFY(!log.contains(password.toUtf8()));
    QVERIFY(!log.contains(token));
    QVERIFY(!log.contains("secret-bio-text"));
    QVERIFY(log.contains("GET /api/chat/history/{param} 404 "));
    QVERIFY(log.contains("GET /api/users/{param}/avatar 404 "));
    QVERIFY(!log.contains("mallory-the-peer"));
}

QTEST_GUILESS_MAIN(TestServiceAuth)
#include "test_service_auth.moc"
