// The service as operators run it: a stop under load that loses nothing, the
// probes and the metrics listener, clients behind a trusted proxy, and the
// HTTP details (HEAD, Expect: 100-continue, the idle and connection caps).
#include "devsupport/rawhttp.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each sender is a thread with one connection of its own that waits for an answer before it sends
// again, so at most 32 sends are in flight when the signal arrives.
constexpr int kSenders = 32;
// The signal is sent only after this many answers, so the load is well under way by then: 300 over
// 32 senders is about nine sends each.
constexpr int kAcknowledgedBeforeStop = 300;
// Only catches a hang: the stop itself takes well under 2 s.
constexpr int kStopWaitMs = 15000;
// A picture near the upload limit, and a receive window far smaller.
constexpr int kLargePicture = 4 * 1024 * 1024;
// The picture is about 1024 times this size, so most of the answer stays on the service's side
// while nobody reads.
constexpr int kSmallWindow = 4096;
// Upper bound for one answer or one expected close. A test that waits for either fails after this
// long instead of hanging.
constexpr int kAnswerMs = 5000;
constexpr int kPairLimit = 10; // failed sign-ins for one name from one address before a lock
// Has to match the service's own limit per client address: the test fills exactly this many places
// and expects the next request to be refused.
constexpr int kPerAddressCap = 256;
// The senders share alice's one session and count any answer but 201 as a failure, so the burst
// allowance must lie beyond what they can send in a run. It is text because it goes on the command
// line.
const QString kUnlimitedSends = QStringLiteral("100000000");

// Pastes the text into the JSON without escaping, so it must hold no quote, backslash or control
// character. The recipient is fixed, so bob has to be registered first.
std::string sendBody(const std::string& text)
{
    return R"({"to":"bob","text":")" + text
           + R"(","iv":"","encryptedKey":"","senderEncryptedKey":"","encrypted":false})";
}

// Name and password go in unescaped too, so the same limits on characters hold as for sendBody.
std::string loginBody(const std::string& name, const std::string& password)
{
    return R"({"username":")" + name + R"(","password":")" + password + R"("})";
}

// Puts the header right behind the request line: the first CRLF ends that line, and two characters
// further on the first header begins. The header is given without its line end. The request must
// contain a CRLF, or the position wraps round to 1 and the header lands inside the method name.
std::string withHeader(std::string request, const std::string& header)
{
    request.insert(request.find("\r\n") + 2, header + "\r\n");
    return request;
}

// Lines of the service's log that name a path.
int logLinesFor(const ServiceProcess& service, const QByteArray& path)
{
    // The spaces on both sides make the path match as a whole field: a search for /api/me does not
    // count a line for /api/messages. The log is read once, so a caller that expects a line still
    // to come has to repeat the call.
    int count = 0;
    for (const QByteArray& line : service.log().split('\n'))
        count += line.contains(" " + path + " ") ? 1 : 0;
    return count;
}

