#pragma once

#include "service/eventhub.h"
#include "service/filestore.h"
#include "service/housekeeping.h"
#include "service/loginthrottle.h"
#include "service/options.h"
#include "service/passwords.h"
#include "service/replycache.h"
#include "service/storage.h"

#include "service/httpserver.h"

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kestrune::service {

inline constexpr std::size_t kJsonBodyLimit = 256 * 1024;
inline constexpr std::size_t kUploadBodyLimit = 6 * 1024 * 1024;
inline constexpr std::size_t kAvatarLimit = 5 * 1024 * 1024;
inline constexpr std::size_t kGroupIconLimit = 2 * 1024 * 1024;
inline constexpr int kMaxDevicesPerUser = 20;
inline const std::string kSessionCookie = "kestrune_session";

// The HTTP(S) service: routes, sessions and the rules of each call, over a
// Storage. Construct, bind(), then run() on one thread and stop() from another.
class Service final : public http::RequestHandler
{
public:
    // throttle, when given, counts failed sign-ins in place of the in-memory
    // counts (for several processes on one database).
    Service(const Options& options, Storage& storage, PictureStore& files, const PasswordHasher& hasher,
            SignInThrottle* throttle = nullptr);
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the listening socket; returns the port (the real one for port 0) or -1.
    int bind(std::string* error);
    // Serves until stop(); false when serving failed.
    bool run();
    void stop();
    // After stop(): waits until no request is being handled (idle keep-alive
    // connections do not count); false when the limit passed first.
    bool waitUntilIdle(std::chrono::milliseconds limit) const;
    // After bind(): how many connections may be open at once.
    std::size_t connectionLimit() const;
    // Hints from the other processes on the same database (kept by the caller, outliving the service).
    void relayEventsThrough(EventRelay* relay) { events_.useRelay(relay); }
    EventHub& events() { return events_; }
    // After bind(): the port of the metrics listener, -1 when it is off.
    int metricsPort() const { return metricsPort_; }

    // The probes' answers: serving at all, and ready (the storage answers and
    // no stop has begun).
    static void answerLiveness(http::Response& res);
    void answerReadiness(http::Response& res);

    // The router, called by the HTTP layer: finds the route and checks the
    // session from the header alone, then runs the route with its body.
    http::Admission admit(http::Request& request) override;
    http::Response handle(http::Request& request) override;

private:
    using Request = http::Request;
    using Response = http::Response;
    using SessionHandler = std::function<void(const Request&, Response&, const SessionUser&)>;
    using BodyHandler = std::function<void(const Request&, Response&, const SessionUser&, const QJsonObject&)>;
    using PublicBodyHandler = std::function<void(const Request&, Response&, const QJsonObject&)>;
    using UploadHandler = std::function<void(const Request&, Response&, const SessionUser&, const QByteArray& image)>;
    using RouteHandler = std::function<void(const Request&, Response&, const std::optional<SessionUser>&)>;

    struct Route
    {
        std::string method;
        std::string literal; // the whole pattern when it has no groups: compared, not matched
        std::regex pattern;
        bool needsSession = false;
        std::size_t bodyLimit = 0;
        QString tooLargeMessage;
        RouteHandler handler;
        int figures = 0;    // the route's index in the metrics
        bool quiet = false; // no log line (probes)
    };

    void addRoute(std::string method, const std::string& pattern, bool needsSession, std::size_t bodyLimit,
                  QString tooLargeMessage, RouteHandler handler);
    void registerProbeRoutes();
    void registerAuthRoutes();
    void registerProfileRoutes();
    void registerChatRoutes();
    void registerGroupRoutes();
    void registerEventRoutes();
    void startEvents();
    void stopEvents();
    // What changed, told to the event channels of the accounts concerned.
    void announceMessage(const QString& from, const QString& to, std::int64_t id);
    void announceDevices(const QString& account);
    void endSessionEvents(const std::string& sessionDigest);

    // Route helpers: the session check, body limits and JSON parsing in one place.
    void getWithSession(const std::string& pattern, SessionHandler handler);
    void deleteWithSession(const std::string& pattern, SessionHandler handler);
    void postPublicJson(const std::string& pattern, PublicBodyHandler handler);
    void postJson(const std::string& pattern, BodyHandler handler);
    void postUpload(const std::string& pattern, const std::string& field, std::size_t limit, UploadHandler handler);

    std::optional<SessionUser> sessionOf(const Request& req);
    // The digest of the request's session token; empty without one.
    static QString sessionDigest(const Request& req);
    std::string sessionCookieHeader(const std::string& token, std::optional<std::int64_t> maxAgeSeconds) const;
    // A stored picture with its ETag (a new one for every upload, since each
    // is stored under a new name); a 304 without the bytes when the reader
    // holds that picture already (If-None-Match).
    void serveFile(const Request& req, Response& res, const QString& name);
    // Writes the picture and records it; answers on failure and returns false.
    bool storePicture(Response& res, const QByteArray& image, QString* name);

    Options options_;
    Storage& storage_;
    PictureStore& files_;
    const PasswordHasher& hasher_;
    LoginThrottle localThrottle_;
    SignInThrottle& throttle_;
    SendRateLimiter sendLimiter_;
    ReplyCache replies_;
    std::vector<Route> routes_;
    std::atomic<bool> stopping_{false};
    EventHub events_;
    std::unique_ptr<http::HttpServer> server_;
    // The /metrics listener, when asked for; it serves the probes too, and
    // keeps answering them (503 ready) while the public listener stops.
    std::unique_ptr<http::RequestHandler> metricsHandler_;
    std::unique_ptr<http::HttpServer> metricsServer_;
    int metricsPort_ = -1;
    std::unique_ptr<Housekeeper> housekeeper_;
};

// The JSON form of one stored message as readers get it.
QJsonObject messageJson(const MessageRecord& message);
// The same as JSON text, made from the stored envelope's text without parsing
// it; `peer` is added when not empty (a conversation-list item).
QByteArray messageJsonText(const MessageRecord& message, const QString& peer = QString());
// A JSON array of items that are JSON texts already.
QByteArray jsonArrayText(const std::vector<QByteArray>& items);

} // namespace kestrune::service
