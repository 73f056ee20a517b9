// Two service processes on one PostgreSQL database: whatever one stores or
// counts, the other sees; one dying loses nothing acknowledged; a database
// that goes away gives 503 answers until it is back. Skipped without a test
// server (KESTRUNE_TEST_POSTGRES_URL, set by ./dev test).
#include "devsupport/rawhttp.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QtTest>

#include <libpq-fe.h>

#include <csignal>
#include <memory>
#include <set>

namespace {

constexpr int kLoadUsers = 8;
// With eight users this makes 320 sends, and the first process is killed when 160 of them have
// finished.
constexpr int kSendsPerUser = 40;
constexpr int kLoadTimeoutMs = 60000;
// Bounds the wait for an event or for the end of a channel; a test that passes takes as long as
// the event does.
constexpr int kEventWaitMs = 5000;

// A signature and 2000 bytes of a repeating pattern, the same on each call, so a picture can be
// compared with a second call. The pattern runs through 0 to 250 and so holds zero bytes and bytes
// above 127: storage that treated the picture as text would change it.
QByteArray png()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 2000; ++i)
        bytes += static_cast<char>(i % 251);
    return bytes;
}

// One statement on the test server's maintenance database, as its owner.
bool adminExec(const QByteArray& sql)
{
    // The connection goes to the maintenance database, not to the one under test, so it still
    // works while that one refuses connections. When connecting fails, PQexec gives a null result,
    // which libpq reports as a fatal error, so this case ends in the warning too.
    PGconn* conn = PQconnectdb(qgetenv("KESTRUNE_TEST_POSTGRES_URL").constData());
    PGresult* result = PQexec(conn, sql.constData());
    // A command such as ALTER DATABASE ends with the first status, a SELECT with the second, even
    // if it returns no rows.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!ok)
        qWarning("%s", PQerrorMessage(conn));
    PQclear(result);
    // Needed after a failed connection as well, since PQconnectdb hands out an object to free in
    // that case too.
    PQfinish(conn);
    return ok;
}

// The path of the URL is the database name behind a slash: "/example" gives "example".
QByteArray databaseName(const QString& url) { return QUrl(url).path().mid(1).toUtf8(); }

} // namespace

// QtTest calls init() before and cleanup() after each test and each row of a table, so no test
// sees the users, counters or messages of another. The two processes know nothing of each other
// but the database URL they share.
class TestServiceShared : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messagesAndSessionsAreShared();
    void eventsWakeTheOtherProcess();
    void failedSignInsAreCountedAcrossProcesses();
    void picturesAreServedByEither();
    void nothingAcknowledgedIsLostWhenOneDies();
    void lostDatabaseGives503UntilItReturns();
    void badDatabaseStopsTheStart_data();
    void badDatabaseStopsTheStart();

private:
    std::unique_ptr<ServiceProcess> first_;
    std::unique_ptr<ServiceProcess> second_;
};

// A check that fails in here keeps QtTest from running the test itself, so the tests can rely on
// both processes being up.
void TestServiceShared::init()
{
    QString error;
    const QString url = ServiceProcess::createTestDatabase(&error);
    QVERIFY2(!url.isEmpty(), qPrintable(error));
    first_ = std::make_unique<ServiceProcess>();
    second_ = std::make_unique<ServiceProcess>();
    for (ServiceProcess* service : {first_.get(), second_.get()}) {
        service->setDatabaseUrl(url);
        // The load test sends 40 messages per user in one go, and a send refused for its rate
        // would never be acknowledged. The value leaves ample room for that.
        service->setExtraArguments({QStringLiteral("--test-send-burst"), QStringLiteral("100000")});
        QVERIFY2(service->start(), qPrintable(service->errorString()));
    }
}

// Runs after failed tests too. Resetting an empty pointer does nothing, so an init() that ended
// early needs no special case.
void TestServiceShared::cleanup()
{
    first_.reset();
    second_.reset();
}

