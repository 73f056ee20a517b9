// The service against crowds and hostile peers over raw sockets: thousands of
// kept-alive connections, slow senders, oversized and broken requests, refused
// uploads that hide a request in their body, and pipelining.
#include "devsupport/rawhttp.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKiB = 1024;
constexpr int kMiB = 1024 * 1024;
constexpr int kIdleConnections = 2000;
constexpr int kSlowConnections = 100;
constexpr int kPollingClients = 500;
constexpr int kPollRounds = 2;
constexpr auto kPollInterval = std::chrono::milliseconds(3000);
// As many connections from one address as the service allows: spread the
// crowds over several loopback addresses.
constexpr int kConnectionsPerSourceAddress = 200;
// The number of connections one address may hold. connectionsPerAddress() fills it exactly, while
// the crowds stay at 200 or fewer per address, so a refusal there is not caused by this limit.
constexpr int kPerAddressCap = 256;
constexpr auto kDripInterval = std::chrono::milliseconds(250);
// The service closes a connection whose header is not complete after 10 s.
constexpr int kHeaderTimeoutMs = 10000;
// The header time plus 10 s of leeway, 20 s in all, so that a busy machine does not fail the test.
constexpr int kCloseWaitMs = kHeaderTimeoutMs + 10000;
// 20 MiB of allowed growth. Each round of memoryAfterHostileRequests() sends 64 MiB, so a service
// that kept even one round would go past it.
constexpr long kRssToleranceKiB = 20 * 1024;
// 2000 + 100 + 256 + 200 = 2556 descriptors: the sum over the crowds and a reserve, though the
// tests do not hold all of them at once.
constexpr long kDescriptorsNeeded = kIdleConnections + kSlowConnections + kPerAddressCap + 200;

std::string sourceAddress(int base, int index)
{
    return "127.0.0." + std::to_string(base + index / kConnectionsPerSourceAddress);
}

// Accepts a content type that merely starts with application/json, so a charset parameter may
// follow. A body that is not a JSON object parses to an empty object, whose missing message reads
// as an empty string and gives false.
bool isJsonMessage(const RawAnswer& answer)
{
    const auto type = answer.headers.find("content-type");
    if (type == answer.headers.end() || type->second.rfind("application/json", 0) != 0)
        return false;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    return !object.value(QStringLiteral("message")).toString().isEmpty();
}

// One file part in a complete form. The boundary XyZ must match the one in the Content-Type that
// unauthenticatedUploads() sends, and content must not contain it.
std::string multipart(const std::string& field, const std::string& content)
{
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + field
           + "\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" + content + "\r\n--XyZ--\r\n";
}

// The name goes in unescaped, so it must hold no quote or backslash.
std::string registerBody(const std::string& name)
{
    return R"({"username":")" + name + R"(","password":"correct horse"})";
}

} // namespace

class TestServiceConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hostileRequests_data();
    void hostileRequests();
    void transferEncodings_data();
    void transferEncodings();
    void memoryAfterHostileRequests();
    void unauthenticatedUploads_data();
    void unauthenticatedUploads();
    void pipelinedRequests();
    void connectionsPerAddress();
    void idleAndSlowCrowd();
    void pollingCrowd();

private:
    // Checks over a new connection that the service still accepts, reads and answers; used after
    // input meant to upset it.
    bool serviceAnswers();

    ServiceProcess service_;
    int port_ = 0;
    // Created only once the service runs, because it needs the base URL.
    std::unique_ptr<ServiceClient> alice_;
    // The name=value pair for a Cookie header, ready for the raw requests, which keep no cookies
    // themselves.
    std::string aliceCookie_;
};

void TestServiceConnections::initTestCase()
{
    // Checked before the service is started, so a skipped run has not launched a process.
    if (raiseOpenFileLimit() < kDescriptorsNeeded)
        QSKIP("not enough file descriptors for the crowd tests");
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    port_ = service_.baseUrl().port();
    alice_ = std::make_unique<ServiceClient>(service_.baseUrl());
    QVERIFY(alice_->signUpAndIn(QStringLiteral("alice")));
    // Bob is the other party of every message sent and history read in these tests, so he has to
    // exist before them.
    QCOMPARE(alice_->registerUser(QStringLiteral("bob")).status, 201);
    aliceCookie_ = "kestrune_session=" + alice_->sessionCookie().toStdString();
}

