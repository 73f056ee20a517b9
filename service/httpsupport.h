#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

// Small helpers between cpp-httplib and the JSON handlers.
namespace kestrune::service::http {

inline constexpr int kOk = 200;
inline constexpr int kCreated = 201;
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kForbidden = 403;
inline constexpr int kNotFound = 404;
inline constexpr int kConflict = 409;
inline constexpr int kPayloadTooLarge = 413;
inline constexpr int kUriTooLong = 414;
inline constexpr int kUnsupportedMediaType = 415;
inline constexpr int kTooManyRequests = 429;
inline constexpr int kInternalError = 500;

void sendJson(httplib::Response& res, int status, const QJsonObject& object);
void sendJson(httplib::Response& res, int status, const QJsonArray& array);
void sendError(httplib::Response& res, int status, const QString& message);
// Used when a handler left an error status without a body.
QString defaultErrorMessage(int status);

// The value of one cookie from the Cookie headers, if present.
std::optional<std::string> cookieValue(const httplib::Request& req, const std::string& name);

// The Content-Length the peer announced, 0 when absent or unreadable.
std::size_t declaredLength(const httplib::Request& req);

enum class BodyStatus { Ok, TooLarge, Failed };

struct Body
{
    BodyStatus status = BodyStatus::Failed;
    QByteArray bytes;
};

// Reads the whole body, keeping at most limit bytes: the rest is read and
// dropped so that the connection stays usable, and the result is TooLarge.
Body readBody(const httplib::ContentReader& reader, std::size_t limit);

enum class PartStatus { Ok, Missing, TooLarge, NotMultipart, Failed };

struct Part
{
    PartStatus status = PartStatus::Failed;
    QByteArray bytes;
};

// Reads a multipart form body and keeps the content of the named field, at
// most limit bytes of it; other parts are dropped as they arrive.
Part readMultipartField(const httplib::Request& req, const httplib::ContentReader& reader, const std::string& field,
                        std::size_t limit);

// Parses a JSON object; error gets an English reason when it is not one.
std::optional<QJsonObject> parseObject(const QByteArray& bytes, QString* error);

} // namespace kestrune::service::http
