// The event channel's feeds and the relay's payloads, in process: a feed's
// unsent hints stay bounded whatever a client fails to read, sessions end
// only their own feeds, and the processes' payloads read back as sent.
#include "service/eventhub.h"
#include "service/pgevents.h"

#include <QtTest>

#include <string>

using namespace kestrune::service;

namespace {

int framesIn(const std::string& text)
{
    int frames = 0;
    for (std::size_t at = text.find("data: "); at != std::string::npos; at = text.find("data: ", at + 1))
        ++frames;
    return frames;
}

} // namespace

class TestServiceEventHub : public QObject
{
    Q_OBJECT

private slots:
    void unsentHintsStayBounded_data()
    {
        QTest::addColumn<int>("pushes");
        QTest::addColumn<bool>("sameSubject");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("resync");
        const int limit = static_cast<int>(kFeedPendingLimit);
        QTest::newRow("one conversation, many sends") << 1000 << true << 1 << false;
        QTest::newRow("as many conversations as the limit") << limit << false << limit << false;
        QTest::newRow("one more than the limit") << limit + 1 << false << 1 << true;
        QTest::newRow("thousands of conversations") << 5000 << false << 1 << true;
    }
    void unsentHintsStayBounded()
    {
        QFETCH(int, pushes);
        QFETCH(bool, sameSubject);
        QFETCH(int, frames);
        QFETCH(bool, resync);
        EventFeed feed(QStringLiteral("alice"), "digest", kEventKeepAlive);
        feed.take(); // the "ready" every channel starts with
        for (int i = 0; i < pushes; ++i)
            feed.push(sameSubject ? std::string("messages:bob") : "messages:peer" + std::to_string(i),
                      events::messages(QStringLiteral("peer"), i + 1));
        const std::string out = feed.take();
        QCOMPARE(framesIn(out), frames);
        QCOMPARE(out.find("\"kind\":\"resync\"") != std::string::npos, resync);
        if (sameSubject) // the newest hint of a subject is the one kept
            QVERIFY(out.find("\"upTo\":\"" + std::to_string(pushes) + "\"") != std::string::npos);
        QVERIFY(feed.take().empty());
    }

    void sessionsEndOnlyTheirFeeds()
    {
        EventHub hub;
        const auto mine = hub.open(QStringLiteral("alice"), "first");
        const auto other = hub.open(QStringLiteral("alice"), "second");
        int woken = 0;
        mine->attach([&woken] { ++woken; });
        hub.endSession("first");
        QVERIFY(mine->ended());
        QVERIFY(!other->ended());
        QCOMPARE(woken, 1);
        // The second feed still hears of alice's messages; the ended one takes none.
        hub.deliver({{QStringLiteral("alice"), "messages:bob", events::messages(QStringLiteral("bob"), 7)}});
        mine->take();
        QVERIFY(other->take().find("\"upTo\":\"7\"") != std::string::npos);
        hub.checkSessions([](const std::string& digest) -> std::optional<bool> { return digest != "second"; });
        QVERIFY(other->ended());
    }

    void relayPayloadsReadBack()
    {
        std::vector<AccountEvent> batch;
        for (int i = 0; i < 200; ++i)
            batch.push_back(
                {QStringLiteral("user%1").arg(i), "messages:bob", events::messages(QStringLiteral("bob"), i)});
        batch.push_back({QString(), kSessionEndedSubject, "digest"});
        batch.push_back({QStringLiteral("bad\tname"), "messages:bob", "{}"}); // never sent: it would not read back
        const std::vector<std::string> payloads = PgEventRelay::encode("origin-a", batch);
        QVERIFY(payloads.size() > 1);
        std::vector<AccountEvent> back;
        for (const std::string& payload : payloads) {
            QVERIFY(payload.size() <= PgEventRelay::kPayloadLimit);
            // The process that sent them skips its own.
            QVERIFY(PgEventRelay::decode("origin-a", payload).empty());
            for (const AccountEvent& event : PgEventRelay::decode("origin-b", payload))
                back.push_back(event);
        }
        QCOMPARE(back.size(), batch.size() - 1);
        for (std::size_t i = 0; i < back.size(); ++i) {
            QCOMPARE(back[i].account, batch[i].account);
            QCOMPARE(back[i].subject, batch[i].subject);
            QCOMPARE(back[i].json, batch[i].json);
        }
    }
};

QTEST_GUILESS_MAIN(TestServiceEventHub)
#include "test_service_eventhub.moc"