void TestServiceConnections::cleanupTestCase() { QVERIFY(service_.stop()); }

// An anonymous GET is expected to fail with 401: that needs no account, and the JSON message shows
// that the answer was built by the service in its usual form.
bool TestServiceConnections::serviceAnswers()
{
    RawConnection probe;
    if (!probe.open(port_))
        return false;
    const auto answer = probe.exchange(rawGet("/api/me"));
    return answer && answer->status == 401 && isJsonMessage(*answer);
}

// Each row gives the raw bytes, the status expected and whether the connection must close
// afterwards. Rows with closes false are framed well enough for the service to find where the next
// request starts.
void TestServiceConnections::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");

    const QByteArray end = " HTTP/1.1\r\nHost: x\r\n\r\n";
    QTest::newRow("request line over 8 KiB") << "GET /" + QByteArray(9 * kKiB, 'a') + end << 414 << true;
    // No line end ever arrives, so the service has to refuse on length alone instead of waiting
    // for the line to finish.
    QTest::newRow("1 MiB request line without a newline") << "GET /" + QByteArray(kMiB, 'a') << 414 << true;
    QByteArray many = "GET /api/me HTTP/1.1\r\n";
    // Each field is about ten bytes long, so the whole header stays near 1 KiB and only the number
    // of fields can be the reason for the 431.
    for (int i = 0; i < 101; ++i)
        many += "X-" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("101 header fields") << many + "\r\n" << 431 << true;
    QTest::newRow("one header field of 70 KiB")
        << "GET /api/me HTTP/1.1\r\nX-Big: " + QByteArray(70 * kKiB, 'b') + "\r\n\r\n"
        << 431 << true;
    QByteArray wide = "GET /api/me HTTP/1.1\r\n";
    // Neither the 60 fields nor their 1,200-byte values are as extreme as in the rows above; it is
    // the sum, 72,470 bytes of field lines, that must be refused.
    for (int i = 0; i < 60; ++i)
        wide += "X-" + QByteArray::number(i) + ": " + QByteArray(1200, 'w') + "\r\n";
    QTest::newRow("60 fields, 72 KiB in all") << wide + "\r\n" << 431 << true;
    // 1048576 / 6 gives 174762 lines of six bytes, with no blank line to end the header.
    QTest::newRow("1 MiB of tiny header lines")
        << "GET /api/me HTTP/1.1\r\n" + QByteArray("a: b\r\n").repeated(kMiB / 6) << 431 << true;
    // The length is passed because the first byte is zero; a length found by scanning the string
    // would be 0.
    QTest::newRow("binary junk") << QByteArray("\x00\x01\x02 junk\r\n\r\n", 13) << 400 << true;
    QTest::newRow("no version") << QByteArray("GET /api/me\r\n\r\n") << 400 << true;
    QTest::newRow("HTTP/2.0") << QByteArray("GET /api/me HTTP/2.0\r\nHost: x\r\n\r\n") << 400 << true;
    QTest::newRow("not origin form") << QByteArray("GET http://x/api/me HTTP/1.1\r\nHost: x\r\n\r\n") << 400 << true;
    // The two headers disagree about where the body ends. Picking either could turn body bytes
    // into a request, so the answer is 400 and the connection closes.
    QTest::newRow("length and chunked together")
        << QByteArray("POST /api/auth/login HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "0\r\n\r\n")
        << 400 << true;
    // With length 2 the x would begin the next request, with length 3 it belongs to the body; the
    // service may not choose.
    QTest::newRow("two different lengths")
        << QByteArray("POST /api/auth/login HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}x") << 400
        << true;
    QTest::newRow("broken chunk size") << QByteArray(
        "POST /api/auth/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
                                       << 400 << true;
    // The whole declared body of 307,200 bytes is sent, so the service can skip exactly that much
    // and keep the connection.
    QTest::newRow("declared JSON over 256 KiB")
        << QByteArray("POST /api/auth/register HTTP/1.1\r\nContent-Length: ") + QByteArray::number(300 * kKiB)
               + "\r\n\r\n" + QByteArray(300 * kKiB, ' ')
        << 413 << false;
    // Chunk sizes are hexadecimal: 4000 is 16,384 bytes, the 16 KiB that follow. Twenty chunks
    // make 320 KiB, so the limit is crossed while reading, without any declared length to warn of
    // it.
    QByteArray chunked = "POST /api/auth/register HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 20; ++i)
        chunked += "4000\r\n" + QByteArray(16 * kKiB, ' ') + "\r\n";
    QTest::newRow("chunked JSON over 256 KiB") << chunked + "0\r\n\r\n" << 413 << false;
    // Only 1 MiB of the declared body follows. Skipping the rest would tie up the connection, so
    // here the refusal must close it.
    QTest::newRow("declared 100 GB") << QByteArray(
                                            "POST /api/auth/register HTTP/1.1\r\nContent-Length: 100000000000\r\n\r\n")
                                            + QByteArray(kMiB, ' ')
                                     << 413 << true;
    QTest::newRow("unknown method") << QByteArray("BREW /api/me HTTP/1.1\r\nHost: x\r\n\r\n") << 404 << false;
}

void TestServiceConnections::transferEncodings_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");
    // A wrong password is what a body read in full is answered with.
    QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << 401 << false;
    QTest::newRow("chunked, other case") << QByteArray("Transfer-Encoding: Chunked\r\n") << 401 << false;
    QTest::newRow("gzip") << QByteArray("Transfer-Encoding: gzip\r\n") << 400 << true;
    QTest::newRow("identity") << QByteArray("Transfer-Encoding: identity\r\n") << 400 << true;
    QTest::newRow("chunked, then gzip") << QByteArray("Transfer-Encoding: chunked, gzip\r\n") << 400 << true;
    QTest::newRow("chunked, then gzip in a second field")
        << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n") << 400 << true;
    QTest::newRow("empty") << QByteArray("Transfer-Encoding: \r\n") << 400 << true;
    QTest::newRow("chunked with a stray comma") << QByteArray("Transfer-Encoding: chunked,\r\n") << 400 << true;
    QTest::newRow("gzip, then chunked") << QByteArray("Transfer-Encoding: gzip, chunked\r\n") << 501 << true;
    QTest::newRow("chunked twice") << QByteArray("Transfer-Encoding: chunked, chunked\r\n") << 400 << true;
}

