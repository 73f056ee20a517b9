// The event channel's reader: the stream's pieces as they may arrive, and
// how it ends against a service with the channel, without it, and after
// the session ended.
#include "api/eventstream.h"
#include "tests/api/apitestsupport.h"

#include <QSignalSpy>

namespace {
// Checks EventStream at two levels. The parse rows feed raw bytes straight to the parser, with no
// network; the status rows run an ApiClient and an EventStream against a fake HTTP server and
// count the signals with spies. In both, a _data slot fills the columns that the slot of the same
// name fetches. The constant bounds, in milliseconds, the wait for a stream to close.
constexpr int kWaitMs = 5000;
} // namespace

class TestEventStream : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QByteArray>("left");
        const QByteArray ready = "data: {\"kind\":\"ready\"}\n\n";
        QTest::newRow("one event") << QList<QByteArray>{ready} << QStringList{"ready"} << QByteArray();
        QTest::newRow("keep-alives between")
            << QList<QByteArray>{":\n\n", ready, ":\n\n"} << QStringList{"ready"} << QByteArray();
        // The third piece ends the data line and the fourth brings the blank line, so the event is
        // complete only with the fourth.
        QTest::newRow("split anywhere") << QList<QByteArray>{"da", "ta: {\"kind\":", "\"ready\"}\n", "\n"}
                                        << QStringList{"ready"} << QByteArray();
        QTest::newRow("CRLF lines") << QList<QByteArray>{"data: {\"kind\":\"resync\"}\r\n\r\n"} << QStringList{"resync"}
                                    << QByteArray();
        QTest::newRow("two in one piece") << QList<QByteArray>{ready + "data: {\"kind\":\"messages\"}\n\n"}
                                          << QStringList{"ready", "messages"} << QByteArray();
        QTest::newRow("not JSON is skipped")
            << QList<QByteArray>{"data: {oops\n\n", ready} << QStringList{"ready"} << QByteArray();
        QTest::newRow("unfinished kept") << QList<QByteArray>{ready, "data: {\"kind\""} << QStringList{"ready"}
                                         << QByteArray("data: {\"kind\"");
    }
    void parse()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, kinds);
        QFETCH(QByteArray, left);
        QByteArray pending;
        QStringList seen;
        // One buffer goes into each call: parse() takes the finished events out of it and leaves
        // the rest, which the next piece extends. A piece may therefore yield no hint, or two.
        for (const QByteArray& piece : pieces) {
            pending += piece;
            for (const QJsonObject& hint : EventStream::parse(pending))
                seen << hint.value(QStringLiteral("kind")).toString();
        }
        QCOMPARE(seen, kinds);
        QCOMPARE(pending, left);
    }

    void endsWithTheServiceStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("hints");
        // 0 stands for a stream that was accepted and then ended; a refusal carries its HTTP
        // status, such as 404.
        QTest::addColumn<int>("closedWith");
        QTest::newRow("stream, then the connection ends")
            << 200 << QByteArray("data: {\"kind\":\"ready\"}\n\n:\n\ndata: {\"kind\":\"messages\"}\n\n") << 2 << 0;
        QTest::newRow("service without the channel") << 404 << QByteArray(R"({"message":"Not found."})") << 0 << 404;
        QTest::newRow("session ended") << 401 << QByteArray(R"({"message":"Sign in."})") << 0 << 401;
    }
    void endsWithTheServiceStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, hints);
        QFETCH(int, closedWith);
        ServerUnderTest fixture;
        QVERIFY(fixture.start());
        fixture.server.setRoute(
            "GET", "/api/events",
            FakeHttpServer::Reply::text(status, body, status == 200 ? "text/event-stream" : "application/json"));
        ApiClient api;
        EventStream stream(api);
        // The spies are attached before open() so that they miss no signal. closed has to come
        // from the event loop, since wait() sees only what is emitted while it runs.
        QSignalSpy opened(&stream, &EventStream::opened);
        QSignalSpy hint(&stream, &EventStream::hint);
        QSignalSpy closed(&stream, &EventStream::closed);
        stream.open();
        QVERIFY(closed.wait(kWaitMs));
        QCOMPARE(hint.count(), hints);
        // A refusal does not count as opened: the 404 row expects no opened and no hint, the 200
        // row one opened and two hints.
        QCOMPARE(opened.count(), hints > 0 ? 1 : 0);
        QCOMPARE(closed.first().first().toInt(), closedWith);
        QCOMPARE(fixture.server.lastRequest().header("Accept"), QByteArray("text/event-stream"));
        QVERIFY(!stream.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestEventStream)
#include "test_eventstream.moc"