// With "--metrics-listen 0" the port is known only from the line the service logs about it. Gives
// 0 when there is no such line, so callers check for more than 0 before they connect.
int metricsPortOf(const ServiceProcess& service)
{
    const QRegularExpression line(QStringLiteral("metrics on http://127\\.0\\.0\\.1:([0-9]+)/metrics"));
    const auto match = line.match(QString::fromUtf8(service.log()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the one named before the suffix. Tests that need special arguments, or
// that stop the service or read its counters, start a process of their own; the two table tests
// share one, because a start per row would be slow and their rows leave nothing behind that
// disturbs the others.
class TestServiceServing : public QObject
{
    Q_OBJECT

private slots:
    void stopUnderLoadLosesNothing();
    void logsFullPathsWhenAsked();
    void halfSentBodyDoesNotHoldTheStop();
    void secondSignalStopsAtOnce();
    void probesAnswerWithoutSessionOrLog();
    void headAnswersLikeGet_data();
    void headAnswersLikeGet();
    void expectContinue_data();
    void expectContinue();
    void idleConnectionsAreClosed();
    void connectionCapRefusesTheNext();
    void metricsOnTheirOwnListener();
    void trustedProxyNamesTheClient();
    void proxiedClientsHaveTheirOwnConnectionCap();

    void cleanupTestCase();

private:
    // A started service with alice signed in and bob registered; alice's cookie header.
    std::string startWithAlice(ServiceProcess& service, const QStringList& arguments = {});
    // One such service for the table tests, started on first use.
    bool startShared();

    ServiceProcess shared_;
    // The complete "name=value" text for a Cookie header, not just the token.
    std::string sharedCookie_;
};

// Makes the shared service ready for a row. The first call starts it, signs alice in and stores
// one message to bob; later calls find it running and return at once, so the rows work on the same
// account and history.
bool TestServiceServing::startShared()
{
    if (shared_.isRunning())
        return true;
    sharedCookie_ = startWithAlice(shared_);
    ServiceClient alice(shared_.baseUrl());
    // The client wants the bare token, so the 17 characters of "kestrune_session=" are cut off.
    // From an empty string mid() gives an empty one, which the check below then reports.
    alice.setSessionCookie(QByteArray::fromStdString(sharedCookie_).mid(QByteArray("kestrune_session=").size()));
    // The message gives the history row an entry to return. Without a cookie the send is not even
    // tried.
    return !sharedCookie_.empty()
           && alice.postJson(QStringLiteral("/api/chat/send"), plainBody(QStringLiteral("bob"), "hej")).status == 201;
}

// Runs once after the last test. When only other tests were selected the shared service was never
// started and there is nothing to stop. The stop itself is checked, so an unclean end after the
// table tests is a failure too.
void TestServiceServing::cleanupTestCase()
{
    if (shared_.isRunning())
        QVERIFY(shared_.stop());
}

// An empty result stands for a failure at any step, because QVERIFY cannot be used in a function
// that returns a value; callers test for it and print the service's error. Bob is registered but
// not signed in, so a test that reads as bob has to log him in. The arguments must be set before
// the start to have an effect.
std::string TestServiceServing::startWithAlice(ServiceProcess& service, const QStringList& arguments)
{
    service.setExtraArguments(arguments);
    if (!service.start())
        return {};
    ServiceClient alice(service.baseUrl());
    if (!alice.signUpAndIn(QStringLiteral("alice")) || alice.registerUser(QStringLiteral("bob")).status != 201)
        return {};
    return "kestrune_session=" + alice.sessionCookie().toStdString();
}

// 32 kept-alive clients send as fast as they can; SIGTERM in the middle. The
// process exits 0, and every send it acknowledged is stored.
void TestServiceServing::stopUnderLoadLosesNothing()
{
    ServiceProcess service;
    const std::string cookie = startWithAlice(service, {QStringLiteral("--test-send-burst"), kUnlimitedSends});
    QVERIFY2(!cookie.empty(), qPrintable(service.errorString()));
    const int port = service.baseUrl().port();

    // Guards the set of ids while the senders run. The two counters are atomic because this thread
    // reads one of them in the waiting loop below.
    std::mutex mutex;
    std::set<QString> acknowledged;
    std::atomic<int> count{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    for (int c = 0; c < kSenders; ++c) {
        // The sender's number is captured by value, since the loop variable moves on while the
        // thread runs; everything else is shared by reference and has to outlive the threads. A
        // QVERIFY in here would merely leave the lambda, so trouble is reported through the
        // failure counter.
        senders.emplace_back([&, c] {
            RawConnection connection;
            if (!connection.open(port))
                return;
            // There is no other end to this loop than the stop: a send that fails, an answer that
            // never comes, or an answer that announces the close.
            for (int n = 0;; ++n) {
                const std::string text = "c" + std::to_string(c) + "-" + std::to_string(n);
                if (!connection.send(rawPost("/api/chat/send", sendBody(text), cookie), kAnswerMs))
                    return;
                const auto answer = connection.readAnswer(kAnswerMs);
                if (!answer)
                    return; // closed by the stop: this send was never acknowledged
                // A refusal during the stop counts as a failure as well: a sender may get its 201
                // or lose the connection, but not an error answer.
                if (answer->status != 201) {
                    ++failed;
                    return;
                }
                const QString id = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
                                       .object()
                                       .value(QStringLiteral("id"))
                                       .toString();
                {
                    // Held for the insertion alone, so the senders do not wait for each other's
                    // network traffic.
                    const std::lock_guard lock(mutex);
                    acknowledged.insert(id);
                }
                // Raised after the id is in the set, so a count of 300 means that 300 ids have
                // been recorded.
                ++count;
                // The service announces that it closes after this answer. The send was still
                // acknowledged and is already recorded, so the sender leaves without trying
                // another.
                if (answer->headers.count("connection") && answer->headers.at("connection") == "close")
                    return;
            }
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(count.load() >= kAcknowledgedBeforeStop, 60000);
    const auto before = Clock::now();
    // Returns when the process has ended or the wait is over. The senders keep going meanwhile,
    // which is what puts the stop under load.
    const bool clean = service.stop(kStopWaitMs);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
    // With the process gone the connections break and each loop ends. After the joins no other
    // thread touches the set, so it is read below without the lock.
    for (std::thread& sender : senders)
        sender.join();
    qInfo("stopped under load of %d senders in %lld ms, exit code %d, %d sends acknowledged", kSenders,
          static_cast<long long>(tookMs), service.exitCode(), count.load());
    QVERIFY2(clean, service.log().right(400).constData());
    QCOMPARE(service.exitCode(), 0);
    QCOMPARE(failed.load(), 0);

    // A new process on the same data directory: what it returns can only come from storage, not
    // from the memory of the one that was stopped.
    QVERIFY2(service.start(service.dataDir()), qPrintable(service.errorString()));
    ServiceClient bob(service.baseUrl());
    QCOMPARE(bob.login(QStringLiteral("bob")).status, 200);
    std::set<QString> stored;
    for (const QJsonValue& item : bob.get(QStringLiteral("/api/chat/history/alice")).array())
        stored.insert(item.toObject().value(QStringLiteral("id")).toString());
    // Checked in one direction only. A message may be stored although its answer was cut off by
    // the stop, so the history can hold more ids than were acknowledged, but not fewer.
    for (const QString& id : acknowledged)
        QVERIFY2(stored.count(id) == 1, qPrintable(QStringLiteral("acknowledged message %1 was lost").arg(id)));
    QVERIFY(service.stop());
}

// Full paths in the log only when the operator asks for them.
void TestServiceServing::logsFullPathsWhenAsked()
{
    ServiceProcess service;
    const std::string cookie = startWithAlice(service, {QStringLiteral("--log-full-paths")});
    QVERIFY2(!cookie.empty(), qPrintable(service.errorString()));
    RawConnection connection;
    QVERIFY(connection.open(service.baseUrl().port()));
    // Nobody is registered under this name, so the answer is 404. The query is there to show that
    // it stays out of the log even when full paths are wanted.
    const auto answer =
        connection.exchange("GET /api/chat/history/somebody?limit=5 HTTP/1.1\r\nCookie: " + cookie + "\r\n\r\n");
    QVERIFY(answer);
    QCOMPARE(answer->status, 404);
    // The log line may come after the answer, hence the wait. It also gives the next check its
    // meaning: that the query is missing says something only once the line is there.
    QTRY_VERIFY(service.log().contains("GET /api/chat/history/somebody 404 "));
    QVERIFY(!service.log().contains("limit=5"));
    QVERIFY(service.stop());
}

// A request whose body is still arriving was never read: it does not hold a
// stop, which ends within its budget and cleanly.
void TestServiceServing::halfSentBodyDoesNotHoldTheStop()
{
    ServiceProcess service;
    const std::string cookie = startWithAlice(service);
    QVERIFY2(!cookie.empty(), qPrintable(service.errorString()));
    RawConnection slow;
    QVERIFY(slow.open(service.baseUrl().port()));
    // The header of a send whose body never comes: admitted, then waiting for the body.
    QVERIFY(slow.send("POST /api/chat/send HTTP/1.1\r\nCookie: " + cookie
                      + "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"));
    QVERIFY(slow.pump());
    // One byte of the announced 100 has arrived, and the other 99 never will. A stop that waited
    // for this request could not end by itself.
    QVERIFY2(service.stop(kStopWaitMs), service.log().right(400).constData());
    QCOMPARE(service.exitCode(), 0);
    // An exit code of 0 alone is not enough: the log must also show that the stop did not give up
    // on a request it took for running.
    QVERIFY2(!service.log().contains("requests were still running"), service.log().right(400).constData());
}

// A request that cannot finish (its answer is never read) holds the first
// stop: meanwhile the metrics listener answers the readiness probe with 503.
// A second signal ends the process at once.
void TestServiceServing::secondSignalStopsAtOnce()
{
    ServiceProcess service;
    const std::string cookie = startWithAlice(service, {QStringLiteral("--metrics-listen"), QStringLiteral("0")});
    QVERIFY2(!cookie.empty(), qPrintable(service.errorString()));
    const int metricsPort = metricsPortOf(service);
    QVERIFY2(metricsPort > 0, service.log().constData());
    ServiceClient alice(service.baseUrl());
    alice.setSessionCookie(QByteArray::fromStdString(cookie).mid(QByteArray("kestrune_session=").size()));
    // Eight bytes of PNG signature and 4 MiB of filler, 4194312 bytes in all. The upload is
    // accepted with these contents, so no real image is needed.
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(kLargePicture, 'p');
    QCOMPARE(alice.postMultipart(QStringLiteral("/api/profile/avatar/upload"), "avatar", "a.png", "image/png", picture)
                 .status,
             200);
    RawConnection slow;
    QVERIFY(slow.open(service.baseUrl().port()));
    // A small window, and nothing read: the answer's write waits.
    const int window = kSmallWindow;
    // Set before the request goes out, so that the answer meets the small buffer from its first
    // byte.
    QCOMPARE(::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window), 0);
    QVERIFY(slow.send("GET /api/users/alice/avatar HTTP/1.1\r\nCookie: " + cookie + "\r\n\r\n"));
    // Opened before the signal and kept open. The 200 here shows that the later 503 comes from the
    // stop and not from a service that was never ready.
    RawConnection probe;
    QVERIFY(probe.open(metricsPort));
    QCOMPARE(probe.exchange(rawGet("/readyz"))->status, 200);
    // The signals are sent by hand because stop() also waits for the end of the process, and the
    // test has to look at the service between the two.
    const auto pid = static_cast<pid_t>(service.processId());
    ::kill(pid, SIGTERM);
    // The lambda asks the probe again on each try, as the stop begins a moment after the signal is
    // sent. The second signal must not go out before this state has been seen, or the test would
    // not show that the first stop was being held.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const auto answer = probe.exchange(rawGet("/readyz"));
            return answer && answer->status == 503 && answer->body.find("stopping") != std::string::npos;
        }(),
        1000);
    ::kill(pid, SIGTERM);
    // The process does end, but not cleanly, so stop() is expected to report failure here; the
    // exit code and the log tell the forced end from a hang.
    QVERIFY(!service.stop(kStopWaitMs));
    QCOMPARE(service.exitCode(), 1);
    QVERIFY2(service.log().contains("stopped at once (second SIGTERM)"), service.log().right(400).constData());
}

void TestServiceServing::probesAnswerWithoutSessionOrLog()
{
    ServiceProcess service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    RawConnection connection;
    QVERIFY(connection.open(service.baseUrl().port()));
    for (const char* path : {"/healthz", "/readyz", "/healthz"}) {
        const auto answer = connection.exchange(rawGet(path));
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        // A probe that opened a session would create a new one at each poll.
        QVERIFY(answer->headers.count("set-cookie") == 0);
    }
    QVERIFY(connection.exchange(rawGet("/api/me"))); // logged, so the log is written up to here
    // The request went over the same connection after the probes, so once its line is there,
    // theirs would be too. Only then do the two counts of 0 below prove anything.
    QTRY_COMPARE(logLinesFor(service, "/api/me"), 1);
    QCOMPARE(logLinesFor(service, "/healthz"), 0);
    QCOMPARE(logLinesFor(service, "/readyz"), 0);
    QVERIFY(service.stop());
}

// The rows name no status, as the GET's own answer is the expected value. They cover success as
// well as refusals, with and without a session.
void TestServiceServing::headAnswersLikeGet_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("probe") << "/healthz" << false;
    QTest::newRow("refused without a session") << "/api/me" << false;
    QTest::newRow("account") << "/api/me" << true;
    QTest::newRow("history") << "/api/chat/history/bob" << true;
    QTest::newRow("no such route") << "/api/nothing" << false;
}

// The same status and header, Content-Length of the GET's body, no body; the
// connection stays in step for the next request.
void TestServiceServing::headAnswersLikeGet()
{
    QFETCH(QString, path);
    QFETCH(bool, signedIn);
    QVERIFY2(startShared(), qPrintable(shared_.errorString()));
    const ServiceProcess& service = shared_;
    const std::string& cookie = sharedCookie_;
    const std::string request = rawGet(path.toStdString(), signedIn ? cookie : std::string());
    RawConnection connection;
    QVERIFY(connection.open(service.baseUrl().port()));
    const auto get = connection.exchange(request);
    // Replacing the first three characters turns "GET /healthz" into "HEAD /healthz". The GET
    // follows in the same write: if the service sent a body after the HEAD, those bytes would be
    // taken for the start of the next answer and spoil it.
    QVERIFY(connection.send("HEAD" + request.substr(3) + request));
    // The flag marks this as the answer to a HEAD, whose Content-Length announces bytes that do
    // not follow. A reader that believed the header would wait for them.
    const auto head = connection.readAnswer(kAnswerMs, true);
    const auto after = connection.readAnswer();
    QVERIFY(get && head && after);
    QCOMPARE(head->status, get->status);
    QCOMPARE(head->headers.at("content-type"), get->headers.at("content-type"));
    QCOMPARE(head->headers.at("content-length"), std::to_string(get->body.size()));
    QVERIFY(head->body.empty());
    QCOMPARE(after->status, get->status);
    QCOMPARE(after->body, get->body);
}

// A %1 is replaced by the real length of the body in the test. Status 201 stands for a row that
// gets "100 Continue" first; any other status is expected as the very first answer.
void TestServiceServing::expectContinue_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<int>("status");
    QTest::newRow("accepted send") << QByteArray("Content-Length: %1") << true << 201;
    QTest::newRow("accepted chunked send") << QByteArray("Transfer-Encoding: chunked") << true << 201;
    QTest::newRow("no session") << QByteArray("Content-Length: %1") << false << 401;
    // The declared number alone decides. The real body has 104 bytes and is never sent in this
    // row.
    QTest::newRow("declared too large") << QByteArray("Content-Length: 300000") << true << 413;
}

// "100 Continue" only once the header is accepted; a refusal is the final
// answer, sent without waiting for the body, and closes the connection.
void TestServiceServing::expectContinue()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, withSession);
    QFETCH(int, status);
    QVERIFY2(startShared(), qPrintable(shared_.errorString()));
    const ServiceProcess& service = shared_;
    const std::string& cookie = sharedCookie_;
    const std::string body = sendBody("after continue");
    const bool chunked = header.contains("chunked");
    // With the 104 byte body the first row becomes "Content-Length: 104"; a header without the
    // marker is used as it is.
    const std::string fields =
        header.contains("%1") ? QString::fromLatin1(header).arg(body.size()).toStdString() : header.toStdString();
    std::string head = "POST /api/chat/send HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + fields
                       + "\r\nExpect: 100-continue\r\n";
    if (withSession)
        head += "Cookie: " + cookie + "\r\n";
    RawConnection connection;
    QVERIFY(connection.open(service.baseUrl().port()));
    // The empty line ends the header, and the body is held back. Whatever comes next is the
    // service's decision on the header alone.
    QVERIFY(connection.send(head + "\r\n"));
    const auto first = connection.readAnswer();
    QVERIFY(first);
    // After a refusal the client may or may not still send the body, so the service could not tell
    // where a next request begins; the connection has to be closed.
    if (status != 201) {
        QCOMPARE(first->status, status);
        QVERIFY(connection.waitClosed(kAnswerMs));
        return;
    }
    QCOMPARE(first->status, 100);
    std::string content = body;
    if (chunked) {
        char size[16];
        // A chunk starts with its size in hexadecimal: 104 bytes give "68", then the body, and the
        // chunk of size 0 ends the request.
        std::snprintf(size, sizeof size, "%zx", body.size());
        content = std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    }
    QVERIFY(connection.send(content));
    const auto final = connection.readAnswer();
    QVERIFY(final);
    QCOMPARE(final->status, 201);
    // The connection is still usable after the exchange: had any of the body been left unread, it
    // would be parsed as the start of this request. No cookie is sent, so 401 is the ordinary
    // answer.
    const auto next = connection.exchange(rawGet("/api/me"));
    QVERIFY(next);
    QCOMPARE(next->status, 401);
}

