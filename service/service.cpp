/*
 * Answers each HTTP request in two steps: admit() picks the route and checks the session before
 * the body is read, then handle() runs that route's handler. Request.state carries the route and
 * the user from one step to the other. The route helpers wrap a handler with its session rule,
 * body limits and parsing. Call bind() before run(), which blocks until stop() comes from another
 * thread. Answers that a failed read may have caused turn into 503 while the storage is
 * unreachable.
 */
#include "service/service.h"

#include "service/httpsupport.h"
#include "service/metrics.h"
#include "service/probes.h"
#include "service/rules.h"
#include "service/tokens.h"

#include <QJsonDocument>

#include <any>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kestrune::service {

using http::Request;
using http::Response;

namespace {

// What admission learned about a request, for its handler.
struct Admitted
{
    // Points at an element of Service::routes_, untyped because Route is private to Service.
    // Adding a route between admit() and handle() could move the element and leave this dangling.
    const void* route = nullptr;
    std::optional<SessionUser> user;
};

const QString kJsonTooLarge = QStringLiteral("The request body is larger than 256 KiB.");
const QString kUploadTooLarge = QStringLiteral("The request body is larger than 6 MiB.");
const QString kDatabaseUnavailable = QStringLiteral("The database cannot be reached; try again shortly.");
constexpr std::size_t kMetricsConnections = 64;

// Answers a handler may have given only because a read failed: while the
// database is away they become 503, so clients retry instead of giving up.
bool mayComeFromFailedRead(int status)
{
    return status == http::kUnauthorized || status == http::kNotFound || status == http::kInternalError;
}

http::ServerConfig publicServerConfig(const Options& options)
{
    http::ServerConfig config;
    config.host = options.host;
    config.port = options.port;
    config.tlsCert = options.tlsCert;
    config.tlsKey = options.tlsKey;
    config.trustedProxies =
        TrustedProxies(options.trustedProxies, options.proxyHeader.value_or(ProxyHeader::XForwardedFor));
    config.logFullPaths = options.logFullPaths;
    config.idleTimeout = std::chrono::seconds(options.limits.idleSeconds);
    // Zero or less keeps ServerConfig's own default; the test also keeps a negative number from
    // becoming a huge unsigned one in the cast.
    if (options.limits.maxConnections > 0)
        config.maxConnections = static_cast<std::size_t>(options.limits.maxConnections);
    return config;
}

// Plain HTTP for a scraper on a trusted network; a few threads are plenty.
http::ServerConfig metricsServerConfig(const Options& options)
{
    http::ServerConfig config;
    config.host = options.metricsHost;
    config.port = options.metricsPort;
    config.maxConnections = kMetricsConnections;
    config.ioThreads = 1;
    config.workerThreads = 2;
    config.logRequests = false;
    config.metered = false;
    return config;
}

} // namespace

QJsonObject messageJson(const MessageRecord& message)
{
    // An envelope that is not a JSON object yields an empty one, so the members below are still
    // sent. Inserted last, they replace envelope members of the same name.
    QJsonObject object = QJsonDocument::fromJson(message.envelope).object();
    object.insert(QStringLiteral("id"), QString::number(message.id));
    object.insert(QStringLiteral("from"), message.from);
    object.insert(QStringLiteral("to"), message.to);
    object.insert(QStringLiteral("createdAt"), message.createdAt);
    object.insert(QStringLiteral("encrypted"), object.value(QStringLiteral("encrypted")).toBool());
    return object;
}

