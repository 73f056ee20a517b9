/*
 * Answers HTTP/1.1 requests on the loopback interface with scripted replies and records what was
 * asked. Bytes from each socket gather in buffers_, takeRequest cuts complete requests off the
 * front, and each one is recorded, answered through replyFor and serialise, then announced with
 * requestReceived. Work is driven by socket signals, so it needs a running Qt event loop. Scripts
 * and records are shared by all connections and stay until cleared.
 */
#include "tests/support/fakehttpserver.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
const QByteArray kHeaderEnd = "\r\n\r\n";
const QByteArray kLineEnd = "\r\n";
constexpr int kDefaultStatus = 404;

// The first match in arrival order wins, whatever the case of the name. An absent header and an
// empty one both give an empty result; hasHeader tells them apart.
QByteArray findHeader(const QList<FakeHttpServer::Header>& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QList<FakeHttpServer::Header> parseHeaderLines(const QByteArray& block)
{
    QList<FakeHttpServer::Header> headers;
    // Splitting at the line feed and trimming removes the carriage return too, so either line
    // ending is accepted.
    for (const QByteArray& line : block.split('\n')) {
        const QByteArray trimmedLine = line.trimmed();
        const qsizetype colon = trimmedLine.indexOf(':');
        if (colon <= 0)
            continue;
        headers.append({trimmedLine.left(colon).trimmed(), trimmedLine.mid(colon + 1).trimmed()});
    }
    return headers;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Decodes a complete chunked body at the front of `data`; false when incomplete.
bool takeChunked(QByteArray& data, QByteArray* body)
{
    // Decodes into a local copy and leaves data and body alone until the last chunk is found, so a
    // call that returned false can be repeated from the start once more bytes are in. For
    // "5\r\nhello\r\n0\r\n\r\n" position goes 0, 3, 10, 13, and 15 bytes are removed.
    QByteArray decoded;
    qsizetype position = 0;
    for (;;) {
        const qsizetype lineEnd = data.indexOf(kLineEnd, position);
        if (lineEnd < 0)
            return false;
        QByteArray sizeText = data.mid(position, lineEnd - position);
        // A chunk extension follows the size after a semicolon: "1a;x=y" is cut to "1a", which is
        // 26 bytes.
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toInt(&ok, 16);
        if (!ok)
            return false;
        position = lineEnd + kLineEnd.size();
        if (size == 0) {
            // Optional trailer lines, then an empty line.
            qsizetype end = -1;
            if (data.mid(position, kLineEnd.size()) == kLineEnd) {
                end = position + kLineEnd.size();
            } else {
                const qsizetype trailerEnd = data.indexOf(kHeaderEnd, position);
                if (trailerEnd < 0)
                    return false;
                end = trailerEnd + kHeaderEnd.size();
            }
            data.remove(0, end);
            *body = decoded;
            return true;
        }
        // The line ending after the chunk must have arrived as well, because position steps over
        // it below.
        if (data.size() < position + size + kLineEnd.size())
            return false;
        decoded.append(data.mid(position, size));
        position += size + kLineEnd.size();
    }
}
} // namespace

QByteArray FakeHttpServer::Request::path() const
{
    // Replies are looked up by this part alone, so "/a?x=1" is answered by what was set for "/a".
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray FakeHttpServer::Request::query() const
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? QByteArray() : target.mid(question + 1);
}

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const { return findHeader(headers, name); }

bool FakeHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A body that does not parse gives a null document.
QJsonDocument FakeHttpServer::Request::json() const { return QJsonDocument::fromJson(body); }

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const QByteArray& body)
{
    return text(status, body, "application/json");
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const QJsonDocument& document)
{
    return json(status, document.toJson(QJsonDocument::Compact));
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    // An empty content type leaves the header out altogether.
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withHeader(const QByteArray& name, const QByteArray& value)
{
    // Appends without replacing, so a name given twice is sent twice. Returning the reply itself
    // lets calls be chained.
    headers.append({name, value});
    return *this;
}

QByteArray FakeHttpServer::Part::header(const QByteArray& name) const { return findHeader(headers, name); }

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    // The sockets are children of the server object; stop their slots first.
    for (auto it = buffers_.cbegin(); it != buffers_.cend(); ++it)
        it.key()->disconnect(this);
}

