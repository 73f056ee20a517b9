/*
 * Sends HTTP requests to the service and blocks until each one is answered or times out, handing
 * back a plain HttpReply value. get, post, deleteResource and postMultipart build their request
 * with request(), give it to the network manager and pass the reply to wait(), which spins a local
 * event loop; the JSON, register and login calls go through post. The manager's cookie jar carries
 * the session from a login to later calls on the same client. postFromAddress stands apart: it
 * writes to a raw socket and shares neither the jar nor the device headers.
 */
#include "tests/service/serviceclient.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>

QJsonObject plainBody(const QString& to, const QString& text)
{
    return QJsonObject{{QStringLiteral("to"), to},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("iv"), QString()},
                       {QStringLiteral("encryptedKey"), QString()},
                       {QStringLiteral("senderEncryptedKey"), QString()},
                       {QStringLiteral("recipientKeys"), QJsonArray()},
                       {QStringLiteral("senderKeys"), QJsonArray()},
                       {QStringLiteral("algorithm"), QStringLiteral("plain")},
                       {QStringLiteral("encrypted"), 0}};
}

namespace {
const QByteArray kCookieName = QByteArrayLiteral("kestrune_session");
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    // The first match wins, so a header held in several pairs yields only its first value.
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return {};
}

QByteArray HttpReply::describe() const
{
    return "status " + QByteArray::number(status) + " body " + body.left(300) + " error " + errorString.toUtf8();
}

HttpReply postFromAddress(const QUrl& baseUrl, const QString& sourceAddress, const QString& path,
                          const QJsonObject& object)
{
    HttpReply result;
    QTcpSocket socket;
    // Binding before connecting is what fixes the source address. When it fails, status stays 0
    // and errorString says why.
    if (!socket.bind(QHostAddress(sourceAddress))) {
        result.errorString = QStringLiteral("cannot bind to ") + sourceAddress;
        return result;
    }
    // The base URL must name its port, since port() gives -1 for a URL without one.
    socket.connectToHost(baseUrl.host(), static_cast<quint16>(baseUrl.port()));
    if (!socket.waitForConnected(ServiceClient::kTimeoutMs)) {
        result.errorString = socket.errorString();
        return result;
    }
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The length counts UTF-8 bytes of the finished body, not characters. "Connection: close"
    // matters to the read loop below, which takes the end of the connection as the end of the
    // answer.
    socket.write("POST " + path.toUtf8() + " HTTP/1.1\r\nHost: " + baseUrl.host().toUtf8()
                 + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray raw;
    // The timeout applies to each wait for more data, not to the whole answer. Bytes that arrive
    // together with the close are picked up by the readAll after the loop.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(ServiceClient::kTimeoutMs))
        raw += socket.readAll();
    raw += socket.readAll();
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        result.errorString = QStringLiteral("no complete HTTP answer");
        return result;
    }
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    // "HTTP/1.1 401 Unauthorized" gives 401. value() returns an empty array for a missing part, so
    // a malformed status line ends as 0 instead of reading out of range.
    result.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first colon separates name from value, so a value may hold colons itself.
        // Trimming also drops the '\r' left over from splitting at '\n'.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            result.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    result.body = raw.mid(headEnd + 4); // the service answers with Content-Length, never chunked
    return result;
}

ServiceClient::ServiceClient(const QUrl& baseUrl) : baseUrl_(baseUrl)
{
    manager_.setCookieJar(new QNetworkCookieJar(&manager_));
}

QNetworkRequest ServiceClient::request(const QString& path, bool json) const
{
    // Joining as text lets a path such as "/api/users/search?q=al" keep its query. The path must
    // start with a slash.
    QNetworkRequest req(QUrl(baseUrl_.toString() + path));
    // Multipart posts pass false, because Qt has to write that content type itself with the
    // boundary it chose.
    if (json) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        req.setRawHeader("X-Device-Token", kDeviceToken.toLatin1());
        req.setRawHeader("X-Device-Name", "Kestrune Desktop");
    }
    if (!caCertificates_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This replaces the default list of authorities instead of extending it, so once
        // certificates were added only those count.
        tls.setCaCertificates(caCertificates_);
        req.setSslConfiguration(tls);
    }
    return req;
}