void TestServiceShared::messagesAndSessionsAreShared()
{
    ServiceClient alice(first_->baseUrl());
    ServiceClient bob(second_->baseUrl());
    QVERIFY(alice.signUpAndIn(QStringLiteral("alice")));
    QVERIFY(bob.signUpAndIn(QStringLiteral("bob")));

    const HttpReply sent = alice.postJson(QStringLiteral("/api/chat/send"), plainBody("bob", "through the first"));
    QVERIFY2(sent.status == 201, sent.describe());
    // Read through the other process right after the 201, without waiting: an acknowledged message
    // must already be visible there.
    const QJsonArray history = bob.get(QStringLiteral("/api/chat/history/alice")).array();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("through the first"));

    // Alice's session, made on the first, is good on the second; a logout there ends it on both.
    alice.setBaseUrl(second_->baseUrl());
    // Kept before the logout so that the old token can be presented again afterwards. A client
    // that had merely dropped its cookie would get 401 whatever the service did.
    const QByteArray token = alice.sessionCookie();
    QCOMPARE(alice.get(QStringLiteral("/api/me")).object().value(QStringLiteral("username")).toString(),
             QStringLiteral("alice"));
    QCOMPARE(alice.post(QStringLiteral("/api/auth/logout"), QByteArray()).status, 200);
    // Asks the process that made the session. It must notice the logout done by the other one
    // instead of trusting something it remembers.
    ServiceClient stale(first_->baseUrl());
    stale.setSessionCookie(token);
    QCOMPARE(stale.get(QStringLiteral("/api/me")).status, 401);
}

// Bob's channel is held by the second process; alice's send goes through the first.
void TestServiceShared::eventsWakeTheOtherProcess()
{
    ServiceClient alice(first_->baseUrl());
    ServiceClient bob(second_->baseUrl());
    QVERIFY(alice.signUpAndIn(QStringLiteral("alice")));
    QVERIFY(bob.signUpAndIn(QStringLiteral("bob")));
    // A raw connection, because the answer to this request stays open and events arrive piece by
    // piece.
    RawConnection channel;
    QVERIFY(channel.open(second_->baseUrl().port()));
    QVERIFY(channel.send(rawGet("/api/events", "kestrune_session=" + bob.sessionCookie().toStdString())));
    // Reads until the text has been seen, the connection ends or five seconds have passed. The
    // search covers everything pending, so an event split over two reads is still found. It is
    // repeated after the loop because the last read may have brought the text.
    const auto arrived = [&channel](const std::string& text) {
        QElapsedTimer timer;
        timer.start();
        while (channel.pending().find(text) == std::string::npos && timer.elapsed() < kEventWaitMs) {
            if (!channel.pump())
                break;
            QThread::msleep(2);
        }
        return channel.pending().find(text) != std::string::npos;
    };
    // The send must wait for this: only then is the channel known to be listening, and an event
    // for an earlier message might not reach it.
    QVERIFY(arrived("\"kind\":\"ready\""));
    const HttpReply sent = alice.postJson(QStringLiteral("/api/chat/send"), plainBody("bob", "across"));
    QVERIFY2(sent.status == 201, sent.describe());
    const std::string id = sent.object().value(QStringLiteral("id")).toString().toStdString();
    // The event carries the id of the message just sent, so it cannot be mistaken for one about
    // something else.
    QVERIFY(arrived(R"({"kind":"messages","peer":"alice","upTo":")" + id + "\"}"));
    // Bob signs out through the first process: his channel on the second ends at once.
    bob.setBaseUrl(first_->baseUrl());
    QCOMPARE(bob.post(QStringLiteral("/api/auth/logout"), QByteArray()).status, 200);
    QVERIFY(channel.waitClosed(kEventWaitMs));
}

void TestServiceShared::failedSignInsAreCountedAcrossProcesses()
{
    ServiceClient client(first_->baseUrl());
    QCOMPARE(client.registerUser(QStringLiteral("grace")).status, 201);
    for (int attempt = 1; attempt <= 10; ++attempt) {
        // Odd attempts go to the first process and even ones to the second, five each. Neither has
        // seen ten failures by itself, so a count kept in one process would not lead to the lock
        // below.
        client.setBaseUrl(attempt % 2 ? first_->baseUrl() : second_->baseUrl());
        const HttpReply reply = client.login(QStringLiteral("grace"), QStringLiteral("not her password"));
        QVERIFY2(reply.status == 401, qPrintable(QStringLiteral("attempt %1: ").arg(attempt) + reply.describe()));
    }
    for (ServiceProcess* service : {first_.get(), second_.get()}) {
        client.setBaseUrl(service->baseUrl());
        // The right password this time: the lock comes before the password counts for anything,
        // and it holds in both processes.
        const HttpReply blocked = client.login(QStringLiteral("grace"));
        QVERIFY2(blocked.status == 429, blocked.describe());
        QVERIFY(blocked.header("Retry-After").toInt() > 0);
    }
}