QByteArray messageJsonText(const MessageRecord& message, const QString& peer)
{
    // The service wrote the envelope itself, as a compact object that holds
    // "to" and "encrypted" as a boolean and none of the members added here:
    // its members follow the added ones as they are. Anything else is read
    // the long way.
    const QByteArray& envelope = message.envelope;
    // A size above 2 rules out "{}", which would leave a comma before the closing brace. Quotes
    // inside a JSON string are escaped, so message text that spells out "to": cannot satisfy these
    // searches.
    const bool asWritten = envelope.size() > 2 && envelope.startsWith('{') && envelope.endsWith('}')
                           && (envelope.contains("\"encrypted\":true") || envelope.contains("\"encrypted\":false"))
                           && envelope.contains("\"to\":");
    if (!asWritten) {
        QJsonObject object = messageJson(message);
        if (!peer.isEmpty())
            object.insert(QStringLiteral("peer"), peer);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    QJsonObject added{{QStringLiteral("id"), QString::number(message.id)},
                      {QStringLiteral("from"), message.from},
                      {QStringLiteral("createdAt"), message.createdAt}};
    if (!peer.isEmpty())
        added.insert(QStringLiteral("peer"), peer);
    // Joins two objects as text. With {"id":"7"} as the added part, the envelope
    // {"encrypted":false,"to":"bob"} gives {"id":"7","encrypted":false,"to":"bob"}: a comma
    // replaces the first closing brace and the second opening brace.
    QByteArray text = QJsonDocument(added).toJson(QJsonDocument::Compact);
    text.chop(1); // the closing brace
    text.reserve(text.size() + envelope.size());
    text += ',';
    text += QByteArrayView(envelope).sliced(1);
    return text;
}

QByteArray jsonArrayText(const std::vector<QByteArray>& items)
{
    // Two brackets plus a comma per item, one byte more than a filled array needs: lengths 3 and 4
    // reserve 2 + 4 + 5 = 11 for a text of 10.
    qsizetype size = 2;
    for (const QByteArray& item : items)
        size += item.size() + 1;
    QByteArray text;
    text.reserve(size);
    text += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ',';
        text += items[i];
    }
    text += ']';
    return text;
}

// The options are copied, but storage, files, hasher and a given throttle are held by reference
// and must outlive the service. Without a throttle, throttle_ refers to localThrottle_, which is
// declared earlier and so already built. The server receives *this before any route is registered.
Service::Service(const Options& options, Storage& storage, PictureStore& files, const PasswordHasher& hasher,
                 SignInThrottle* throttle)
    : options_(options), storage_(storage), files_(files), hasher_(hasher),
      throttle_(throttle ? *throttle : localThrottle_),
      sendLimiter_(SendRateLimiter::Rules{.burst = options.limits.sendBurst}),
      server_(std::make_unique<http::HttpServer>(*this, publicServerConfig(options)))
{
    if (options.metricsEnabled()) {
        metricsHandler_ = std::make_unique<MetricsEndpoint>(*this);
        metricsServer_ = std::make_unique<http::HttpServer>(*metricsHandler_, metricsServerConfig(options));
    }
    registerProbeRoutes();
    registerAuthRoutes();
    registerProfileRoutes();
    registerChatRoutes();
    registerGroupRoutes();
    registerEventRoutes();
    housekeeper_ = std::make_unique<Housekeeper>(
        storage_, throttle_, Housekeeper::Rules{.interval = std::chrono::seconds(options.housekeepingSeconds)},
        nowMilliseconds);
}

Service::~Service() = default;

int Service::bind(std::string* error)
{
    const int port = server_->bind(error);
    // Only a message that starts with "cannot listen" is reworded to name the host and port; other
    // errors reach the caller unchanged.
    if (port <= 0 && error && error->rfind("cannot listen", 0) == 0)
        *error = "cannot listen on " + formatHostPort(options_.host, options_.port);
    // When metrics are asked for, failing to bind them fails the whole call, although the public
    // listener is bound by then.
    if (port > 0 && metricsServer_) {
        metricsPort_ = metricsServer_->bind(error);
        if (metricsPort_ <= 0) {
            if (error)
                *error = "cannot listen for metrics on " + formatHostPort(options_.metricsHost, options_.metricsPort);
            return -1;
        }
    }
    return port > 0 ? port : -1;
}