void TestServiceServing::idleConnectionsAreClosed()
{
    ServiceProcess service;
    // Shortens the idle limit to one second, so the test need not wait out the normal one.
    service.setExtraArguments({QStringLiteral("--test-idle-seconds"), QStringLiteral("1")});
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    RawConnection connection;
    QVERIFY(connection.open(service.baseUrl().port()));
    // A request comes first, so the time that runs out is that of a kept-alive connection between
    // requests.
    QVERIFY(connection.exchange(rawGet("/api/me")));
    QVERIFY(!connection.waitClosed(300)); // kept alive for now
    QVERIFY(connection.waitClosed(kAnswerMs));
    QVERIFY(connection.pending().empty()); // closed without an answer
    QVERIFY(service.stop());
}

void TestServiceServing::connectionCapRefusesTheNext()
{
    // The arguments set the service's total to the same number, so the places are used up after
    // four connections.
    constexpr int kCap = 4;
    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--test-max-connections"), QString::number(kCap)});
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const int port = service.baseUrl().port();
    std::vector<RawConnection> held(kCap);
    for (int i = 0; i < kCap; ++i) {
        // From different addresses: the per-address cap plays no part.
        const std::string source = "127.0.1." + std::to_string(i + 1);
        QVERIFY(held[static_cast<std::size_t>(i)].open(port, source.c_str()));
        // The answer proves that the service has taken the connection and counts it. A bare open()
        // could succeed while the connection still waits to be accepted, and the cap would not be
        // reached for certain.
        QVERIFY(held[static_cast<std::size_t>(i)].exchange(rawGet("/api/me")));
    }
    RawConnection over;
    QVERIFY(over.open(port, "127.0.1.9"));
    // Nothing was sent on this connection: the refusal comes on accepting it, before any request.
    const auto refused = over.readAnswer();
    QVERIFY(refused);
    QCOMPARE(refused->status, 503);
    QVERIFY(over.waitClosed(kAnswerMs));
    held.front().close();
    // The closed one's place is free once the service has seen it go.
    bool served = false;
    RawConnection next;
    // At most 50 tries. One that comes too early is refused or cut off and is followed by a pause
    // of 100 ms. A 401 counts as served, since it is the normal answer to /api/me without a
    // session, while 503 is the refusal.
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        const auto answer = next.open(port, "127.0.1.9") ? next.exchange(rawGet("/api/me"), 1000) : std::nullopt;
        served = answer && answer->status == 401;
        if (!served)
            QTest::qWait(100);
    }
    QVERIFY(served);
    QVERIFY(service.stop());
}