void TestServiceShared::picturesAreServedByEither()
{
    ServiceClient alice(first_->baseUrl());
    QVERIFY(alice.signUpAndIn(QStringLiteral("alice")));
    const HttpReply uploaded =
        alice.postMultipart(QStringLiteral("/api/profile/avatar/upload"), "avatar", "me.png", "image/png", png());
    QVERIFY2(uploaded.status == 200, uploaded.describe());
    alice.setBaseUrl(second_->baseUrl());
    const HttpReply served = alice.get(QStringLiteral("/api/users/alice/avatar"));
    QVERIFY2(served.status == 200, served.describe());
    // Compared byte by byte, so a picture that was cut short or converted on its way through the
    // database would fail.
    QCOMPARE(served.body, png());
    QCOMPARE(served.header("Content-Type"), QByteArray("image/png"));
}

void TestServiceShared::nothingAcknowledgedIsLostWhenOneDies()
{
    // The two lists run in parallel: the cookie at a position belongs to the name at the same
    // position.
    QStringList names;
    QList<QByteArray> cookies;
    for (int i = 0; i < kLoadUsers; ++i) {
        ServiceClient client(i % 2 ? second_->baseUrl() : first_->baseUrl());
        names << QStringLiteral("load%1").arg(i);
        QVERIFY(client.signUpAndIn(names.last()));
        cookies << client.sessionCookie();
    }

    // Every user sends to the next one, alternating processes, all at once; the
    // first process is killed halfway through.
    QNetworkAccessManager manager;
    std::set<QString> acknowledged;
    int finished = 0;
    int total = 0;
    bool killed = false;
    for (int round = 0; round < kSendsPerUser; ++round) {
        for (int i = 0; i < kLoadUsers; ++i) {
            // Each user changes process from round to round: user 0 starts on the first, user 1 on
            // the second, and in the next round they swap. So both processes handle sends from
            // each user.
            const ServiceProcess& target = (round + i) % 2 ? *second_ : *first_;
            QNetworkRequest request(target.url(QStringLiteral("/api/chat/send")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            request.setRawHeader("Cookie", "kestrune_session=" + cookies[i]);
            // The modulo closes the ring: user 7 sends to user 0.
            const QJsonObject body = plainBody(names[(i + 1) % kLoadUsers], QStringLiteral("m%1-%2").arg(i).arg(round));
            QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
            ++total;
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                // A send cut off by the kill has no status, which reads as 0 and is not
                // acknowledged. It still counts as finished, or the wait below would never end.
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 201) {
                    const QString id =
                        QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("id")).toString();
                    acknowledged.insert(id);
                }
                ++finished;
                // True once, at the 160th reply. SIGKILL leaves the process no chance to tidy up,
                // so what it acknowledged must already have been committed.
                if (!killed && finished == total / 2 && total == kLoadUsers * kSendsPerUser) {
                    killed = true;
                    ::kill(static_cast<pid_t>(first_->processId()), SIGKILL);
                }
                reply->deleteLater();
            });
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished, total, kLoadTimeoutMs);
    QVERIFY(killed);
    QVERIFY(!acknowledged.empty());

    // Read through the survivor: every acknowledged message is there exactly once.
    std::multiset<QString> stored;
    for (int i = 0; i < kLoadUsers; ++i) {
        ServiceClient reader(second_->baseUrl());
        reader.setSessionCookie(cookies[i]);
        const HttpReply history = reader.get(QStringLiteral("/api/chat/history/") + names[(i + 1) % kLoadUsers]);
        QVERIFY2(history.status == 200, history.describe());
        for (const QJsonValue& item : history.array()) {
            const QJsonObject message = item.toObject();
            // A history can hold messages from both sides. Taking the reader's own sends alone
            // means that a message is collected from one history and not counted again from the
            // recipient's.
            if (message.value(QStringLiteral("from")).toString() == names[i])
                stored.insert(message.value(QStringLiteral("id")).toString());
        }
    }
    for (const QString& id : acknowledged)
        QVERIFY2(stored.count(id) == 1,
                 qPrintable(QStringLiteral("message %1 stored %2 times").arg(id).arg(stored.count(id))));
    // The sizes differ as soon as any id occurs twice, which also covers messages that were stored
    // but never acknowledged.
    QCOMPARE(std::set<QString>(stored.begin(), stored.end()).size(), stored.size());

    ServiceClient after(second_->baseUrl());
    after.setSessionCookie(cookies[0]);
    QCOMPARE(after.postJson(QStringLiteral("/api/chat/send"), plainBody(names[1], "still serving")).status, 201);
}