// Port 0 lets the system choose a free port; port() and origin() give the real one only after this
// has succeeded.
bool FakeHttpServer::listen(quint16 port) { return server_->listen(QHostAddress::LocalHost, port); }

quint16 FakeHttpServer::port() const { return server_->serverPort(); }

QString FakeHttpServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeHttpServer::setRoute(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    // The method is upper-cased here and in replyFor, so its case does not matter. An empty method
    // makes the route answer any method on that path.
    routes_.insert({method.toUpper(), path}, reply);
}

void FakeHttpServer::setAnswerer(const QByteArray& method, const QByteArray& path, Answerer answerer)
{
    answerers_.insert({method.toUpper(), path}, std::move(answerer));
}

void FakeHttpServer::clearRoutes()
{
    // Queued replies, the default reply and the recorded requests are kept.
    routes_.clear();
    answerers_.clear();
}

void FakeHttpServer::enqueue(const Reply& reply) { queued_.enqueue(reply); }

void FakeHttpServer::setDefaultReply(const Reply& reply)
{
    fallback_ = reply;
    // A separate flag is needed because a default-made Reply could also be a reply someone set.
    hasFallback_ = true;
}

// While silent, requests are still taken, recorded and announced, but nothing is written and the
// connection stays open.
void FakeHttpServer::setSilent(bool on) { silent_ = on; }

void FakeHttpServer::reset()
{
    // Only scripts and records are cleared. The server keeps listening, and open connections keep
    // their buffered bytes.
    routes_.clear();
    answerers_.clear();
    queued_.clear();
    fallback_ = Reply();
    hasFallback_ = false;
    silent_ = false;
    recorded_.clear();
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const { return recorded_; }

int FakeHttpServer::requestCount() const { return int(recorded_.size()); }

FakeHttpServer::Request FakeHttpServer::lastRequest() const
{
    return recorded_.isEmpty() ? Request() : recorded_.last();
}

void FakeHttpServer::clearRequests() { recorded_.clear(); }

void FakeHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the loop takes them all.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // The entry must exist before data is handled, since onReadyRead ignores a socket it does
        // not find here.
        buffers_.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            buffers_.remove(socket);
            // Deletion is deferred because the socket is still emitting the signal that runs this.
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    auto it = buffers_.find(socket);
    if (it == buffers_.end())
        return;
    it->append(socket->readAll());
    Request request;
    // One read may bring part of a request or several at once; what is incomplete stays in the
    // buffer for the next read.
    while (takeRequest(*it, &request)) {
        recorded_.append(request);
        const int index = int(recorded_.size()) - 1;
        if (!silent_) {
            const bool closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            socket->write(serialise(replyFor(request), closeAfter));
            // Bytes still waiting to be written are sent before the connection closes.
            if (closeAfter)
                socket->disconnectFromHost();
        }
        emit requestReceived(index);
        it = buffers_.find(socket); // a slot of requestReceived may have changed the table
        if (it == buffers_.end())
            return;
    }
}

bool FakeHttpServer::takeRequest(QByteArray& buffer, Request* request)
{
    // Nothing is removed from the buffer until the whole request is there, so an incomplete one is
    // parsed again from its first byte on the next read.
    const qsizetype headEnd = buffer.indexOf(kHeaderEnd);
    if (headEnd < 0)
        return false;
    const QByteArray head = buffer.left(headEnd);
    const qsizetype firstLineEnd = head.indexOf(kLineEnd);
    const QByteArray requestLine = firstLineEnd < 0 ? head : head.left(firstLineEnd);
    const QList<QByteArray> words = requestLine.split(' ');

    Request parsed;
    // value() gives an empty array for a missing word, so a short request line leaves the method
    // or target empty.
    parsed.method = words.value(0);
    parsed.target = words.value(1);
    parsed.headers = firstLineEnd < 0 ? QList<Header>() : parseHeaderLines(head.mid(firstLineEnd + kLineEnd.size()));

    QByteArray rest = buffer.mid(headEnd + kHeaderEnd.size());
    // Chunked encoding is checked first, and Content-Length is then ignored.
    if (parsed.header("Transfer-Encoding").toLower().contains("chunked")) {
        if (!takeChunked(rest, &parsed.body))
            return false;
    } else {
        // A missing Content-Length reads as 0, giving an empty body. With a length of 5 and
        // "helloGET" waiting, the body is "hello" and "GET" stays for the next request.
        const qsizetype length = parsed.header("Content-Length").toLongLong();
        if (rest.size() < length)
            return false;
        parsed.body = rest.left(length);
        rest.remove(0, length);
    }
    buffer = rest;
    *request = parsed;
    return true;
}