// Counts by route template (never a name from the path), on a listener of
// their own; the public port has no /metrics.
void TestServiceServing::metricsOnTheirOwnListener()
{
    ServiceProcess service;
    const std::string cookie = startWithAlice(service, {QStringLiteral("--metrics-listen"), QStringLiteral("0")});
    QVERIFY2(!cookie.empty(), qPrintable(service.errorString()));
    const int metricsPort = metricsPortOf(service);
    QVERIFY2(metricsPort > 0, service.log().constData());
    RawConnection connection;
    QVERIFY(connection.open(service.baseUrl().port()));
    // The service is new, so each of these requests has to show up as exactly 1 in the text
    // further down.
    QCOMPARE(connection.exchange(rawPost("/api/chat/send", sendBody("counted"), cookie))->status, 201);
    QCOMPARE(connection.exchange(rawGet("/api/chat/history/bob", cookie))->status, 200);
    QCOMPARE(connection.exchange(rawPost("/api/auth/login", loginBody("bob", "wrong password")))->status, 401);
    QCOMPARE(connection.exchange(rawGet("/metrics"))->status, 404);

    RawConnection scraper;
    QVERIFY(scraper.open(metricsPort));
    const auto answer = scraper.exchange(rawGet("/metrics"));
    QVERIFY(answer);
    QCOMPARE(answer->status, 200);
    QCOMPARE(answer->headers.at("content-type"), std::string("text/plain; version=0.0.4; charset=utf-8"));
    const QByteArray text = QByteArray::fromStdString(answer->body);
    // The route label holds {param} where the path had a name. The values that end in a newline
    // are matched to the end of the line, so a count of 10 would not pass for 1.
    for (const char* expected : {
             R"(kestrune_http_requests_total{method="POST",route="/api/chat/send",status="2xx"} 1)",
             R"(kestrune_http_requests_total{method="GET",route="/api/chat/history/{param}",status="2xx"} 1)",
             R"(kestrune_http_requests_total{method="POST",route="/api/auth/login",status="4xx"} 1)",
             R"(kestrune_http_request_duration_seconds_count{method="POST",route="/api/chat/send"} 1)",
             "kestrune_messages_stored_total 1\n",
             "kestrune_signin_failures_total 1\n",
             "kestrune_commit_group_size_count 1\n",
             "kestrune_storage_errors_total 0\n",
             "# TYPE kestrune_commit_flush_seconds histogram\n",
             "# TYPE kestrune_http_open_connections gauge\n",
             "# TYPE process_start_time_seconds gauge\n",
         })
        QVERIFY2(text.contains(expected), expected);
    // Both names were in use in the requests above, in a path, a body or a session, so a leak into
    // a label would show here.
    QVERIFY(!text.contains("bob"));
    QVERIFY(!text.contains("alice"));
    // The gauge has no fixed value, so it is only compared with a lower bound: the public
    // connection opened above is still held. The newlines on both sides keep the pattern from
    // matching a comment line.
    const auto open = QRegularExpression(QStringLiteral("\nkestrune_http_open_connections ([0-9]+)\n"))
                          .match(QString::fromUtf8(text));
    QVERIFY(open.hasMatch() && open.captured(1).toInt() >= 1);
    // This listener answers the probe as well as the metrics, but none of the API.
    QCOMPARE(scraper.exchange(rawGet("/readyz"))->status, 200);
    QCOMPARE(scraper.exchange(rawGet("/api/me"))->status, 404);
    QVERIFY(service.stop());
}

