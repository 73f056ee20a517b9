#include "service.h"

#include "httpsupport.h"
#include "rules.h"
#include "tokens.h"

#include <QJsonDocument>

#include <chrono>
#include <cstdio>
#include <thread>

namespace kestrune::service {

using httplib::Request;
using httplib::Response;

namespace {

using Clock = std::chrono::steady_clock;

// Start of the request this worker thread is handling, for the log line.
thread_local std::optional<Clock::time_point> requestStart;

std::string printablePath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return out;
}

void logRequest(const Request& req, const Response& res)
{
    long long ms = 0;
    if (requestStart) {
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *requestStart).count();
        requestStart.reset();
    }
    // Method, path without the query, status and time only: no bodies, cookies or keys.
    std::fprintf(stderr, "%s %s %d %lldms\n", printablePath(req.method).c_str(), printablePath(req.path).c_str(),
                 res.status, ms);
}

} // namespace

QJsonObject messageJson(const MessageRecord& message)
{
    QJsonObject object = QJsonDocument::fromJson(message.envelope).object();
    object.insert(QStringLiteral("id"), QString::number(message.id));
    object.insert(QStringLiteral("from"), message.from);
    object.insert(QStringLiteral("to"), message.to);
    object.insert(QStringLiteral("createdAt"), message.createdAt);
    object.insert(QStringLiteral("encrypted"), object.value(QStringLiteral("encrypted")).toBool());
    return object;
}

Service::Service(const Options& options, Storage& storage, FileStore& files, const PasswordHasher& hasher)
    : options_(options), storage_(storage), files_(files), hasher_(hasher),
      sendLimiter_(SendRateLimiter::Rules{.burst = options.limits.sendBurst})
{
    if (options_.useTls())
        server_ = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    installHandlers();
    registerAuthRoutes();
    registerProfileRoutes();
    registerChatRoutes();
    registerGroupRoutes();
}

Service::~Service() = default;

void Service::installHandlers()
{
    server_->set_payload_max_length(kUploadBodyLimit);
    // Answers are small; without this Nagle's algorithm and delayed ACKs add
    // tens of milliseconds to a reply written in more than one piece.
    server_->set_tcp_nodelay(true);
    // A worker stays with its connection while the peer keeps it alive, so
    // there are enough workers for many clients that poll; the costly part,
    // password hashing, has its own limit (PasswordHasher).
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server_->set_keep_alive_max_count(kKeepAliveRequests);
    server_->set_pre_routing_handler([this](const Request& req, Response&) {
        requestStart = Clock::now();
        ++inFlight_;
        // A POST with neither Content-Length nor chunked coding has no body in
        // HTTP/1.1; without this httplib would wait for the peer to close.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
            const_cast<Request&>(req).set_header("Content-Length", "0");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every error leaves as a JSON message, httplib's own (404, 413, 400) included.
    server_->set_error_handler([](const Request&, Response& res) {
        const std::string type = res.get_header_value("Content-Type");
        if (res.body.empty() || type.rfind("application/json", 0) != 0)
            http::sendError(res, res.status, http::defaultErrorMessage(res.status));
    });
    server_->set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        http::sendError(res, http::kInternalError, http::defaultErrorMessage(http::kInternalError));
    });
    server_->set_logger([this](const Request& req, const Response& res) {
        const bool routed = requestStart.has_value();
        logRequest(req, res);
        if (routed)
            --inFlight_;
    });
}

int Service::bind(std::string* error)
{
    if (!server_->is_valid()) {
        if (error)
            *error = "cannot load the TLS certificate or key";
        return -1;
    }
    int port = options_.port;
    if (port == 0)
        port = server_->bind_to_any_port(options_.host);
    else if (!server_->bind_to_port(options_.host, port))
        port = -1;
    if (port <= 0) {
        if (error)
            *error = "cannot listen on " + formatHostPort(options_.host, options_.port);
        return -1;
    }
    return port;
}

bool Service::run() { return server_->listen_after_bind(); }

void Service::stop() { server_->stop(); }

bool Service::waitUntilIdle(std::chrono::milliseconds limit) const
{
    constexpr auto kPoll = std::chrono::milliseconds(10);
    const auto deadline = Clock::now() + limit;
    while (inFlight_.load() > 0) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

std::optional<SessionUser> Service::sessionOf(const Request& req)
{
    const auto token = http::cookieValue(req, kSessionCookie);
    if (!token || token->empty())
        return std::nullopt;
    return storage_.findSession(QString::fromStdString(tokenDigest(*token)), nowMilliseconds());
}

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
    server_->Get(pattern, [this, handler = std::move(handler)](const Request& req, Response& res) {
        const auto user = sessionOf(req);
        if (!user)
            return http::sendError(res, http::kUnauthorized, http::defaultErrorMessage(http::kUnauthorized));
        handler(req, res, *user);
    });
}