void TestServiceShared::lostDatabaseGives503UntilItReturns()
{
    ServiceClient alice(first_->baseUrl());
    QVERIFY(alice.signUpAndIn(QStringLiteral("alice")));
    QCOMPARE(alice.get(QStringLiteral("/readyz")).status, 200);
    // Goes unquoted into the ALTER statements, where PostgreSQL folds names to lower case, but as
    // an exact text into the SELECT. It therefore has to be a plain lower-case name.
    const QByteArray name = databaseName(first_->databaseUrl());
    // The database "goes away": its connections are cut and new ones refused.
    QVERIFY(adminExec("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false"));
    // Second on purpose: new connections are refused by now, so the service cannot reconnect
    // between the two statements.
    QVERIFY(adminExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'"));
    // Alice's session is valid but cannot be looked up. The answer must be 503 and not 401, which
    // would tell her client that she is signed out.
    for (const QString& path : {QStringLiteral("/api/me"), QStringLiteral("/api/chat/conversations")}) {
        const HttpReply reply = alice.get(path);
        QVERIFY2(reply.status == 503, reply.describe());
        QVERIFY(!reply.message().isEmpty());
    }
    const HttpReply login = alice.login(QStringLiteral("alice"));
    QVERIFY2(login.status == 503, login.describe());
    // Not ready, while still alive: a load balancer sends its clients elsewhere.
    const HttpReply ready = alice.get(QStringLiteral("/readyz"));
    QVERIFY2(ready.status == 503 && !ready.message().isEmpty(), ready.describe());
    QCOMPARE(alice.get(QStringLiteral("/healthz")).status, 200);
    QVERIFY(first_->isRunning());

    QVERIFY(adminExec("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true"));
    // Asks again until the service has a connection once more, for up to ten seconds. It is the
    // same process and the same session: neither a restart nor a new sign-in is needed.
    QTRY_COMPARE_WITH_TIMEOUT(alice.get(QStringLiteral("/api/me")).status, 200, 10000);
    QCOMPARE(alice.get(QStringLiteral("/readyz")).status, 200);
}

void TestServiceShared::badDatabaseStopsTheStart_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a postgresql URL") << "mysql://db/kestrune"
                                          << "--database expects a postgresql:// URL";
    QTest::newRow("nobody listens") << "postgresql://127.0.0.1:1/kestrune?connect_timeout=2"
                                    << "cannot use the PostgreSQL database";
    // The empty URL stands for the test server with a database name that does not exist. It
    // depends on the environment, so the test builds it.
    QTest::newRow("no such database") << QString() << "cannot use the PostgreSQL database";
}

void TestServiceShared::badDatabaseStopsTheStart()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    if (url.isEmpty()) {
        // Only the path is replaced, so host, user and password stay those of the test server and
        // the missing database is the one thing wrong. Full encoding keeps special characters in
        // the password valid on the command line.
        QUrl server(qEnvironmentVariable("KESTRUNE_TEST_POSTGRES_URL"));
        server.setPath(QStringLiteral("/kestrune_no_such_database"));
        url = server.toString(QUrl::FullyEncoded);
    }
    // Started directly, since the start is meant to fail and the test needs the exit code and the
    // error output.
    QProcess process;
    process.start(ServiceProcess::executablePath(),
                  {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--database"), url});
    // False while the process is still running, so a service that went on without its database
    // fails here instead of at the exit code.
    QVERIFY(process.waitForFinished(20000));
    QVERIFY(process.exitCode() != 0);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(said.contains(expected), qPrintable(said));
}

// The QCoreApplication made here also provides the event loop in which the network replies of the
// load test are delivered.
QTEST_GUILESS_MAIN(TestServiceShared)
#include "test_service_shared.moc"