// Behind the trusted proxy each client has its own sign-in throttle and log
// line; the same header from any other peer changes nothing.
void TestServiceServing::trustedProxyNamesTheClient()
{
    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.5"),
                               QStringLiteral("--proxy-header"), QStringLiteral("X-Forwarded-For")});
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const int port = service.baseUrl().port();
    QCOMPARE(ServiceClient(service.baseUrl()).registerUser(QStringLiteral("carol")).status, 201);
    // Signs in as carol over a new connection from the given source address, with one extra header
    // line. Gives 0 when no connection or no answer came, which equals none of the statuses
    // compared below.
    const auto login = [port](const char* source, const std::string& forwarded, const std::string& password) {
        RawConnection connection;
        if (!connection.open(port, source))
            return 0;
        const auto answer =
            connection.exchange(withHeader(rawPost("/api/auth/login", loginBody("carol", password)), forwarded));
        return answer ? answer->status : 0;
    };
    const std::string mallory = "X-Forwarded-For: 198.51.100.7";
    // Ten failures are answered normally and fill the limit for this name and this client; the
    // eleventh attempt below is the first one to be refused.
    for (int i = 0; i < kPairLimit; ++i)
        QCOMPARE(login("127.0.0.5", mallory, "wrong"), 401);
    QCOMPARE(login("127.0.0.5", mallory, "wrong"), 429);
    // A header the proxy does not write counts for nothing: the proxy's own address.
    QCOMPARE(login("127.0.0.5", "Forwarded: for=203.0.113.11", "wrong"), 401);
    // carol herself, through the same proxy, from her own address: not locked.
    QCOMPARE(login("127.0.0.5", "X-Forwarded-For: 203.0.113.9", ServiceClient::kPassword.toStdString()), 200);
    // An untrusted peer cannot pretend to be someone else: its own address counts.
    QCOMPARE(login("127.0.0.6", "X-Forwarded-For: 203.0.113.10", "wrong"), 401);
    // Each line is written just after its answer: wait for the last one.
    QTRY_VERIFY(service.log().contains("127.0.0.6 POST /api/auth/login 401 "));
    // One copy, taken after the last line has appeared, so the checks that something is absent
    // look at the log with the last request in it.
    const QByteArray log = service.log();
    QVERIFY(log.contains("198.51.100.7 POST /api/auth/login 429 "));
    QVERIFY(log.contains("203.0.113.9 POST /api/auth/login 200 "));
    QVERIFY(!log.contains("203.0.113.10"));
    QVERIFY(log.contains("127.0.0.5 POST /api/auth/login 401 "));
    QVERIFY(!log.contains("203.0.113.11"));
    QVERIFY(service.stop());
}