FakeHttpServer::Reply FakeHttpServer::replyFor(const Request& request)
{
    const QByteArray path = request.path();
    auto route = routes_.constFind({request.method.toUpper(), path});
    // The order of lookup is a route for this method, a route for any method, an answerer, the
    // queue, the default reply, then a 404 naming the request. A matching route therefore hides an
    // answerer and uses up no queued reply.
    if (route == routes_.cend())
        route = routes_.constFind({QByteArray(), path});
    if (route != routes_.cend())
        return *route;
    if (const auto answerer = answerers_.constFind({request.method.toUpper(), path}); answerer != answerers_.cend())
        return (*answerer)(request);
    // Each queued reply serves one request, in the order added, whatever its path.
    if (!queued_.isEmpty())
        return queued_.dequeue();
    if (hasFallback_)
        return fallback_;
    QJsonObject error;
    error.insert(QStringLiteral("error"),
                 QStringLiteral("no scripted reply for %1 %2")
                     .arg(QString::fromLatin1(request.method), QString::fromLatin1(request.target)));
    return Reply::json(kDefaultStatus, QJsonDocument(error));
}

QByteArray FakeHttpServer::serialise(const Reply& reply, bool closeAfter)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + kLineEnd;
    bool hasLength = false;
    for (const auto& header : reply.headers) {
        hasLength = hasLength || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        out += header.first + ": " + header.second + kLineEnd;
    }
    // A Content-Length set on the reply is sent as it stands, even if it differs from the body's
    // size.
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + kLineEnd;
    out += closeAfter ? "Connection: close" : "Connection: keep-alive";
    out += kLineEnd + kLineEnd + reply.body;
    return out;
}

QList<FakeHttpServer::Part> FakeHttpServer::multipartParts(const Request& request)
{
    const QByteArray contentType = request.header("Content-Type");
    if (!contentType.toLower().startsWith("multipart/"))
        return {};
    QByteArray boundary;
    for (const QByteArray& parameter : contentType.split(';')) {
        const QByteArray trimmedParameter = parameter.trimmed();
        // Only the parameter's name is compared in lower case; the boundary keeps its own case
        // because it must match the body exactly.
        if (trimmedParameter.toLower().startsWith("boundary=")) {
            boundary = trimmedParameter.mid(int(qstrlen("boundary=")));
            if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
                boundary = boundary.mid(1, boundary.size() - 2);
        }
    }
    if (boundary.isEmpty())
        return {};

    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    QList<Part> parts;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        // With boundary "B" and body "--B\r\nX: 1\r\n\r\nhi\r\n--B--", start becomes 5 and next
        // 15, giving one part with body "hi"; position 17 then finds the closing delimiter.
        qsizetype start = position + delimiter.size();
        if (body.mid(start, 2) == "--")
            break; // closing delimiter
        start += kLineEnd.size();
        // The line ending before a delimiter belongs to the delimiter, so it is not counted in the
        // part's body. A part with no delimiter after it is dropped.
        const qsizetype next = body.indexOf(kLineEnd + delimiter, start);
        if (next < 0)
            break;
        const QByteArray chunk = body.mid(start, next - start);
        const qsizetype headersEnd = chunk.indexOf(kHeaderEnd);
        Part part;
        // Without an empty line the whole chunk is taken as body, with no headers.
        if (headersEnd >= 0) {
            part.headers = parseHeaderLines(chunk.left(headersEnd));
            part.body = chunk.mid(headersEnd + kHeaderEnd.size());
        } else {
            part.body = chunk;
        }
        parts.append(part);
        // Steps over the line ending so that position is again at the first dash of a delimiter,
        // as the loop expects.
        position = next + kLineEnd.size();
    }
    return parts;
}