// The public server runs on the calling thread and the metrics server on its own. That thread must
// be joined before returning, since destroying a joinable std::thread ends the process. The result
// speaks for the public server alone.
bool Service::run()
{
    housekeeper_->start();
    startEvents();
    std::thread metrics;
    if (metricsServer_)
        metrics = std::thread([this] { metricsServer_->run(); });
    const bool served = server_->run();
    if (metricsServer_) {
        metricsServer_->stop();
        metrics.join();
    }
    return served;
}

// stopping_ is set first, so readiness answers 503 while the rest shuts down. The metrics listener
// is left to run(), which stops it after the public server has returned.
void Service::stop()
{
    stopping_.store(true);
    stopEvents();
    server_->stop();
    housekeeper_->stop();
}

bool Service::waitUntilIdle(std::chrono::milliseconds limit) const { return server_->waitUntilIdle(limit); }

std::size_t Service::connectionLimit() const { return server_->connectionLimit(); }

void Service::addRoute(std::string method, const std::string& pattern, bool needsSession, std::size_t bodyLimit,
                       QString tooLargeMessage, RouteHandler handler)
{
    // A pattern without regex characters is compared as plain text, which spares a regex match.
    // "/a/b" is literal; "/a/([0-9]+)" and "/a.b" are not, because of the group and the dot.
    const bool literal = pattern.find_first_of("()[]{}*+?.\\^$|") == std::string::npos;
    const int figures = metrics::Registry::global().addRoute(method, metrics::routeTemplate(pattern));
    routes_.push_back(Route{std::move(method), literal ? pattern : std::string(), std::regex(pattern), needsSession,
                            bodyLimit, std::move(tooLargeMessage), std::move(handler), figures});
}

http::Admission Service::admit(Request& request)
{
    http::Admission admission;
    const Route* found = nullptr;
    // A HEAD is answered like a GET; the network layer leaves out the body.
    const std::string_view method = request.method == "HEAD" ? std::string_view("GET") : request.method;
    // Routes are tried in the order they were added and the first match wins, so a broad pattern
    // added early hides later ones.
    for (const Route& route : routes_) {
        if (route.method != method)
            continue;
        // A regex match leaves its groups in request.matches, which point into request.path: the
        // path must stay unchanged until the handler has read them.
        const bool matches = route.literal.empty() ? std::regex_match(request.path, request.matches, route.pattern)
                                                   : route.literal == request.path;
        if (matches) {
            found = &route;
            break;
        }
    }
    if (!found) {
        admission.refusal.emplace();
        http::sendError(*admission.refusal, http::kNotFound, http::defaultErrorMessage(http::kNotFound));
        return admission;
    }
    // Set before the session check, so a request refused with 401 still carries its route.
    request.route = found->figures;
    request.quiet = found->quiet;
    Admitted admitted{found, std::nullopt};
    if (found->needsSession) {
        // The session is checked before any of the body is read.
        admitted.user = sessionOf(request);
        if (!admitted.user) {
            admission.refusal.emplace();
            // sessionOf() returns no user for a missing cookie as well as for a failed lookup.
            // Asking the storage keeps an outage from being reported as a lost session.
            if (!storage_.reachable())
                http::sendError(*admission.refusal, http::kServiceUnavailable, kDatabaseUnavailable);
            else
                http::sendError(*admission.refusal, http::kUnauthorized,
                                http::defaultErrorMessage(http::kUnauthorized));
            return admission;
        }
    }
    admission.bodyLimit = found->bodyLimit;
    admission.tooLargeMessage = found->tooLargeMessage;
    request.state = std::move(admitted);
    return admission;
}

Response Service::handle(Request& request)
{
    Response response;
    // The pointer form of any_cast gives null for an empty or foreign state instead of throwing,
    // so a request that was not admitted gets a 500.
    const auto* admitted = std::any_cast<Admitted>(&request.state);
    if (!admitted || !admitted->route) {
        http::sendError(response, http::kInternalError, http::defaultErrorMessage(http::kInternalError));
        return response;
    }
    static_cast<const Route*>(admitted->route)->handler(request, response, admitted->user);
    // Checked after the handler, so an outage that began during the call counts too. A 404 from
    // serveFile() becomes 503 if the storage is away, while a 200 stays as it is.
    if (mayComeFromFailedRead(response.status) && !storage_.reachable()) {
        response = Response();
        http::sendError(response, http::kServiceUnavailable, kDatabaseUnavailable);
    }
    http::finishResponse(response);
    return response;
}