// The body is framed by chunked or by nothing else: any other last coding is
// answered 400 and the connection closed, never read as a request without a body.
void TestServiceConnections::transferEncodings()
{
    QFETCH(QByteArray, fields);
    QFETCH(int, status);
    QFETCH(bool, closes);
    const QByteArray body = R"({"username":"nobody","password":"not the password"})";
    const QByteArray request = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n"
                               + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    RawConnection connection;
    QVERIFY(connection.open(port_));
    const auto answer = connection.exchange(request.toStdString(), 10000);
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    QVERIFY2(isJsonMessage(*answer), answer->body.c_str());
    if (closes) {
        QVERIFY(connection.waitClosed(5000));
    } else {
        QVERIFY(connection.send(rawGet("/api/me")));
        const auto next = connection.readAnswer();
        QVERIFY(next);
        QCOMPARE(next->status, 401);
    }
}

// Each refused request gets one JSON answer; a request that leaves the stream
// unreadable closes the connection, and the service goes on serving.
void TestServiceConnections::hostileRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);
    RawConnection connection;
    QVERIFY(connection.open(port_));
    const auto answer = connection.exchange(request.toStdString(), 10000);
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    QVERIFY2(isJsonMessage(*answer), answer->body.c_str());
    // A connection that stays open must answer another request correctly. Bytes left over from the
    // refused body would be read as the start of that request and spoil its status.
    if (closes) {
        QVERIFY(connection.waitClosed(5000));
    } else {
        QVERIFY(connection.send(rawGet("/api/me")));
        const auto next = connection.readAnswer();
        QVERIFY(next);
        QCOMPARE(next->status, 401);
    }
    QVERIFY(serviceAnswers());
}

