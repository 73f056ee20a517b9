#include "apiclient.h"

#include "requestencoding.h"
#include "serviceurl.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QUrl>

namespace {
const QString kUnknownError = QStringLiteral("Unknown error");
const QString kDeviceName = QStringLiteral("Kestrune Desktop");
const QByteArray kJsonContentType = "application/json";
const QByteArray kDeviceTokenHeader = "X-Device-Token";
const QByteArray kDeviceNameHeader = "X-Device-Name";
} // namespace

ApiClient::ApiClient(QObject* parent) : QObject(parent)
{
    m_deviceName = kDeviceName;
    cookieJar = new QNetworkCookieJar(this);
    network.setCookieJar(cookieJar);
    // The manager takes the jar only when it has no other parent; it stays ours.
    cookieJar->setParent(this);
    m_baseUrl = ServiceUrl::origin();
    m_deviceId = loadOrCreateDeviceId();
}

ApiClient::~ApiClient()
{
    // Replies still in flight die with the manager below; make sure none of
    // them can reach a handler of this half-destroyed client on the way.
    const auto pending = network.findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : pending)
        reply->disconnect(this);
}

QString ApiClient::deviceId() const { return m_deviceId; }
QString ApiClient::deviceName() const { return m_deviceName; }
QString ApiClient::baseUrl() const { return m_baseUrl; }

void ApiClient::setTransferTimeouts(int jsonMs, int uploadMs)
{
    jsonTimeoutMs = jsonMs;
    uploadTimeoutMs = uploadMs;
}

QNetworkRequest ApiClient::buildRequest(const QString& path) const
{
    QNetworkRequest request(QUrl(m_baseUrl + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonContentType);
    request.setRawHeader(kDeviceTokenHeader, m_deviceId.toUtf8());
    request.setRawHeader(kDeviceNameHeader, m_deviceName.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Without it a service that accepts the connection and never answers would
    // leave the call, and the page waiting on it, pending for good.
    request.setTransferTimeout(jsonTimeoutMs);
    return request;
}

void ApiClient::handleJsonReply(QNetworkReply* reply, SuccessHandler onSuccess, FailureHandler onFailure)
{
    connect(reply, &QNetworkReply::finished, this,
            [reply, onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)]() {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // A body that is not JSON leaves a null document; that is not a failure by itself.
                // An aborted reply (a transfer timeout) is closed and has no body to read.
                const QJsonDocument document =
                    reply->isOpen() ? QJsonDocument::fromJson(reply->readAll()) : QJsonDocument();
                if (reply->error() != QNetworkReply::NoError) {
                    const QString message = document.isObject() ? extractErrorMessage(document) : reply->errorString();
                    if (onFailure)
                        onFailure(message, status);
                } else if (onSuccess) {
                    onSuccess(document, status);
                }
                reply->deleteLater();
            });
}

QString ApiClient::extractErrorMessage(const QJsonDocument& document)
{
    if (!document.isObject())
        return kUnknownError;
    const QJsonObject object = document.object();
    // Presence is decided by the key alone: a "message" that is a number or null gives "".
    if (object.contains(QLatin1String("message")))
        return object.value(QLatin1String("message")).toString();
    if (object.contains(QLatin1String("error")))
        return object.value(QLatin1String("error")).toString();
    return kUnknownError;
}

void ApiClient::getJson(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure)
{
    handleJsonReply(network.get(buildRequest(path)), std::move(onSuccess), std::move(onFailure));
}

void ApiClient::postJson(const QString& path, const QByteArray& body, SuccessHandler onSuccess,
                         FailureHandler onFailure)
{
    handleJsonReply(network.post(buildRequest(path), body), std::move(onSuccess), std::move(onFailure));
}

void ApiClient::handleServerReply(QNetworkReply* reply, ServerSuccessHandler onSuccess)
{
    connect(reply, &QNetworkReply::finished, this, [this, reply, onSuccess = std::move(onSuccess)]() {
        // The body of a failed server call is not read: the toolkit's text is reported as it stands.
        if (reply->error() != QNetworkReply::NoError) {
            const QString error = reply->errorString();
            reply->deleteLater();
            emit serversFailed(error);
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        onSuccess(document);
    });
}

QNetworkReply* ApiClient::postImage(const QString& path, const QString& fieldName, const QString& filePath)
{
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return nullptr;
    }
    const QString extension = RequestEncoding::lowerCaseExtension(filePath);

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%1.%2\"").arg(fieldName, extension));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/%1").arg(extension));
    part.setBodyDevice(file); // streamed from the open file, not read into memory
    file->setParent(multiPart);
    multiPart->append(part);

    // A plain request: the device headers and the JSON content type do not belong
    // on an upload; the cookie jar still adds the session cookie.
    QNetworkRequest request(QUrl(m_baseUrl + path, QUrl::TolerantMode));
    request.setTransferTimeout(uploadTimeoutMs);
    QNetworkReply* reply = network.post(request, multiPart);
    multiPart->setParent(reply); // file, body and reply go together
    return reply;
}
