#include "api/apiclient.h"

#include "api/requestencoding.h"
#include "api/serviceurl.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

// The jar of the client's one session; it forgets everything at sign-out.
class SessionCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    void clear() { setAllCookies({}); }
};

namespace {
const QString kUnknownError = QStringLiteral("Unknown error");
const QString kDeviceName = QStringLiteral("Kestrune Desktop");
const QByteArray kJsonContentType = "application/json";
const QByteArray kDeviceTokenHeader = "X-Device-Token";
const QByteArray kDeviceNameHeader = "X-Device-Name";
const QByteArray kContentEncodingHeader = "Content-Encoding";
const QByteArray kETagHeader = "ETag";
const QByteArray kIfNoneMatchHeader = "If-None-Match";
const QByteArray kServerHeader = "Server";
// The service's own headers start so (compared in lower case).
const QByteArray kOwnHeaderPrefix = "x-kestrune-";
// "Not Modified": the answer to If-None-Match when the body would be the same.
constexpr int kNotModified = 304;

bool isRedirectStatus(int status)
{
    constexpr int kFirstRedirect = 300;
    constexpr int kLastRedirect = 399;
    return status >= kFirstRedirect && status <= kLastRedirect;
}
} // namespace

ApiClient::ApiClient(QObject* parent) : ApiClient(nullptr, parent) { }

ApiClient::ApiClient(QNetworkAccessManager* manager, QObject* parent) : QObject(parent)
{
    network_ = manager ? manager : new QNetworkAccessManager(this);
    ownDeviceName_ = kDeviceName;
    cookieJar_ = new SessionCookieJar(this);
    network_->setCookieJar(cookieJar_);
    // The manager takes the jar only when it has no other parent; it stays ours.
    cookieJar_->setParent(this);
    serviceOrigin_ = ServiceUrl::origin();
    installationId_ = loadOrCreateDeviceId();
    ownDeviceId_ = installationId_;
    parsing_.setMaxThreadCount(1);
}

ApiClient::~ApiClient()
{
    // A parse under way finishes first; what it hands back is dropped with the client.
    parsing_.waitForDone();
    // Replies still in flight die with the manager; make sure none of them can
    // reach a handler of this half-destroyed client on the way.
    const auto pending = network_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : pending)
        reply->disconnect(this);
}

QString ApiClient::deviceId() const { return ownDeviceId_; }

void ApiClient::setDeviceId(const QString& deviceId)
{
    ownDeviceId_ = deviceId.trimmed().isEmpty() ? installationId_ : deviceId.trimmed();
}

QList<QNetworkCookie> ApiClient::serviceCookies() const
{
    return cookieJar_->cookiesForUrl(QUrl(serviceOrigin_ + '/'));
}