// Hostile input of any size costs the service no lasting memory.
void TestServiceConnections::memoryAfterHostileRequests()
{
    QVERIFY(serviceAnswers());
    // Taken after an answered request, and in a full run after the hostile rows, so memory the
    // service needs for ordinary work is already in the baseline.
    const long before = residentKiB(service_.processId());
    QVERIFY(before > 0);
    constexpr int kEach = 16;
    const std::string tinyLines =
        "GET /api/me HTTP/1.1\r\n" + QByteArray("a: b\r\n").repeated(4 * kMiB / 6).toStdString();
    const std::string longLine = "GET /" + std::string(4 * kMiB, 'a');
    // Alice's cookie is there so that the size is what gets refused: a 401 for a missing session
    // is not among the statuses accepted below.
    const std::string hugeBody = "POST /api/chat/send HTTP/1.1\r\nContent-Length: 1000000000\r\nCookie: " + aliceCookie_
                                 + "\r\n\r\n" + std::string(4 * kMiB, 'x');
    // Every round sends its input on all 16 connections before reading any answer, so 16 x 4 MiB =
    // 64 MiB is pressed on the service while the connections are open together.
    for (const std::string* input : {&tinyLines, &longLine, &hugeBody}) {
        std::vector<RawConnection> connections(kEach);
        for (RawConnection& connection : connections) {
            QVERIFY(connection.open(port_));
            // The result is left unchecked because the service may refuse and close before it has
            // taken all 4 MiB.
            connection.send(*input, 10000);
        }
        for (RawConnection& connection : connections) {
            const auto answer = connection.readAnswer(10000);
            QVERIFY(answer);
            // Any of the three refusals will do here; hostileRequests() checks which status
            // belongs to which kind of input.
            QVERIFY(answer->status == 431 || answer->status == 414 || answer->status == 413);
        }
    }
    QVERIFY(serviceAnswers());
    const long after = residentKiB(service_.processId());
    QVERIFY2(after - before < kRssToleranceKiB,
             qPrintable(QStringLiteral("RSS %1 KiB before, %2 KiB after").arg(before).arg(after)));
}

// Padding sets the size of the upload. Up to 5 MiB the service drops the body and keeps the
// connection; at 9 MiB it must close instead.
void TestServiceConnections::unauthenticatedUploads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("closes");
    QTest::newRow("avatar") << "/api/profile/avatar/upload"
                            << "avatar" << kKiB << false;
    QTest::newRow("avatar of 5 MiB") << "/api/profile/avatar/upload"
                                     << "avatar" << 5 * kMiB << false;
    QTest::newRow("group icon") << "/api/groups/1/icon"
                                << "icon" << kKiB << false;
    QTest::newRow("avatar over 8 MiB") << "/api/profile/avatar/upload"
                                       << "avatar" << 9 * kMiB << true;
}

// Without a session an upload is answered 401 once, before its body is read;
// the body is dropped, never read as requests, even when it holds one.
void TestServiceConnections::unauthenticatedUploads()
{
    QFETCH(QString, path);
    QFETCH(QString, field);
    QFETCH(int, padding);
    QFETCH(bool, closes);
    // Padding and field make the name different in every row, as in smuggled1024avatar and
    // smuggled1024icon. The last check registers the name for real, so a repeated one would fail
    // in a later row.
    const std::string hiddenName = "smuggled" + std::to_string(padding) + field.toStdString();
    const std::string hidden = rawPost("/api/auth/register", registerBody(hiddenName));
    // The hidden request is complete and stands after blank lines, so a service that began reading
    // requests inside the body would find a valid one.
    const std::string content =
        "\x89PNG\r\n\x1a\n\r\n\r\n" + hidden + std::string(static_cast<std::size_t>(padding), 'p');
    const std::string upload = rawPost(path.toStdString(), multipart(field.toStdString(), content), std::string(),
                                       "multipart/form-data; boundary=XyZ");
    RawConnection connection;
    QVERIFY(connection.open(port_));
    // The GET follows the upload in the same send, to show where the service resumes. The result
    // is not checked, since a service that closes early may not take everything.
    connection.send(upload + rawGet("/api/me"), 20000);
    const auto first = connection.readAnswer(20000);
    QVERIFY(first);
    QCOMPARE(first->status, 401);
    QVERIFY(isJsonMessage(*first));
    if (closes) {
        QVERIFY(connection.waitClosed(10000));
        // Looked at only after the close, when nothing more can arrive: neither the hidden request
        // nor the GET may have been answered.
        QVERIFY(!connection.takeAnswer());
    } else {
        const auto second = connection.readAnswer();
        QVERIFY(second);
        QCOMPARE(second->status, 401); // the GET after the upload, not the hidden registration
        // Two requests, two answers. A third would mean that something in the body was run.
        QVERIFY(!connection.readAnswer(200));
    }
    // The hidden registration never ran: the name is still free.
    QCOMPARE(ServiceClient(service_.baseUrl()).registerUser(QString::fromStdString(hiddenName)).status, 201);
}