namespace {

// Reads a JSON body within the limit and answers 413 or 400 when it is not
// one JSON object; the body is always read to its end.
std::optional<QJsonObject> readJsonBody(const Request& req, const httplib::ContentReader* reader, Response& res)
{
    QByteArray bytes;
    if (reader) {
        http::Body body = http::readBody(*reader, kJsonBodyLimit);
        if (body.status == http::BodyStatus::TooLarge || http::declaredLength(req) > kJsonBodyLimit) {
            http::sendError(res, http::kPayloadTooLarge, QStringLiteral("The request body is larger than 256 KiB."));
            return std::nullopt;
        }
        if (body.status != http::BodyStatus::Ok) {
            http::sendError(res, http::kBadRequest, QStringLiteral("The request body could not be read."));
            return std::nullopt;
        }
        bytes = std::move(body.bytes);
    }
    if (bytes.isEmpty())
        return QJsonObject(); // an empty body reads as an empty object
    QString error;
    auto object = http::parseObject(bytes, &error);
    if (!object)
        http::sendError(res, http::kBadRequest, error);
    return object;
}

} // namespace

void Service::postPublicJson(const std::string& pattern, PublicBodyHandler handler)
{
    auto shared = std::make_shared<PublicBodyHandler>(std::move(handler));
    server_->Post(pattern, [shared](const Request& req, Response& res, const httplib::ContentReader& reader) {
        if (auto object = readJsonBody(req, &reader, res))
            (*shared)(req, res, *object);
    });
    // httplib routes a POST that carries no body to the plain handlers.
    server_->Post(pattern, [shared](const Request& req, Response& res) {
        if (auto object = readJsonBody(req, nullptr, res))
            (*shared)(req, res, *object);
    });
}

void Service::postJson(const std::string& pattern, BodyHandler handler)
{
    auto shared = std::make_shared<BodyHandler>(std::move(handler));
    server_->Post(pattern, [this, shared](const Request& req, Response& res, const httplib::ContentReader& reader) {
        const auto user = sessionOf(req);
        if (!user) {
            http::readBody(reader, 0);
            return http::sendError(res, http::kUnauthorized, http::defaultErrorMessage(http::kUnauthorized));
        }
        if (auto object = readJsonBody(req, &reader, res))
            (*shared)(req, res, *user, *object);
    });
    server_->Post(pattern, [this, shared](const Request& req, Response& res) {
        const auto user = sessionOf(req);
        if (!user)
            return http::sendError(res, http::kUnauthorized, http::defaultErrorMessage(http::kUnauthorized));
        if (auto object = readJsonBody(req, nullptr, res))
            (*shared)(req, res, *user, *object);
    });
}

void Service::postUpload(const std::string& pattern, const std::string& field, std::size_t limit, UploadHandler handler)
{
    auto shared = std::make_shared<UploadHandler>(std::move(handler));
    server_->Post(pattern, [this, shared, field, limit](const Request& req, Response& res,
                                                        const httplib::ContentReader& reader) {
        const auto user = sessionOf(req);
        if (!user) {
            http::readBody(reader, 0);
            return http::sendError(res, http::kUnauthorized, http::defaultErrorMessage(http::kUnauthorized));
        }
        const http::Part part = http::readMultipartField(req, reader, field, limit);
        switch (part.status) {
        case http::PartStatus::Ok:
            break;
        case http::PartStatus::Failed:
            if (http::declaredLength(req) > kUploadBodyLimit)
                return http::sendError(res, http::kPayloadTooLarge,
                                       QStringLiteral("The request body is larger than 6 MiB."));
            // The body may be only partly read: do not reuse this connection.
            res.set_header("Connection", "close");
            return http::sendError(res, http::kBadRequest, QStringLiteral("The multipart body is malformed."));
        case http::PartStatus::TooLarge:
            return http::sendError(res, http::kPayloadTooLarge,
                                   QStringLiteral("The picture is larger than %1 MiB.").arg(limit / (1024 * 1024)));
        case http::PartStatus::Missing:
            return http::sendError(res, http::kBadRequest,
                                   QStringLiteral("The form has no \"%1\" field.").arg(QString::fromStdString(field)));
        case http::PartStatus::NotMultipart:
            return http::sendError(res, http::kBadRequest, QStringLiteral("The upload must be multipart form data."));
        }
        if (sniffImage(part.bytes) == ImageType::None)
            return http::sendError(res, http::kUnsupportedMediaType,
                                   QStringLiteral("Only PNG, JPEG, GIF and WebP pictures are accepted."));
        (*shared)(req, res, *user, part.bytes);
    });
    server_->Post(pattern, [this, field](const Request& req, Response& res) {
        if (!sessionOf(req))
            return http::sendError(res, http::kUnauthorized, http::defaultErrorMessage(http::kUnauthorized));
        http::sendError(res, http::kBadRequest,
                        QStringLiteral("The form has no \"%1\" field.").arg(QString::fromStdString(field)));
    });
}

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

void Service::serveFile(Response& res, const QString& name)
{
    const auto record = storage_.storedFile(name);
    const auto bytes = record ? files_.read(record->name) : std::nullopt;
    if (!bytes)
        return http::sendError(res, http::kNotFound, QStringLiteral("No picture."));
    res.status = http::kOk;
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(bytes->constData(), static_cast<std::size_t>(bytes->size()), record->contentType.toStdString());
}

} // namespace kestrune::service
