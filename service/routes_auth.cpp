// Registration, sign-in and sign-out.
#include "service/httpsupport.h"
#include "service/metrics.h"
#include "service/rules.h"
#include "service/service.h"
#include "service/tokens.h"

#include <QJsonValue>

namespace kestrune::service {

using http::Request;
using http::Response;

namespace {

// One text for a malformed name, an unknown name and a wrong password, so the reply does not tell
// which of them it was.
const QString kInvalidLogin = QStringLiteral("Invalid username or password.");

// The string member, or nullopt when it is missing or not a string.
std::optional<QString> stringMember(const QJsonObject& body, const char* name)
{
    // A missing member reads as Undefined, which is not a string, so it ends up as nullopt just
    // like null or a number. An empty string counts as present and is left to the caller's own
    // checks.
    const QJsonValue value = body.value(QLatin1String(name));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

// The handlers capture this, so the Service must outlive the routes. Registration and sign-in use
// postPublicJson, as their callers have no session yet; sign-out uses postJson, whose handler
// receives the session's user.
void Service::registerAuthRoutes()
{
    postPublicJson("/api/auth/register", [this](const Request&, Response& res, const QJsonObject& body) {
        const auto rawName = stringMember(body, "username");
        const auto password = stringMember(body, "password");
        if (!rawName || !password)
            return http::sendError(res, http::kBadRequest, QStringLiteral("username and password must be strings."));
        // Normalized before the check, so that validation, lookup and the stored account all use
        // the same spelling.
        const QString name = normalizeUsername(*rawName);
        if (!isValidUsername(name))
            return http::sendError(
                res, http::kBadRequest,
                QStringLiteral("User names have 3 to 32 characters: a-z, 0-9, \".\", \"_\" and \"-\"."));
        // Counts characters by characterCount, not by bytes. The reply spells out the number, so
        // it has to change together with kPasswordMinLength.
        if (characterCount(*password) < kPasswordMinLength)
            return http::sendError(res, http::kBadRequest, QStringLiteral("Passwords have at least 8 characters."));
        // An early answer that saves the cost of hashing. It does not reserve the name: two
        // requests can both find it free, and then createUser decides, giving one 201 and the
        // other the Conflict case below.
        if (storage_.findUser(name))
            return http::sendError(res, http::kConflict, QStringLiteral("That user name is taken."));
        const std::string hash = hasher_.hash(password->toStdString());
        // An empty hash is the hasher's sign of failure and must not be stored as an account's
        // password.
        if (hash.empty())
            return http::sendError(res, http::kInternalError, QStringLiteral("The password could not be hashed."));
        switch (storage_.createUser(name, QString::fromStdString(hash), isoTimestampNow())) {
        case StoreStatus::Ok:
            return http::sendJson(res, http::kCreated, QJsonObject{{QStringLiteral("username"), name}});
        case StoreStatus::Conflict:
            return http::sendError(res, http::kConflict, QStringLiteral("That user name is taken."));
        default:
            return http::sendError(res, http::kInternalError, QStringLiteral("The account could not be stored."));
        }
    });

    postPublicJson("/api/auth/login", [this](const Request& req, Response& res, const QJsonObject& body) {
        const auto rawName = stringMember(body, "username");
        const auto password = stringMember(body, "password");
        // Missing or null means false; anything else that is not a boolean, such as 1 or "yes", is
        // answered with 400.
        const QJsonValue remember = body.value(QStringLiteral("rememberMe"));
        if (!rawName || !password || !(remember.isBool() || remember.isUndefined() || remember.isNull()))
            return http::sendError(res, http::kBadRequest,
                                   QStringLiteral("username and password must be strings, rememberMe a boolean."));
        const QString name = normalizeUsername(*rawName);
        // A malformed name is not turned away here. It goes on through the throttle, the dummy
        // check and the common 401, like an unknown one.
        const bool validName = isValidUsername(name);
        // Names that cannot exist are counted together, never kept whole.
        const std::string throttleName = validName ? name.toStdString() : std::string();
        const std::string address = LoginThrottle::addressKey(req.remote_addr);
        // Asked before the lookup and the hashing, so a locked-out attempt costs neither. Only a
        // nonzero wait enters the branch; a wait of 30 is sent as "Retry-After: 30".
        if (const std::int64_t wait = throttle_.retryAfterSeconds(address, throttleName, nowMilliseconds())) {
            metrics::Registry::global().signInLocked();
            res.set_header("Retry-After", std::to_string(wait));
            return http::sendError(res, http::kTooManyRequests,
                                   QStringLiteral("Too many failed sign-in attempts. Try again later."));
        }
        const std::string secret = password->toStdString();
        // Malformed names skip the database and leave user empty.
        const auto user = validName ? storage_.findUser(name) : std::nullopt;
        // Becomes true only through a found user, which is why user can be dereferenced after the
        // check below. For other names verifyDummy runs and its result is unused; without it they
        // would be answered with no hashing at all, noticeably sooner.
        bool verified = false;
        if (user)
            verified = hasher_.verify(user->passwordHash.toStdString(), secret);
        else
            hasher_.verifyDummy(secret);
        if (!verified) {
            metrics::Registry::global().signInFailed();
            // Must use the same address and name keys as the retryAfterSeconds call, or the
            // failures would not count towards the lockout. The clock is read again because
            // hashing takes time.
            throttle_.recordFailure(address, throttleName, nowMilliseconds());
            return http::sendError(res, http::kUnauthorized, kInvalidLogin);
        }
        throttle_.recordSuccess(address, throttleName);

        const bool rememberMe = remember.toBool(false);
        // In seconds, hence the factor 1000 for the expiry: a lifetime of 3600 ends 3,600,000 ms
        // after created.
        const std::int64_t lifetime =
            rememberMe ? options_.limits.rememberedSessionSeconds : options_.limits.browserSessionSeconds;
        const std::string token = newSessionToken();
        const std::int64_t created = nowMilliseconds();
        // Storage gets only the digest, while the token itself goes out in the cookie. The cookie
        // is set after the session is stored, so a failure here hands out no token.
        if (storage_.createSession(QString::fromStdString(tokenDigest(token)), user->id, created,
                                   created + lifetime * 1000)
            != StoreStatus::Ok)
            return http::sendError(res, http::kInternalError, QStringLiteral("The session could not be stored."));
        // Only a remembered session gives the cookie a lifetime; otherwise nullopt is passed,
        // though the stored session still expires.
        res.set_header("Set-Cookie",
                       sessionCookieHeader(token, rememberMe ? std::optional<std::int64_t>(lifetime) : std::nullopt));
        http::sendJson(res, http::kOk, QJsonObject{{QStringLiteral("username"), user->username}});
    });

    postJson("/api/auth/logout", [this](const Request& req, Response& res, const SessionUser&, const QJsonObject&) {
        const auto token = http::cookieValue(req, kSessionCookie);
        // The digest is computed as at sign-in, so it finds the same row. When the deletion fails,
        // the handler returns before clearing the cookie, and the client can try again.
        if (token && storage_.deleteSession(QString::fromStdString(tokenDigest(*token))) != StoreStatus::Ok)
            return http::sendError(res, http::kInternalError, QStringLiteral("The session could not be ended."));
        // Done only once the session is deleted, so a failed sign-out leaves its events running.
        if (token)
            endSessionEvents(tokenDigest(*token));
        // An empty value with lifetime 0 clears the browser's cookie, even when the request
        // carried no token.
        res.set_header("Set-Cookie", sessionCookieHeader(std::string(), 0));
        http::sendJson(res, http::kOk, QJsonObject{{QStringLiteral("message"), QStringLiteral("Signed out.")}});
    });
}

} // namespace kestrune::service
