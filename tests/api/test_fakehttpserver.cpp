// The HTTP fixture's own request parsing, which every client test relies on.
#include "tests/support/fakehttpserver.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// Speaks raw HTTP over a real loopback socket, so each row controls exactly which bytes arrive
// together.
class TestFakeHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void parsesRequests_data()
    {
        QTest::addColumn<QByteArrayList>("writes"); // sent one after the other on one connection
        // targets and bodies run in parallel: entry i of both describes the i-th request the
        // server should record.
        QTest::addColumn<QByteArrayList>("targets");
        QTest::addColumn<QByteArrayList>("bodies");

        QTest::newRow("content-length body")
            << QByteArrayList{"POST /a?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"}
            << QByteArrayList{"/a?x=1"} << QByteArrayList{"hello"};
        // The first cut falls inside a header name and the second inside the body: "ab" and "cdef"
        // together make the 6 bytes announced.
        QTest::newRow("split across writes")
            << QByteArrayList{"POST /a HTTP/1.1\r\nContent-Len", "gth: 6\r\n\r\nab", "cdef"} << QByteArrayList{"/a"}
            << QByteArrayList{"abcdef"};
        // Chunks of 3 and 2 bytes join to "abcde". The extension ";x=y" and the trailer must not
        // end up in the body, and the closing zero chunk arrives only with the second write.
        QTest::newRow("chunked body with trailer")
            << QByteArrayList{"POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n",
                              "0\r\nX-Trailer: 1\r\n\r\n"}
            << QByteArrayList{"/c"} << QByteArrayList{"abcde"};
        // Both requests arrive in one write, so bytes after the first must be kept for the next.
        // The GET has no length and thus an empty body; the lower-case header name must work too.
        QTest::newRow("two requests on one keep-alive connection")
            << QByteArrayList{"GET /one HTTP/1.1\r\n\r\nPOST /two HTTP/1.1\r\ncontent-length: 2\r\n\r\nok"}
            << QByteArrayList{"/one", "/two"} << QByteArrayList{"", "ok"};
    }
    void parsesRequests()
    {
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArrayList, targets);
        QFETCH(QByteArrayList, bodies);

        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefaultReply(FakeHttpServer::Reply::text(200, "fine"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected());
        for (const QByteArray& chunk : writes) {
            socket.write(chunk);
            QVERIFY(socket.waitForBytesWritten());
            QCoreApplication::processEvents(); // let the fixture read this piece on its own
        }
        // Waits with the event loop running, and also guarantees that the indexes below are within
        // the recorded requests.
        QTRY_COMPARE(server.requestCount(), int(targets.size()));
        for (int i = 0; i < targets.size(); ++i) {
            QCOMPARE(server.requests().at(i).target, targets.at(i));
            QCOMPARE(server.requests().at(i).body, bodies.at(i));
        }
        // One answer per request, on the same connection.
        QByteArray answers;
        // The macro evaluates this more than once, and readAll empties the socket each time, so
        // the pieces are gathered in answers. Two requests need two status lines.
        QTRY_VERIFY((answers += socket.readAll()).count("HTTP/1.1 200 OK") == targets.size());
    }
};

QTEST_GUILESS_MAIN(TestFakeHttpServer)
#include "test_fakehttpserver.moc"
