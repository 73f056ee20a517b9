/*
 * Builds JSON answers for handlers and reads cookies, form uploads and JSON objects out of
 * requests. The answers share one function that sets status, cache rule, type and body, so
 * anything that departs from it, such as an ETag, is applied afterwards. Errors have a single
 * shape, an object with a message, and finishResponse() brings an unset or bare error response
 * into it. Bad input is reported through a status or an empty optional, and no state is kept
 * between calls.
 */
#include "service/httpsupport.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cctype>

namespace kestrune::service::http {

namespace {
constexpr const char* kJsonType = "application/json; charset=utf-8";
// Kept by the reader, but asked about again before every use.
constexpr const char* kRevalidate = "private, no-cache";

// Earlier values of both headers are dropped first, so the ones set here are the only ones left.
// Without a cacheControl argument the answer may not be stored at all, which covers errors and
// plain JSON; the ETag answers pass kRevalidate instead.
void send(Response& res, int status, const QByteArray& json, const char* cacheControl = "no-store")
{
    res.status = status;
    res.headers.erase("Cache-Control");
    res.headers.erase("X-Content-Type-Options");
    res.set_header("Cache-Control", cacheControl);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(json.constData(), static_cast<std::size_t>(json.size()), kJsonType);
}
} // namespace

void sendJson(Response& res, int status, const QJsonObject& object)
{
    send(res, status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void sendJson(Response& res, int status, const QJsonArray& array)
{
    send(res, status, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool alreadyHeld(const Request& req, const std::string& etag)
{
    return req.has_header("If-None-Match") && noneMatchNames(req.get_header_value("If-None-Match"), etag);
}

void sendNotModified(Response& res, const std::string& etag)
{
    send(res, kNotModified, QByteArray(), kRevalidate);
    // send() has just set the JSON type, but a 304 has no body for it to describe.
    res.headers.erase("Content-Type");
    res.set_header("ETag", etag);
}

void sendTaggedJson(Response& res, const std::string& etag, const QByteArray& json)
{
    send(res, kOk, json, kRevalidate);
    res.set_header("ETag", etag);
}

// Compares the list piece by piece: with "a", W/"b" and the etag "b", the second piece is trimmed,
// loses its W/ and matches. Only listed tags lose that prefix, so etag must come without it but
// with its quotes, and must not contain a comma.
bool noneMatchNames(const std::string& ifNoneMatch, const std::string& etag)
{
    std::size_t at = 0;
    while (at < ifNoneMatch.size()) {
        std::size_t end = ifNoneMatch.find(',', at);
        if (end == std::string::npos)
            end = ifNoneMatch.size();
        std::string_view tag(ifNoneMatch.data() + at, end - at);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t'))
            tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
            tag.remove_suffix(1);
        // A GET compares weakly: W/"x" names the same body as "x".
        if (tag.substr(0, 2) == "W/")
            tag.remove_prefix(2);
        if (tag == "*" || tag == etag)
            return true;
        at = end + 1;
    }
    return false;
}

void sendError(Response& res, int status, const QString& message)
{
    sendJson(res, status, QJsonObject{{QStringLiteral("message"), message}});
}

QString defaultErrorMessage(int status)
{
    switch (status) {
    case kBadRequest:
        return QStringLiteral("The request is malformed.");
    case kUnauthorized:
        return QStringLiteral("Not signed in.");
    case kForbidden:
        return QStringLiteral("Not allowed.");
    case kNotFound:
        return QStringLiteral("Not found.");
    case kUriTooLong:
        return QStringLiteral("The request address is too long.");
    case kHeaderFieldsTooLarge:
        return QStringLiteral("The request header is too large.");
    case kPayloadTooLarge:
        return QStringLiteral("The request body is too large.");
    case kUnsupportedMediaType:
        return QStringLiteral("Unsupported upload type.");
    case kTooManyRequests:
        return QStringLiteral("Too many attempts. Try again later.");
    case kServiceUnavailable:
        return QStringLiteral("The service is busy. Try again later.");
    default:
        break;
    }
    // Statuses not listed above split at 500: 409 gets the refusal text, 502 the failure text.
    return status >= kInternalError ? QStringLiteral("The service failed to handle the request.")
                                    : QStringLiteral("The request was refused.");
}

// Answers below 400 pass untouched, so a 204 keeps its empty body. An error with a JSON body keeps
// it; an empty or non-JSON one is replaced by the default message under the same status.
void finishResponse(Response& res)
{
    if (res.status == Response::kUnset)
        return sendError(res, kInternalError, defaultErrorMessage(kInternalError));
    const std::string type = res.get_header_value("Content-Type");
    if (res.status >= kBadRequest && (res.body.empty() || type.rfind("application/json", 0) != 0)) {
        res.headers.erase("Content-Type");
        sendError(res, res.status, defaultErrorMessage(res.status));
    }
}

// Goes through the Cookie headers in order and returns the first match, comparing names with case.
// "sid=" gives an empty string, while a bare "sid" is skipped like any other non-match.
std::optional<std::string> cookieValue(const Request& req, const std::string& name)
{
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(pos, end - pos);
            const auto first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? std::string() : pair.substr(first);
            // Only the first '=' divides name from value: "sid=x=y" gives "x=y".
            const auto eq = pair.find('=');
            if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) {
                std::string value = pair.substr(eq + 1);
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
                return value;
            }
            pos = end + 1;
        }
    }
    return std::nullopt;
}

namespace {

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of a "key=value" parameter in a header such as Content-Type, unquoted.
std::string headerParameter(const std::string& header, const std::string& key)
{
    // Keys are sought in the lowered copy, so key must be lower case. Values are cut from the
    // header itself because a boundary is case-sensitive; lowering keeps the length, so positions
    // fit both.
    const std::string lower = lowered(header);
    std::size_t pos = 0;
    while ((pos = lower.find(key + "=", pos)) != std::string::npos) {
        // Keeps "name=" from matching inside "filename=": there the character before the hit is
        // 'e', so the search moves on.
        const bool atStart = pos == 0 || lower[pos - 1] == ';' || lower[pos - 1] == ' ' || lower[pos - 1] == '\t';
        if (!atStart) {
            ++pos;
            continue;
        }
        std::size_t start = pos + key.size() + 1;
        if (start < header.size() && header[start] == '"') {
            const std::size_t close = header.find('"', start + 1);
            if (close == std::string::npos)
                return {};
            return header.substr(start + 1, close - start - 1);
        }
        const std::size_t end = header.find_first_of("; \t", start);
        return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return {};
}

} // namespace

// Walks the parts from delimiter to delimiter. Part starts as Failed, so the early returns for a
// malformed body need not set a status. Bytes count only when the status is Ok, since a fault
// after the wanted part can return with them filled in.
Part multipartField(const Request& req, const std::string& field, std::size_t limit)
{
    Part part;
    const std::string type = req.get_header_value("Content-Type");
    if (lowered(type).rfind("multipart/form-data", 0) != 0) {
        part.status = PartStatus::NotMultipart;
        return part;
    }
    const std::string boundary = headerParameter(type, "boundary");
    constexpr std::size_t kMaxBoundary = 200;
    if (boundary.empty() || boundary.size() > kMaxBoundary)
        return part; // Failed
    const std::string& body = req.body;
    const std::string delimiter = "--" + boundary;
    std::size_t pos = body.find(delimiter);
    if (pos == std::string::npos)
        return part;
    bool found = false;
    for (;;) {
        pos += delimiter.size();
        // The two bytes after a delimiter decide: "--" ends the form, a line break opens a part,
        // anything else fails.
        if (body.compare(pos, 2, "--") == 0)
            break; // the closing delimiter
        if (body.compare(pos, 2, "\r\n") != 0)
            return part;
        pos += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos)
            return part;
        const std::string headers = body.substr(pos, headersEnd - pos);
        const std::size_t contentStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not the content: in
        // "abc\r\n--X--" with boundary X the content is "abc", length 3.
        const std::size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos)
            return part;
        std::string name;
        std::size_t line = 0;
        while (line <= headers.size()) {
            std::size_t lineEnd = headers.find("\r\n", line);
            if (lineEnd == std::string::npos)
                lineEnd = headers.size();
            const std::string text = headers.substr(line, lineEnd - line);
            if (lowered(text).rfind("content-disposition:", 0) == 0)
                name = headerParameter(text, "name");
            line = lineEnd + 2;
        }
        // The first part of that name wins, and exactly limit bytes still fit. The walk goes on
        // afterwards, so the rest of the form must be well formed too.
        if (name == field && !found) {
            found = true;
            const std::size_t length = next - contentStart;
            if (length > limit)
                part.status = PartStatus::TooLarge;
            else
                part.bytes = QByteArray(body.data() + contentStart, static_cast<qsizetype>(length));
        }
        // Skips only the line break, leaving pos on the delimiter as the top of the loop expects.
        pos = next + 2;
    }
    if (!found)
        part.status = PartStatus::Missing;
    else if (part.status != PartStatus::TooLarge)
        part.status = PartStatus::Ok;
    if (part.status != PartStatus::Ok)
        part.bytes.clear();
    return part;
}

// Valid JSON that is not an object, such as [1], is refused with its own message. error may be
// null and is left alone on success.
std::optional<QJsonObject> parseObject(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("The request body is not valid JSON.");
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("The request body must be a JSON object.");
        return std::nullopt;
    }
    return doc.object();
}

} // namespace kestrune::service::http
