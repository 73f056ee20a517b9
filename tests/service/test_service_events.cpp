// The event channel of the real service over raw sockets: hints reach the
// accounts of a conversation and no one else, a reconnect misses nothing,
// an ended session closes the channel, and hostile channel clients are
// dropped or capped while the service keeps answering the others.
#include "devsupport/rawhttp.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QtTest>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Upper bound for a single wait, not a delay: the waits end as soon as the expected text or close
// is seen.
constexpr int kWaitMs = 5000;
// Has to equal the cap the service applies, since the crowd row demands exactly this many open
// channels: 260 attempts, 256 held.
constexpr int kPerAddressCap = 256;
constexpr int kCrowdBeyondCap = 4;
constexpr int kSendsWhileStalled = 40;
constexpr int kSmallReceiveBuffer = 1024;
constexpr auto kSlowReadPause = std::chrono::milliseconds(20);

// Lets a raw connection act in the session that a ServiceClient has already signed in to.
std::string cookieOf(const ServiceClient& client) { return "kestrune_session=" + client.sessionCookie().toStdString(); }

// Reads until `needle` has arrived; false when the wait ran out or the connection ended first.
bool waitForText(RawConnection& connection, const std::string& needle, int timeoutMs = kWaitMs)
{
    // Nothing is taken out of pending(), so text from an earlier wait still matches. Wait for
    // something unique, such as a hint with its message id, to be sure of seeing a new event.
    QElapsedTimer timer;
    timer.start();
    while (connection.pending().find(needle) == std::string::npos) {
        // The last bytes can arrive together with the close, so the buffer is searched once more
        // before a failed pump counts as a miss.
        if (!connection.pump() && connection.pending().find(needle) == std::string::npos)
            return false;
        if (timer.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True once the "ready" event has arrived, so a refused request gives false even though the
// connection itself opened. `from` is the client's own address, which lets a test be counted apart
// from the other connections.
bool openChannel(RawConnection& connection, int port, const std::string& cookie, const char* from = "127.0.0.1")
{
    return connection.open(port, from) && connection.send(rawGet("/api/events", cookie))
           && waitForText(connection, "\"kind\":\"ready\"");
}

// Compared as plain text, so key order, spacing and the quoted id must match what the service
// writes. The peer is the other side as the receiver sees it: for message 7 from bob to alice,
// alice's hint names bob and bob's names alice.
std::string messagesHint(const QString& peer, const QString& upTo)
{
    return "{\"kind\":\"messages\",\"peer\":\"" + peer.toStdString() + "\",\"upTo\":\"" + upTo.toStdString() + "\"}";
}

// A new value needs both a row in hostileClients_data() and a case in hostileClients().
enum class Hostile { NeverReads, SendsGarbage, OpensMany, HalfClosed, ReadsSlowly };

} // namespace

// All tests share one service process and the sessions of alice, bob and carol, so messages pile
// up from test to test. Checks therefore look for the ids of their own sends rather than for
// counts.
class TestServiceEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hintsGoToTheConversationsAccountsOnly();
    void reconnectMissesNothing();
    void endedSessionClosesTheChannel();
    void needsASession();
    void hostileClients_data();
    void hostileClients();
    // Must stay the last test: it stops the shared service, and Qt Test runs the slots in the
    // order they are declared.
    void stopClosesChannelsAtOnce();

private:
    QString send(ServiceClient& from, const QString& to, const QString& text);
    bool othersAnswered();

    ServiceProcess service_;
    int port_ = 0;
    // Built in initTestCase(), because the address they talk to is taken from the started service.
    std::unique_ptr<ServiceClient> alice_;
    std::unique_ptr<ServiceClient> bob_;
    std::unique_ptr<ServiceClient> carol_;
};

void TestServiceEvents::initTestCase()
{
    // The crowd row keeps up to 260 sockets open in this process at once. Raising the limit before
    // the start also matters for the service, since a child process inherits its parent's resource
    // limits.
    raiseOpenFileLimit();
    service_.setExtraArguments({QStringLiteral("--test-send-burst"), QStringLiteral("100000")});
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    port_ = service_.baseUrl().port();
    alice_ = std::make_unique<ServiceClient>(service_.baseUrl());
    bob_ = std::make_unique<ServiceClient>(service_.baseUrl());
    carol_ = std::make_unique<ServiceClient>(service_.baseUrl());
    QVERIFY(alice_->signUpAndIn(QStringLiteral("alice")));
    QVERIFY(bob_->signUpAndIn(QStringLiteral("bob")));
    QVERIFY(carol_->signUpAndIn(QStringLiteral("carol")));
}

void TestServiceEvents::cleanupTestCase()
{
    // After a full run the last test has already stopped the service; this covers runs that select
    // other tests or fail before it.
    if (service_.isRunning())
        QVERIFY(service_.stop());
}

// Returns the new message's id, or an empty string for any status but 201. Callers check for
// empty, as a hint built from an empty id would match no message.
QString TestServiceEvents::send(ServiceClient& from, const QString& to, const QString& text)
{
    const HttpReply reply = from.postJson(QStringLiteral("/api/chat/send"), plainBody(to, text));
    return reply.status == 201 ? reply.object().value(QStringLiteral("id")).toString() : QString();
}

bool TestServiceEvents::othersAnswered()
{
    // A separate client with carol's cookie, so the answer doesn't depend on alice's session,
    // which the misbehaving channels use.
    ServiceClient other(service_.baseUrl());
    other.setSessionCookie(carol_->sessionCookie());
    return other.get(QStringLiteral("/api/me")).status == 200;
}

void TestServiceEvents::hintsGoToTheConversationsAccountsOnly()
{
    RawConnection alice;
    RawConnection bob;
    RawConnection carol;
    QVERIFY(openChannel(alice, port_, cookieOf(*alice_)));
    QVERIFY(openChannel(bob, port_, cookieOf(*bob_)));
    QVERIFY(openChannel(carol, port_, cookieOf(*carol_)));
    // The response headers are still in pending(), as the wait for "ready" removed nothing.
    QVERIFY(alice.pending().find("text/event-stream") != std::string::npos);

    const QString id = send(*bob_, QStringLiteral("alice"), QStringLiteral("hello"));
    QVERIFY(!id.isEmpty());
    QVERIFY(waitForText(alice, messagesHint(QStringLiteral("bob"), id)));
    QVERIFY(waitForText(bob, messagesHint(QStringLiteral("alice"), id)));
    // Carol's first hint is about her own conversation, not bob's and alice's.
    const QString toCarol = send(*alice_, QStringLiteral("carol"), QStringLiteral("hi carol"));
    // The second send serves as a fence: a hint leaked from bob's earlier message would already be
    // ahead of this one, so no fixed wait is needed to show that nothing came.
    QVERIFY(waitForText(carol, "\"kind\":\"messages\""));
    QVERIFY(carol.pending().find(messagesHint(QStringLiteral("alice"), toCarol)) != std::string::npos);
    QVERIFY(carol.pending().find("\"peer\":\"bob\"") == std::string::npos);
}

void TestServiceEvents::reconnectMissesNothing()
{
    RawConnection alice;
    QVERIFY(openChannel(alice, port_, cookieOf(*alice_)));
    const QString before = send(*bob_, QStringLiteral("alice"), QStringLiteral("before"));
    QVERIFY(waitForText(alice, messagesHint(QStringLiteral("bob"), before)));
    alice.close();
    // Sent while alice has no channel: no hint can reach her.
    const QString first = send(*bob_, QStringLiteral("alice"), QStringLiteral("missed 1"));
    const QString second = send(*bob_, QStringLiteral("alice"), QStringLiteral("missed 2"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // The new channel says "ready", and the delta after the last message seen holds both.
    QVERIFY(openChannel(alice, port_, cookieOf(*alice_)));
    // Read after the channel is ready, so a message sent in between would be in the delta or
    // hinted on the channel. The result must leave out `before` itself and list the two missed ids
    // oldest first.
    const HttpReply delta = alice_->get(QStringLiteral("/api/chat/history/bob?after=") + before);
    QCOMPARE(delta.status, 200);
    QStringList ids;
    for (const QJsonValue& item : delta.array())
        ids << item.toObject().value(QStringLiteral("id")).toString();
    QCOMPARE(ids, QStringList({first, second}));
}

void TestServiceEvents::endedSessionClosesTheChannel()
{
    // Uses an account of its own, because the logout would end a session that other tests still
    // need.
    ServiceClient dave(service_.baseUrl());
    QVERIFY(dave.signUpAndIn(QStringLiteral("dave")));
    // Copied before the logout, so that the same cookie can be presented again afterwards.
    const std::string cookie = cookieOf(dave);
    RawConnection channel;
    QVERIFY(openChannel(channel, port_, cookie));
    QCOMPARE(dave.postJson(QStringLiteral("/api/auth/logout"), QJsonObject()).status, 200);
    QVERIFY(channel.waitClosed(kWaitMs));
    // The client's next attempt learns that the session is gone.
    RawConnection again;
    QVERIFY(again.open(port_));
    const auto answer = again.exchange(rawGet("/api/events", cookie));
    QVERIFY(answer);
    QCOMPARE(answer->status, 401);
}

void TestServiceEvents::needsASession()
{
    RawConnection anonymous;
    QVERIFY(anonymous.open(port_));
    const auto answer = anonymous.exchange(rawGet("/api/events"));
    QVERIFY(answer);
    QCOMPARE(answer->status, 401);
}

void TestServiceEvents::hostileClients_data()
{
    QTest::addColumn<Hostile>("behaviour");
    QTest::newRow("never reads") << Hostile::NeverReads;
    QTest::newRow("sends garbage") << Hostile::SendsGarbage;
    QTest::newRow("opens more than the per-address cap") << Hostile::OpensMany;
    QTest::newRow("half-closed") << Hostile::HalfClosed;
    QTest::newRow("reads slowly") << Hostile::ReadsSlowly;
}

void TestServiceEvents::hostileClients()
{
    QFETCH(Hostile, behaviour);
    const std::string cookie = cookieOf(*alice_);
    switch (behaviour) {
    case Hostile::NeverReads: {
        RawConnection stalled;
        QVERIFY(openChannel(stalled, port_, cookie));
        // A small receive buffer fills sooner, which pushes the backlog to the service's side. The
        // kernel may adjust the value, so nothing depends on the exact size.
        const int small = kSmallReceiveBuffer;
        setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Sends keep being answered while the hints pile up unread.
        for (int i = 0; i < kSendsWhileStalled; ++i)
            QVERIFY(!send(*bob_, QStringLiteral("alice"), QStringLiteral("unread %1").arg(i)).isEmpty());
        break;
    }
    case Hostile::SendsGarbage: {
        RawConnection noisy;
        QVERIFY(openChannel(noisy, port_, cookie));
        QVERIFY(noisy.send("\x01\x02 not http at all\r\n\r\n"));
        QVERIFY(noisy.waitClosed(kWaitMs));
        break;
    }
    case Hostile::OpensMany: {
        // Keeps every connection alive until the count is done; closing each one at the end of its
        // turn would free its place and the cap would never be reached.
        std::vector<std::unique_ptr<RawConnection>> crowd;
        int held = 0;
        for (int i = 0; i < kPerAddressCap + kCrowdBeyondCap; ++i) {
            auto connection = std::make_unique<RawConnection>();
            // A loopback address no other test uses, so the count starts from zero and the later
            // check on carol, made from elsewhere, is not caught by the cap.
            if (openChannel(*connection, port_, cookie, "127.0.0.9"))
                ++held;
            crowd.push_back(std::move(connection));
        }
        QCOMPARE(held, kPerAddressCap);
        break;
    }
    // With its sending side shut the client could still read, yet the service is expected to end
    // the channel.
    case Hostile::HalfClosed: {
        RawConnection leaving;
        QVERIFY(openChannel(leaving, port_, cookie));
        ::shutdown(leaving.fd(), SHUT_WR);
        QVERIFY(leaving.waitClosed(kWaitMs));
        break;
    }
    case Hostile::ReadsSlowly: {
        RawConnection slow;
        QVERIFY(openChannel(slow, port_, cookie));
        const QString id = send(*bob_, QStringLiteral("alice"), QStringLiteral("slowly"));
        const std::string hint = messagesHint(QStringLiteral("bob"), id);
        std::string received = slow.pending();
        QElapsedTimer timer;
        timer.start();
        // One byte per 20 ms is at most 50 bytes a second, or 250 within the wait. A hint for bob
        // with a two-digit id has 44 characters and so takes nearly a second.
        while (received.find(hint) == std::string::npos && timer.elapsed() < kWaitMs) {
            char byte = 0;
            // Reads the socket directly to take one byte at a time. With nothing there the call
            // returns at once and the loop tries again.
            if (::recv(slow.fd(), &byte, 1, MSG_DONTWAIT) == 1)
                received.push_back(byte);
            std::this_thread::sleep_for(kSlowReadPause);
        }
        QVERIFY(received.find(hint) != std::string::npos);
        break;
    }
    }
    QVERIFY(othersAnswered());
}

void TestServiceEvents::stopClosesChannelsAtOnce()
{
    RawConnection held;
    QVERIFY(openChannel(held, port_, cookieOf(*alice_)));
    // A held channel is no request in flight: the stop ends it instead of waiting for it.
    QVERIFY(service_.stop());
    QVERIFY(held.waitClosed(kWaitMs));
    // The log must show the orderly stop, and the next check that the held channel was not counted
    // as a running request.
    QVERIFY(service_.log().contains("stopped (SIGTERM)"));
    QVERIFY(!service_.log().contains("requests were still running"));
}

QTEST_GUILESS_MAIN(TestServiceEvents)
#include "test_service_events.moc"