void ApiClient::logout(bool removeThisDevice)
{
    // The request takes the session cookie now, as it is made; the jar can be
    // emptied right after. Its answer clears the cookie at the service's word
    // (an expired Set-Cookie): that must not reach the jar, which may hold a
    // newer sign-in's cookie by the time it arrives.
    // Removing this device ends the session with it at the service (one
    // request: a logout beside it could end the session first).
    QNetworkRequest request =
        buildRequest(removeThisDevice ? QStringLiteral("/api/chat/device-key/")
                                            + RequestEncoding::pathSegment(ownDeviceId_) + QStringLiteral("?signOut=1")
                                      : QStringLiteral("/api/auth/logout"));
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = removeThisDevice ? network_->deleteResource(request) : network_->post(request, QByteArray());
    ++generation_;
    cookieJar_->clear();
    validated_.clear();
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
QString ApiClient::deviceName() const { return ownDeviceName_; }
QString ApiClient::baseUrl() const { return serviceOrigin_; }

void ApiClient::setBaseUrl(const QString& origin)
{
    if (origin == serviceOrigin_)
        return;
    serviceOrigin_ = origin;
    facts_ = ConnectionFacts();
    validated_.clear();
}

QByteArray ApiClient::sessionCookies() const
{
    QByteArray lines;
    for (const QNetworkCookie& cookie : serviceCookies())
        lines += cookie.toRawForm(QNetworkCookie::NameAndValueOnly) + '\n';
    return lines;
}

void ApiClient::resumeSession(const QByteArray& cookies)
{
    const QUrl url(serviceOrigin_ + '/');
    cookieJar_->setCookiesFromUrl(QNetworkCookie::parseCookies(cookies), url);
    validated_.clear();
    getJson(
        QStringLiteral("/api/me"),
        [this](const QJsonDocument& document, int status) {
            if (document.isObject())
                emit meLoaded(document.object());
            else
                emit sessionResumeFailed(refusalTexts_.unreadable, status);
        },
        [this](const QString& message, int status) {
            constexpr int kUnauthorized = 401;
            if (status == kUnauthorized)
                cookieJar_->clear();
            emit sessionResumeFailed(message, status);
        });
}

void ApiClient::noteConnection(QNetworkReply* reply)
{
    if (reply->url().toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::StripTrailingSlash) != serviceOrigin_)
        return;
    facts_.answered = true;
    facts_.encrypted = reply->url().scheme() == QLatin1String("https");
    facts_.http2 = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    facts_.serverHeader = QString::fromLatin1(reply->rawHeader(kServerHeader)).trimmed();
}

void ApiClient::setTransferTimeouts(int jsonMs, int uploadMs)
{
    jsonTimeoutMs_ = jsonMs;
    uploadTimeoutMs_ = uploadMs;
}

void ApiClient::setRefusalTexts(const RefusalTexts& texts) { refusalTexts_ = texts; }

QSslConfiguration ApiClient::secureConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    return configuration;
}

void ApiClient::addCaCertificateForTests(const QSslCertificate& certificate) { tls_.addCaCertificate(certificate); }

void ApiClient::requireTls13(QNetworkRequest& request) const
{
    // Plain http (to loopback only, for development) carries no TLS settings.
    if (request.url().scheme() == QLatin1String("https"))
        request.setSslConfiguration(tls_);
}