void Service::answerLiveness(Response& res)
{
    http::sendJson(res, http::kOk, QJsonObject{{QStringLiteral("status"), QStringLiteral("serving")}});
}

void Service::answerReadiness(Response& res)
{
    if (stopping_.load())
        return http::sendError(res, http::kServiceUnavailable, QStringLiteral("The service is stopping."));
    // The cheapest read both backends answer from an index: an empty conversation.
    if (!storage_.reachable() || !storage_.historyVersion(QString(), QString()))
        return http::sendError(res, http::kServiceUnavailable, kDatabaseUnavailable);
    http::sendJson(res, http::kOk, QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")}});
}

// The storage is searched by the token's digest, not by the token itself. A missing or empty
// cookie returns early without a lookup.
std::optional<SessionUser> Service::sessionOf(const Request& req)
{
    const auto token = http::cookieValue(req, kSessionCookie);
    if (!token || token->empty())
        return std::nullopt;
    return storage_.findSession(QString::fromStdString(tokenDigest(*token)), nowMilliseconds());
}

// Computed from the cookie alone, so a digest does not prove that the session exists.
QString Service::sessionDigest(const Request& req)
{
    const auto token = http::cookieValue(req, kSessionCookie);
    return token && !token->empty() ? QString::fromStdString(tokenDigest(*token)) : QString();
}

// Without a max age the cookie lasts for the browser session; an age of 0 removes it at once.
// Secure is added only with TLS, because browsers do not send such a cookie over plain HTTP. Token
// "abc" with age 60 and no TLS gives "kestrune_session=abc; Path=/; HttpOnly; SameSite=Strict;
// Max-Age=60".
std::string Service::sessionCookieHeader(const std::string& token, std::optional<std::int64_t> maxAgeSeconds) const
{
    std::string cookie = kSessionCookie + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
    if (options_.useTls())
        cookie += "; Secure";
    if (maxAgeSeconds)
        cookie += "; Max-Age=" + std::to_string(*maxAgeSeconds);
    return cookie;
}

void Service::getWithSession(const std::string& pattern, SessionHandler handler)
{
    addRoute("GET", pattern, true, kJsonBodyLimit, kJsonTooLarge,
             [handler = std::move(handler)](const Request& req, Response& res, const std::optional<SessionUser>& user) {
                 // Dereferencing user relies on the true passed above: admit() refuses a request
                 // without a user before the handler runs. The other helpers that pass true rely
                 // on it too.
                 handler(req, res, *user);
             });
}

void Service::deleteWithSession(const std::string& pattern, SessionHandler handler)
{
    addRoute("DELETE", pattern, true, kJsonBodyLimit, kJsonTooLarge,
             [handler = std::move(handler)](const Request& req, Response& res, const std::optional<SessionUser>& user) {
                 handler(req, res, *user);
             });
}

namespace {

// The body as one JSON object (an empty body reads as an empty object);
// answers 400 when it is not one.
std::optional<QJsonObject> jsonBody(const Request& req, Response& res)
{
    if (req.body.empty())
        return QJsonObject();
    QString error;
    // fromRawData wraps the body without copying it, so the bytes must stay alive during the
    // parse; req holds them.
    auto object =
        http::parseObject(QByteArray::fromRawData(req.body.data(), static_cast<qsizetype>(req.body.size())), &error);
    if (!object)
        http::sendError(res, http::kBadRequest, error);
    return object;
}

} // namespace

void Service::postPublicJson(const std::string& pattern, PublicBodyHandler handler)
{
    addRoute("POST", pattern, false, kJsonBodyLimit, kJsonTooLarge,
             [handler = std::move(handler)](const Request& req, Response& res, const std::optional<SessionUser>&) {
                 // On failure jsonBody() has already written the 400, so the handler is skipped
                 // and that answer stands.
                 if (auto object = jsonBody(req, res))
                     handler(req, res, *object);
             });
}

void Service::postJson(const std::string& pattern, BodyHandler handler)
{
    addRoute("POST", pattern, true, kJsonBodyLimit, kJsonTooLarge,
             [handler = std::move(handler)](const Request& req, Response& res, const std::optional<SessionUser>& user) {
                 if (auto object = jsonBody(req, res))
                     handler(req, res, *user, *object);
             });
}

// Two limits apply: kUploadBodyLimit to the whole form, and limit to the one field. With a limit
// of 5 MiB, a picture of 5.5 MiB fits the form's 6 MiB but is refused here with 413.
void Service::postUpload(const std::string& pattern, const std::string& field, std::size_t limit, UploadHandler handler)
{
    addRoute(
        "POST", pattern, true, kUploadBodyLimit, kUploadTooLarge,
        [handler = std::move(handler), field, limit](const Request& req, Response& res,
                                                     const std::optional<SessionUser>& user) {
            const QString missing = QStringLiteral("The form has no \"%1\" field.").arg(QString::fromStdString(field));
            if (req.body.empty())
                return http::sendError(res, http::kBadRequest, missing);
            const http::Part part = http::multipartField(req, field, limit);
            switch (part.status) {
            case http::PartStatus::Ok:
                break;
            case http::PartStatus::Failed:
                return http::sendError(res, http::kBadRequest, QStringLiteral("The multipart body is malformed."));
            case http::PartStatus::TooLarge:
                // Integer division: a limit of 1.5 MiB would be shown as 1, so whole MiB read
                // best.
                return http::sendError(res, http::kPayloadTooLarge,
                                       QStringLiteral("The picture is larger than %1 MiB.").arg(limit / (1024 * 1024)));
            case http::PartStatus::Missing:
                return http::sendError(res, http::kBadRequest, missing);
            case http::PartStatus::NotMultipart:
                return http::sendError(res, http::kBadRequest,
                                       QStringLiteral("The upload must be multipart form data."));
            }
            if (sniffImage(part.bytes) == ImageType::None)
                return http::sendError(res, http::kUnsupportedMediaType,
                                       QStringLiteral("Only PNG, JPEG, GIF and WebP pictures are accepted."));
            handler(req, res, *user, part.bytes);
        });
}

// The extension is the part of the MIME type after the slash: "image/png" gives "png". Callers
// check first that the type is known, as postUpload() does. name must not be null; it is set to
// empty on failure.
bool Service::storePicture(Response& res, const QByteArray& image, QString* name)
{
    const ImageType type = sniffImage(image);
    const QString extension = QString::fromLatin1(mimeType(type)).section(QLatin1Char('/'), 1);
    *name = files_.write(image, extension);
    if (name->isEmpty()) {
        http::sendError(res, http::kInternalError, QStringLiteral("The picture could not be stored."));
        return false;
    }
    return true;
}

// The ETag comes from the record alone, so a 304 costs no file read. A missing record and an
// unreadable file both give 404.
void Service::serveFile(const Request& req, Response& res, const QString& name)
{
    const auto record = storage_.storedFile(name);
    const std::string etag = record ? '"' + record->name.toStdString() + '"' : std::string();
    if (record && http::alreadyHeld(req, etag))
        return http::sendNotModified(res, etag);
    const auto bytes = record ? files_.read(record->name) : std::nullopt;
    if (!bytes)
        return http::sendError(res, http::kNotFound, QStringLiteral("No picture."));
    res.status = http::kOk;
    // no-cache lets a browser keep the picture but makes it ask again before using it, which leads
    // to the ETag check above.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("ETag", etag);
    res.set_content(bytes->constData(), static_cast<std::size_t>(bytes->size()), record->contentType.toStdString());
}

} // namespace kestrune::service