// Two requests go out in one send, twice over the same connection. The answers must come back in
// request order, which the differing statuses make visible.
void TestServiceConnections::pipelinedRequests()
{
    RawConnection connection;
    QVERIFY(connection.open(port_));
    QVERIFY(connection.send(rawPost("/api/auth/register", registerBody("piper")) + rawGet("/api/me")));
    const auto first = connection.readAnswer();
    const auto second = connection.readAnswer();
    QVERIFY(first && second);
    QCOMPARE(first->status, 201);
    // Registering on this connection does not sign it in: the GET carries no cookie and is still
    // refused.
    QCOMPARE(second->status, 401);

    // A send and the history read right behind it: the history already holds it.
    const std::string send = rawPost("/api/chat/send",
                                     R"({"to":"bob","text":"pipelined hello","iv":"","encryptedKey":"",)"
                                     R"("senderEncryptedKey":"","encrypted":false})",
                                     aliceCookie_);
    QVERIFY(connection.send(send + rawGet("/api/chat/history/bob", aliceCookie_)));
    const auto sent = connection.readAnswer();
    const auto history = connection.readAnswer();
    QVERIFY(sent && history);
    QVERIFY2(sent->status == 201, sent->body.c_str());
    QCOMPARE(history->status, 200);
    // The message is sent with encrypted false, so its text can be looked for as it stands in the
    // history.
    QVERIFY(history->body.find("pipelined hello") != std::string::npos);
}

void TestServiceConnections::connectionsPerAddress()
{
    std::vector<RawConnection> held(kPerAddressCap);
    for (RawConnection& connection : held)
        QVERIFY(connection.open(port_, "127.0.0.77"));
    // One request on the last one makes sure the service has taken them all.
    QVERIFY(held.back().send(rawGet("/api/me")));
    QVERIFY(held.back().readAnswer());
    RawConnection over;
    QVERIFY(over.open(port_, "127.0.0.77"));
    const auto refused = over.readAnswer();
    // The service may send a 503 first or just close. Only the close is required.
    if (refused)
        QCOMPARE(refused->status, 503);
    QVERIFY(over.waitClosed(5000));
    RawConnection other;
    // The neighbouring address is served while the first is full, so the limit counts by address
    // and not over all connections.
    QVERIFY(other.open(port_, "127.0.0.78"));
    const auto served = other.exchange(rawGet("/api/me"));
    QVERIFY(served);
    QCOMPARE(served->status, 401);
    // A closed connection frees its place.
    held.front().close();
    bool again = false;
    // The service learns of the close in its own time, so the newcomer tries up to 50 times with
    // 100 ms between. Opening can succeed even when the service then refuses, hence only a 401
    // counts as served.
    for (int attempt = 0; attempt < 50 && !again; ++attempt) {
        RawConnection next;
        QVERIFY(next.open(port_, "127.0.0.77"));
        const auto answer = next.exchange(rawGet("/api/me"), 1000);
        again = answer && answer->status == 401;
        if (!again)
            QTest::qWait(100);
    }
    QVERIFY(again);
}