QNetworkRequest ApiClient::buildRequest(const QString& path) const
{
    QNetworkRequest request(QUrl(serviceOrigin_ + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonContentType);
    request.setRawHeader(kDeviceTokenHeader, ownDeviceId_.toUtf8());
    request.setRawHeader(kDeviceNameHeader, ownDeviceName_.toUtf8());
    requireTls13(request);
    // A redirect would repeat the request, password and device token included, to
    // wherever the answer points: it is refused instead (collectReply).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Without it a service that accepts the connection and never answers would
    // leave the call, and the page waiting on it, pending for good.
    request.setTransferTimeout(jsonTimeoutMs_);
    // The toolkit's own guard against compression bombs would refuse a large but
    // legitimate history; the client's limits (collectReply) bound the inflated size.
    request.setDecompressedSafetyCheckThreshold(kHistoryReplyLimit);
    return request;
}

void ApiClient::collectReply(QNetworkReply* reply, qint64 limit, const OutcomeHandler& done, bool polled)
{
    struct Collected
    {
        QByteArray body;
        QString refusal;
    };
    auto collected = std::make_shared<Collected>();
    const quint64 madeIn = generation_;
    const auto status = [reply]() { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    // Ends the transfer at once; `finished` follows, and the refusal is what it reports.
    const auto refuse = [reply, collected](const QString& text) {
        if (!collected->refusal.isEmpty())
            return;
        collected->refusal = text;
        collected->body.clear();
        reply->abort();
    };
    // Takes what has arrived, unless it would pass the limit.
    const auto take = [this, reply, collected, limit, refuse]() {
        if (!collected->refusal.isEmpty() || !reply->isOpen())
            return;
        if (collected->body.size() + reply->bytesAvailable() > limit) {
            refuse(refusalTexts_.tooLarge);
            return;
        }
        collected->body += reply->readAll();
    };
    const auto checkHeaders = [this, reply, limit, polled, status, refuse]() {
        const int code = status();
        // Only a poll that sent If-None-Match may hear "unchanged".
        if (isRedirectStatus(code) && !(polled && code == kNotModified)) {
            refuse(refusalTexts_.redirect.arg(code));
            return;
        }
        // A compressed body's announced length says nothing about its inflated size;
        // that is counted as it is read.
        const bool plain = reply->rawHeader(kContentEncodingHeader).isEmpty();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (plain && length.isValid() && length.toLongLong() > limit)
            refuse(refusalTexts_.tooLarge);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, checkHeaders);
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, collected, status, checkHeaders, take, done, madeIn]() {
                // A reply for a session that has been signed out since reports nothing.
                if (madeIn != generation_) {
                    reply->deleteLater();
                    return;
                }
                checkHeaders();
                take();
                ReplyOutcome outcome;
                outcome.status = status();
                if (outcome.status > 0)
                    noteConnection(reply);
                if (!collected->refusal.isEmpty()) {
                    outcome.failed = true;
                    outcome.refused = true;
                    outcome.errorText = collected->refusal;
                } else {
                    outcome.failed = reply->error() != QNetworkReply::NoError;
                    outcome.errorText = outcome.failed ? reply->errorString() : QString();
                    // A server below TLS 1.3, or one whose certificate is not trusted, is refused in
                    // the handshake; the toolkit's text alone would not say what the client asks for.
                    if (reply->error() == QNetworkReply::SslHandshakeFailedError)
                        outcome.errorText = refusalTexts_.tlsRefused.arg(reply->errorString());
                    outcome.body = std::move(collected->body);
                    outcome.etag = reply->rawHeader(kETagHeader);
                    outcome.retryAfter = reply->rawHeader(QByteArrayLiteral("Retry-After"));
                    for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs()) {
                        const QByteArray name = header.first.toLower();
                        if (name.startsWith(kOwnHeaderPrefix))
                            outcome.facts.insert(name, header.second);
                    }
                }
                reply->deleteLater();
                done(outcome);
            });
}

void ApiClient::handleJsonReply(QNetworkReply* reply, qint64 limit, SuccessHandler onSuccess, FailureHandler onFailure)
{
    collectReply(reply, limit,
                 [onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)](const ReplyOutcome& outcome) {
                     reportJson(outcome, QJsonDocument::fromJson(outcome.body), onSuccess, onFailure);
                 });
}