// A proxy's connections count under the client each request names.
void TestServiceServing::proxiedClientsHaveTheirOwnConnectionCap()
{
    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.0/24"),
                               QStringLiteral("--proxy-header"), QStringLiteral("X-Forwarded-For")});
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const int port = service.baseUrl().port();
    // The same text for each held connection, so that all of them belong to one client although
    // the peer is the proxy.
    const std::string one = withHeader(rawGet("/api/me"), "X-Forwarded-For: 198.51.100.1");
    std::vector<RawConnection> held(kPerAddressCap);
    for (RawConnection& connection : held) {
        QVERIFY(connection.open(port, "127.0.0.5"));
        // The client is known only once a request has been read, so each connection must carry one
        // before it counts under that client. For the same reason the refusal below answers a
        // request, whereas the total cap refuses a connection before it has sent anything.
        const auto answer = connection.exchange(one);
        QVERIFY(answer);
        QCOMPARE(answer->status, 401);
    }
    RawConnection over;
    QVERIFY(over.open(port, "127.0.0.5"));
    const auto refused = over.exchange(one);
    QVERIFY(refused);
    QCOMPARE(refused->status, 503);
    QVERIFY(over.waitClosed(kAnswerMs));
    // Another client behind the same proxy is served.
    RawConnection other;
    // By now the proxy's own address has more than 256 connections behind it. If they were counted
    // by peer, this one would be refused as well.
    QVERIFY(other.open(port, "127.0.0.5"));
    const auto served = other.exchange(withHeader(rawGet("/api/me"), "X-Forwarded-For: 198.51.100.2"));
    QVERIFY(served);
    QCOMPARE(served->status, 401);
    QVERIFY(service.stop());
}

// Builds a main() with a QCoreApplication, so the tests run without a display. The include that
// follows is needed because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestServiceServing)
#include "test_service_serving.moc"