// 2,000 idle kept-alive connections and 100 that send a byte at a time do not
// hold up a newcomer: it signs in and sends while the slow ones are still open,
// and the slow ones are closed when their header time runs out.
void TestServiceConnections::idleAndSlowCrowd()
{
    std::vector<RawConnection> idle(kIdleConnections);
    for (int i = 0; i < kIdleConnections; ++i)
        QVERIFY(idle[static_cast<std::size_t>(i)].open(port_, sourceAddress(10, i).c_str()));
    // All requests are sent before the first answer is read, so the service has the whole crowd to
    // answer at once.
    for (RawConnection& connection : idle)
        QVERIFY(connection.send(rawGet("/api/me")));
    int answered = 0;
    for (RawConnection& connection : idle) {
        const auto answer = connection.readAnswer(20000);
        answered += answer && answer->status == 401 ? 1 : 0;
    }
    QCOMPARE(answered, kIdleConnections);

    std::vector<RawConnection> slow(kSlowConnections);
    for (RawConnection& connection : slow)
        QVERIFY(connection.open(port_, "127.0.0.30"));
    // A header that never ends: 64 KiB at one byte every 250 ms would last over four hours, while
    // about 40 bytes have gone out when the 10 s are up.
    const std::string drip = "GET /api/me HTTP/1.1\r\nX-Drip: " + std::string(64 * kKiB, 'd');
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        for (std::size_t at = 0; dripping && at < drip.size(); ++at) {
            // Each pass sends the same next byte on every slow connection. Failed sends are
            // ignored, because the service is expected to close these connections during the test.
            for (RawConnection& connection : slow)
                connection.send(std::string_view(drip).substr(at, 1), 100);
            std::this_thread::sleep_for(kDripInterval);
        }
    });
    // A failing QVERIFY returns from the test at once, and destroying a thread that was not joined
    // ends the program. Declared after the thread and the connections, the guard runs before
    // either is destroyed.
    const auto stopDripping = qScopeGuard([&] {
        dripping = false;
        dripper.join();
    });
    QTest::qWait(static_cast<int>(4 * kDripInterval.count())); // the drips are under way

    ServiceClient newcomer(service_.baseUrl());
    QVERIFY(newcomer.signUpAndIn(QStringLiteral("newcomer")));
    const HttpReply sent = newcomer.postJson(QStringLiteral("/api/chat/send"), QJsonObject{{"to", "bob"},
                                                                                           {"text", "hej"},
                                                                                           {"iv", ""},
                                                                                           {"encryptedKey", ""},
                                                                                           {"senderEncryptedKey", ""},
                                                                                           {"encrypted", false}});
    QVERIFY2(sent.status == 201, sent.describe());
    int stillOpen = 0;
    for (RawConnection& connection : slow)
        stillOpen += connection.pump() ? 1 : 0;
    QCOMPARE(stillOpen, kSlowConnections); // served before any slow one timed out

    int closed = 0;
    // The wait applies to each connection, but all were opened together and fall due at about the
    // same time, so the later ones hardly wait.
    for (RawConnection& connection : slow)
        closed += connection.waitClosed(kCloseWaitMs) ? 1 : 0;
    QCOMPARE(closed, kSlowConnections);

    // The kept-alive connections are all still served.
    for (RawConnection& connection : idle)
        QVERIFY(connection.send(rawGet("/api/me")));
    answered = 0;
    for (RawConnection& connection : idle) {
        const auto answer = connection.readAnswer(20000);
        answered += answer && answer->status == 401 ? 1 : 0;
    }
    // These sent nothing while the slow ones ran out of time, so the header limit must not count
    // silence between two requests.
    QCOMPARE(answered, kIdleConnections);
}

// 500 clients each read a history every 3 s over a kept-alive connection:
// every poll is answered. The latencies are printed, not judged.
void TestServiceConnections::pollingCrowd()
{
    // The leading colons are needed: inside the class the plain name means this member function,
    // which would hide the helper.
    const CrowdFigures figures = ::pollingCrowd(port_, kPollingClients, rawGet("/api/chat/history/bob", aliceCookie_),
                                                kPollInterval, kPollRounds, 40, kConnectionsPerSourceAddress);
    qInfo("%d polls answered, p50 %.1f ms, p99 %.1f ms", figures.answered, percentile(figures.latenciesMs, 0.5),
          percentile(figures.latenciesMs, 0.99));
    QCOMPARE(figures.unconnected, 0);
    QCOMPARE(figures.failed, 0);
    // 500 clients x 2 rounds = 1000 answers; checked last, so that a failure to connect or to get
    // an answer shows up under its own count first.
    QCOMPARE(figures.answered, kPollingClients * kPollRounds);
}

// The macro supplies main(). The .moc include below it is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_MAIN(TestServiceConnections)
#include "test_service_connections.moc"
