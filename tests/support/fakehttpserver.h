#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A small scriptable HTTP/1.1 server on 127.0.0.1 for tests.
//
// It records every request (method, target with query, headers in the order
// sent, body) and answers each with a scripted reply. Bodies with a
// Content-Length or chunked transfer coding are read in full; connections are
// kept alive, so the toolkit may send several requests over one connection.
//
// Choosing the answer, first match wins:
//   1. a route set with setRoute() for the request's method and path (the
//      target without its query); a route with an empty method matches any;
//      one set with setAnswerer() makes its reply from the request;
//   2. the next reply queued with enqueue() (each is used once);
//   3. the default reply (404 with a JSON "error" naming the request, unless
//      changed with setDefaultReply()).
// In silent mode the server accepts and records requests but never answers,
// which lets a test drive the client into its transfer timeout.
//
// Typical use:
//   FakeHttpServer server;
//   QVERIFY(server.listen());
//   qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
//   server.setRoute("GET", "/api/me", FakeHttpServer::Reply::json(200, R"({"username":"ada"})"));
//   ApiClient api;            // reads the service URL when constructed
//   api.fetchMe();
//   QTRY_COMPARE(server.requestCount(), 1);
//   QCOMPARE(server.lastRequest().header("X-Device-Name"), QByteArray("Kestrune Desktop"));
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray target; // path with query, exactly as sent (still percent-encoded)
        QList<Header> headers;
        QByteArray body; // chunked bodies are decoded

        QByteArray path() const;  // target up to '?'
        QByteArray query() const; // after '?', still encoded; empty without one
        // Header value by case-insensitive name; the first when repeated, empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        QJsonDocument json() const; // the body parsed as JSON (null when it is not JSON)
    };

    struct Reply
    {
        int status = 200;
        QList<Header> headers; // Content-Length is added unless given here
        QByteArray body;

        // A reply with Content-Type application/json and `body` as it stands
        // (which need not be valid JSON, for tests of broken answers).
        static Reply json(int status, const QByteArray& body);
        static Reply json(int status, const QJsonDocument& document);
        static Reply text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
        Reply& withHeader(const QByteArray& name, const QByteArray& value);
    };

    // One part of a multipart/form-data body.
    struct Part
    {
        QList<Header> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const; // case-insensitive, empty when absent
    };

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 at a free port.
    // On `port` of 127.0.0.1, or any free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:PORT", to put in KESTRUNE_SERVICE_URL

    void setRoute(const QByteArray& method, const QByteArray& path, const Reply& reply);
    // A route whose reply is made from the request (its query, its body), as a service's would be.
    using Answerer = std::function<Reply(const Request&)>;
    void setAnswerer(const QByteArray& method, const QByteArray& path, Answerer answerer);
    void clearRoutes();
    void enqueue(const Reply& reply);
    void setDefaultReply(const Reply& reply);
    void setSilent(bool silent);
    // Back to the state after construction: no routes, queue or default reply,
    // answering, no recorded requests. The port stays the same.
    void reset();

    QList<Request> requests() const;
    int requestCount() const;
    Request lastRequest() const; // a default Request when none arrived yet
    void clearRequests();

    // The parts of a multipart/form-data request (empty when it is not one).
    static QList<Part> multipartParts(const Request& request);
    // Takes one complete request off the front of `buffer`; false when more bytes are needed.
    static bool takeRequest(QByteArray& buffer, Request* request);
    static QByteArray serialise(const Reply& reply, bool closeAfter);

signals:
    // After a request has been recorded (and answered unless silent); `index` into requests().
    void requestReceived(int index);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    Reply replyFor(const Request& request);

    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QMap<QPair<QByteArray, QByteArray>, Reply> routes_; // (method, path)
    QMap<QPair<QByteArray, QByteArray>, Answerer> answerers_;
    QQueue<Reply> queued_;
    Reply fallback_;
    bool hasFallback_ = false;
    bool silent_ = false;
    QList<Request> recorded_;
};