void ApiClient::reportJson(const ReplyOutcome& outcome, const QJsonDocument& document, const SuccessHandler& onSuccess,
                           const FailureHandler& onFailure)
{
    // A body that is not JSON (or nested past the parser's limit) leaves a null
    // document; that is not a failure by itself.
    if (outcome.failed) {
        const QString message =
            !outcome.refused && document.isObject() ? extractErrorMessage(document) : outcome.errorText;
        if (onFailure)
            onFailure(message, outcome.status);
    } else if (onSuccess) {
        onSuccess(document, outcome.status);
    }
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

void ApiClient::getJson(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure, qint64 limit)
{
    handleJsonReply(network_->get(buildRequest(path)), limit, std::move(onSuccess), std::move(onFailure));
}

void ApiClient::getPolled(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure, qint64 limit,
                          Kept kept)
{
    getPolledWithFacts(
        path,
        [onSuccess = std::move(onSuccess)](const QJsonDocument& document, int status, const Facts&) {
            if (onSuccess)
                onSuccess(document, status);
        },
        std::move(onFailure), limit, kept);
}

void ApiClient::getPolledWithFacts(const QString& path, PolledHandler onSuccess, FailureHandler onFailure, qint64 limit,
                                   Kept kept)
{
    QNetworkRequest request = buildRequest(path);
    if (const Validated* known = validated_.object(path))
        request.setRawHeader(kIfNoneMatchHeader, known->etag);
    collectReply(
        network_->get(request), limit,
        [this, path, kept, onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)](ReplyOutcome outcome) {
            const auto succeeded = [&onSuccess, &outcome](const QJsonDocument& document, const Facts& facts) {
                if (onSuccess)
                    onSuccess(document, outcome.status, facts);
            };
            if (!outcome.failed && outcome.status == kNotModified) {
                if (Validated* known = validated_.object(path)) {
                    for (auto it = outcome.facts.cbegin(); it != outcome.facts.cend(); ++it)
                        known->facts.insert(it.key(), it.value());
                    reportJson(
                        outcome, known->document,
                        [&](const QJsonDocument& document, int) { succeeded(document, known->facts); }, onFailure);
                    return;
                }
                // Unchanged from nothing this client kept: there is nothing to show.
                outcome.failed = true;
                outcome.refused = true;
                outcome.errorText = refusalTexts_.unreadable;
            }
            if (outcome.body.size() >= kParsedAsideBytes) {
                const quint64 madeIn = generation_;
                ++answersParsedAside_;
                parsing_.start([this, madeIn, path, kept, outcome, onSuccess, onFailure] {
                    const QJsonDocument document = QJsonDocument::fromJson(outcome.body);
                    QMetaObject::invokeMethod(
                        this,
                        [this, madeIn, path, kept, outcome, document, onSuccess, onFailure] {
                            --answersParsedAside_;
                            // Signed out meanwhile: the answer belongs to the session before.
                            if (madeIn == generation_)
                                finishPolled(path, outcome, document, onSuccess, onFailure, kept);
                        },
                        Qt::QueuedConnection);
                });
                return;
            }
            finishPolled(path, outcome, QJsonDocument::fromJson(outcome.body), onSuccess, onFailure, kept);
        },
        true);
}

void ApiClient::finishPolled(const QString& path, const ReplyOutcome& outcome, const QJsonDocument& document,
                             const PolledHandler& onSuccess, const FailureHandler& onFailure, Kept kept)
{
    if (!outcome.failed) {
        if (outcome.etag.isEmpty() || kept == Kept::Not)
            validated_.remove(path);
        else
            validated_.insert(path, new Validated{outcome.etag, document, outcome.facts});
    }
    reportJson(
        outcome, document,
        [&](const QJsonDocument& parsed, int status) {
            if (onSuccess)
                onSuccess(parsed, status, outcome.facts);
        },
        onFailure);
}

void ApiClient::postJson(const QString& path, const QByteArray& body, SuccessHandler onSuccess,
                         FailureHandler onFailure)
{
    handleJsonReply(network_->post(buildRequest(path), body), kReplyLimit, std::move(onSuccess), std::move(onFailure));
}

void ApiClient::deleteJson(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure)
{
    handleJsonReply(network_->deleteResource(buildRequest(path)), kReplyLimit, std::move(onSuccess),
                    std::move(onFailure));
}

void ApiClient::handleServerReply(QNetworkReply* reply, ServerSuccessHandler onSuccess)
{
    collectReply(reply, kReplyLimit, [this, onSuccess = std::move(onSuccess)](const ReplyOutcome& outcome) {
        // The body of a failed server call is not read: the toolkit's text is reported as it stands.
        if (outcome.failed) {
            emit serversFailed(outcome.errorText);
            return;
        }
        onSuccess(QJsonDocument::fromJson(outcome.body));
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
    QNetworkRequest request(QUrl(serviceOrigin_ + path, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(uploadTimeoutMs_);
    requireTls13(request);
    QNetworkReply* reply = network_->post(request, multiPart);
    multiPart->setParent(reply); // file, body and reply go together
    return reply;
}