HttpReply ServiceClient::wait(QNetworkReply* reply)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(kTimeoutMs);
    // A reply that has already finished will not emit finished again, and the loop would then sit
    // out the full timeout.
    if (!reply->isFinished())
        loop.exec();
    // Still unfinished means the timer fired. Aborting finishes the reply with an error, which is
    // copied below.
    if (!reply->isFinished())
        reply->abort();
    HttpReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    result.error = reply->error();
    result.errorString = reply->errorString();
    reply->deleteLater();
    return result;
}

HttpReply ServiceClient::get(const QString& path, const QByteArray& ifNoneMatch)
{
    QNetworkRequest req = request(path, true);
    if (!ifNoneMatch.isEmpty())
        req.setRawHeader("If-None-Match", ifNoneMatch);
    return wait(manager_.get(req));
}

HttpReply ServiceClient::post(const QString& path, const QByteArray& body, const QByteArray& contentType)
{
    QNetworkRequest req = request(path, true);
    // Overrides the JSON type that request() has just set.
    req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return wait(manager_.post(req, body));
}

HttpReply ServiceClient::postJson(const QString& path, const QJsonObject& object)
{
    return post(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HttpReply ServiceClient::deleteResource(const QString& path)
{
    return wait(manager_.deleteResource(request(path, true)));
}

HttpReply ServiceClient::postMultipart(const QString& path, const QByteArray& field, const QByteArray& fileName,
                                       const QByteArray& contentType, const QByteArray& bytes)
{
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"" + field + "\"; filename=\"" + fileName + "\""));
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    part.setBody(bytes);
    multi->append(part);
    QNetworkReply* reply = manager_.post(request(path, false), multi);
    // The multipart body must outlive the upload, so the reply owns it and deletes it along with
    // itself.
    multi->setParent(reply);
    return wait(reply);
}

HttpReply ServiceClient::registerUser(const QString& name, const QString& password)
{
    return postJson(QStringLiteral("/api/auth/register"),
                    QJsonObject{{QStringLiteral("username"), name}, {QStringLiteral("password"), password}});
}

HttpReply ServiceClient::login(const QString& name, const QString& password, bool rememberMe)
{
    return postJson(QStringLiteral("/api/auth/login"), QJsonObject{{QStringLiteral("username"), name},
                                                                   {QStringLiteral("password"), password},
                                                                   {QStringLiteral("rememberMe"), rememberMe}});
}

bool ServiceClient::signUpAndIn(const QString& name)
{
    // 409 means the name is already taken, which is fine here: if it was registered with the
    // default password, the login succeeds.
    const HttpReply registered = registerUser(name);
    if (registered.status != 201 && registered.status != 409)
        return false;
    return login(name).status == 200;
}

QByteArray ServiceClient::sessionCookie() const
{
    const auto cookies = manager_.cookieJar()->cookiesForUrl(baseUrl_);
    for (const QNetworkCookie& cookie : cookies)
        if (cookie.name() == kCookieName)
            return cookie.value();
    return {};
}

void ServiceClient::setSessionCookie(const QByteArray& value)
{
    QNetworkCookie cookie(kCookieName, value);
    cookie.setPath(QStringLiteral("/"));
    // Clearing swaps in a new jar, so it must come before cookieJar() is asked for. The given
    // value is then the only cookie sent.
    clearCookies();
    manager_.cookieJar()->setCookiesFromUrl({cookie}, baseUrl_);
}

// The manager owns its jar and deletes the old one when a new one is set.
void ServiceClient::clearCookies() { manager_.setCookieJar(new QNetworkCookieJar(&manager_)); }
