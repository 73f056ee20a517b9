/*
 * Accepts local HTTP connections, gathers their bytes per socket until a request is complete,
 * records it and sends it upstream. When the upstream reply finishes, the drop hook may cut the
 * client off; otherwise the rewrite hook edits the answer before it is written back. Hooks are
 * looked up at that moment, so one set while a request is in flight applies to it.
 */
#include "tests/support/rewritingproxy.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Headers the proxy's own connection sets for itself.
bool isHopHeader(const QByteArray& name)
{
    // Without the client's accept-encoding, the network manager negotiates compression itself and
    // hands over an unpacked body. The service's content-encoding and content-length would then no
    // longer describe that body.
    for (const char* hop : {"host", "content-length", "connection", "accept-encoding", "transfer-encoding",
                            "content-encoding", "keep-alive"})
        if (name.compare(hop, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

RewritingProxy::RewritingProxy(const QUrl& upstreamUrl, QObject* parent)
    : QObject(parent), upstream_(upstreamUrl), server_(new QTcpServer(this))
{
    // The client's own cookies pass through; the proxy keeps none.
    network_.setCookieJar(nullptr);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            buffers_.insert(socket, QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Once the buffer is gone, a late onReadyRead() for this socket finds no entry and
                // returns.
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

RewritingProxy::~RewritingProxy() = default;

bool RewritingProxy::listen() { return server_->listen(QHostAddress::LocalHost, 0); }

// The port is chosen by the system in listen(), so call this after it.
QString RewritingProxy::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort()); }

QList<FakeHttpServer::Request> RewritingProxy::requestsTo(const QByteArray& method, const QByteArray& path) const
{
    QList<FakeHttpServer::Request> matching;
    for (const FakeHttpServer::Request& request : recorded_)
        if (request.method == method && request.path() == path)
            matching.append(request);
    return matching;
}

void RewritingProxy::onReadyRead(QTcpSocket* socket)
{
    auto it = buffers_.find(socket);
    if (it == buffers_.end())
        return;
    it->append(socket->readAll());
    FakeHttpServer::Request request;
    // A request can span several reads, and one read can bring more than one. `it` is used again
    // after forward() returns, so forward() must leave buffers_ alone.
    while (FakeHttpServer::takeRequest(*it, &request))
        forward(socket, request);
}

void RewritingProxy::forward(QTcpSocket* socket, const FakeHttpServer::Request& request)
{
    recorded_.append(request);
    // The target already holds path and query: "/api/x?y=1" is appended to the upstream URL as it
    // stands.
    QNetworkRequest outgoing(QUrl(upstream_.toString() + QString::fromLatin1(request.target)));
    for (const FakeHttpServer::Header& header : request.headers)
        if (!isHopHeader(header.first))
            outgoing.setRawHeader(header.first, header.second);
    // Manual keeps the network manager from storing or adding cookies, so the Cookie header copied
    // above goes out unchanged.
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = network_.sendCustomRequest(outgoing, request.method, request.body);
    // The client may disconnect, and its socket be deleted, before the upstream reply finishes.
    QPointer<QTcpSocket> client = socket;
    connect(reply, &QNetworkReply::finished, this, [this, reply, client, request] {
        reply->deleteLater();
        if (!client)
            return;
        if (drop_ && drop_(request)) {
            client->abort();
            return;
        }
        FakeHttpServer::Reply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // No status means that no HTTP answer came, for instance on a refused connection; the
        // client gets 502 Bad Gateway.
        if (answer.status == 0)
            answer.status = 502;
        for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs()) {
            if (isHopHeader(header.first))
                continue;
            // Repeated Set-Cookie lines come joined by line breaks.
            for (const QByteArray& value : header.second.split('\n'))
                answer.headers.append({header.first, value});
        }
        answer.body = reply->readAll();
        if (rewrite_)
            rewrite_(request, answer);
        client->write(FakeHttpServer::serialise(answer, false));
    });
}
