#pragma once

#include "service/httpmessage.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

// Small helpers between the HTTP messages and the JSON handlers.
namespace kestrune::service::http {

inline constexpr int kOk = 200;
inline constexpr int kCreated = 201;
inline constexpr int kNoContent = 204;
inline constexpr int kNotModified = 304;
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kForbidden = 403;
inline constexpr int kNotFound = 404;
inline constexpr int kConflict = 409;
inline constexpr int kPayloadTooLarge = 413;
inline constexpr int kUriTooLong = 414;
inline constexpr int kHeaderFieldsTooLarge = 431;
inline constexpr int kUnsupportedMediaType = 415;
inline constexpr int kTooManyRequests = 429;
inline constexpr int kInternalError = 500;
inline constexpr int kServiceUnavailable = 503;

void sendJson(Response& res, int status, const QJsonObject& object);
void sendJson(Response& res, int status, const QJsonArray& array);
void sendError(Response& res, int status, const QString& message);
// Whether the request's If-None-Match names etag: the reader holds that
// answer already, and sendNotModified() tells it so without a body.
bool alreadyHeld(const Request& req, const std::string& etag);
void sendNotModified(Response& res, const std::string& etag);
// Sends `json` (JSON text) as a 200 with its ETag, kept by the reader and
// asked about again (If-None-Match) before every use.
void sendTaggedJson(Response& res, const std::string& etag, const QByteArray& json);
// Whether an If-None-Match value (a list of entity tags, or "*") names `etag`.
bool noneMatchNames(const std::string& ifNoneMatch, const std::string& etag);
// Used when a handler left an error status without a body.
QString defaultErrorMessage(int status);
// Makes a response ready to send: a status when none was set, and a JSON
// message for an error without one.
void finishResponse(Response& res);

// The value of one cookie from the Cookie headers, if present.
std::optional<std::string> cookieValue(const Request& req, const std::string& name);

enum class PartStatus { Ok, Missing, TooLarge, NotMultipart, Failed };

struct Part
{
    PartStatus status = PartStatus::Failed;
    QByteArray bytes;
};

// The content of the named field of a multipart form body, at most limit bytes of it.
Part multipartField(const Request& req, const std::string& field, std::size_t limit);

// Parses a JSON object; error gets an English reason when it is not one.
std::optional<QJsonObject> parseObject(const QByteArray& bytes, QString* error);

} // namespace kestrune::service::http
